/*
 * Round-trips protobuf messages through ProtoCodec: each test fills a message, serialises it with
 * toBuffer, reads it back with one of the decoders and checks the fields. A decoder's result tests
 * false when the bytes cannot be read, so it is asserted before it is dereferenced. One test goes
 * on to turn a decoded note into JSON, and another crosses the default input limit, where only the
 * large decoder still accepts the page.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "db/proto/proto_codec.h"

using namespace vorlen;
using vorlen::db::ProtoCodec;

TEST(ProtoCodec, PulledNoteJsonForm) {
    vl_block_list::VlBlockList page;
    page.set_code(100);
    auto* item = page.add_data();
    item->set_unique_id("u1");
    item->set_is_collect(1);
    item->set_folder_id(5);
    item->set_update_time(1700000000);
    item->set_summary_status(2);
    item->add_tags("a");
    item->mutable_skin()->set_skin_id(3);
    auto* media = item->add_attachment();
    media->set_name("x.png");
    media->mutable_iframe_content()->set_height(720);
    // The note goes through bytes first, so the JSON is built from a message that was parsed and
    // not from the one filled in above.
    const auto decoded = ProtoCodec::decodeBlockList(ProtoCodec::toBuffer(page));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->data_size(), 1);
    EXPECT_EQ(decoded->code(), 100);
    const QJsonObject json = ProtoCodec::toJson(decoded->data(0));
    EXPECT_EQ(json.value("unique_id").toString(), "u1");
    EXPECT_EQ(json.value("is_collect"), QJsonValue("1")) << "64-bit numbers as text";
    EXPECT_EQ(json.value("update_time"), QJsonValue("1700000000"));
    EXPECT_EQ(json.value("folder_id"), QJsonValue(5)) << "32-bit numbers stay numbers";
    EXPECT_EQ(json.value("summary_status"), QJsonValue(2));
    EXPECT_FALSE(json.contains("is_todo")) << "zero fields are absent";
    EXPECT_FALSE(json.contains("block_quotes")) << "empty lists are absent";
    EXPECT_EQ(json.value("tags").toArray(), QJsonArray{"a"});
    EXPECT_EQ(json.value("skin").toObject().value("skin_id"), QJsonValue(3));
    EXPECT_EQ(
        json.value("attachment").toArray()[0].toObject().value("iframe_content").toObject().value("height"),
        QJsonValue("720"));
}

TEST(ProtoCodec, EmptyPagesAndFramesReadAsZero) {
    const auto empty = ProtoCodec::decodeBlockList(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data_size(), 0);
    websocket::Respond r;
    r.set_content("x");
    const auto respond = ProtoCodec::fromBuffer<websocket::Respond>(ProtoCodec::toBuffer(r));
    ASSERT_TRUE(respond);
    EXPECT_EQ(respond->code(), 0u);
    EXPECT_TRUE(respond->event().empty());
    const auto folders = ProtoCodec::decodeFolderResponse(ProtoCodec::toBuffer(response::Response{}));
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->folder_size(), 0);
    // Three 0xff bytes are a varint that never ends, so parsing fails, while the zero-length
    // buffer above is a valid message with every field at its default.
    EXPECT_FALSE(ProtoCodec::decodeBlockList(QByteArray("\xff\xff\xff", 3)));
    const auto req =
        ProtoCodec::fromBuffer<websocket::Request>(ProtoCodec::encodeRequest("1", "asr", "{}", "ab"));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->data(), "ab");
}

TEST(ProtoCodec, OversizedPageNeedsTheLargeReader) {
    vl_block_list::VlBlockList page;
    // The text alone is 16 bytes over the limit, and the field headers around it only add to that.
    page.add_data()->set_content(std::string(ProtoCodec::kDefaultInputLimit + 16, 'x'));
    const QByteArray bytes = ProtoCodec::toBuffer(page);
    EXPECT_FALSE(ProtoCodec::decodeBlockList(bytes));
    const auto large = ProtoCodec::decodeBlockListLarge(bytes);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->data(0).content().size(), size_t(ProtoCodec::kDefaultInputLimit + 16));
}
