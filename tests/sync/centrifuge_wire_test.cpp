// Replies of the notification server written byte by byte from the published client protocol
// (field numbers of Reply, Push, Publication, ConnectResult, SubscribeResult, RefreshResult),
// not by our own encoder, so a wrong number in our schema cannot hide behind a shared file.
#include <gtest/gtest.h>

#include <functional>

#include "centrifugo.pb.h"
#include "sync/centrifuge_client.h"

using namespace vorlen;
namespace proto = centrifugal::centrifuge::protocol;

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

struct WireCase {
    const char* name;
    QByteArray frame;
    std::function<void(const proto::Reply&)> check;
};

}  // namespace

TEST(CentrifugeWire, RepliesWrittenFromThePublishedFieldNumbersDecode) {
    const QList<WireCase> cases{
        {"refresh result in Reply field 14",
         // len 11 | id=1 | refresh(14, len 7) { client(1)="c" expires(3)=1 ttl(4)=30 }
         bytes({0x0b, 0x08, 0x01, 0x72, 0x07, 0x0a, 0x01, 'c', 0x18, 0x01, 0x20, 0x1e}),
         [](const proto::Reply& r) {
             EXPECT_EQ(r.id(), 1u);
             ASSERT_TRUE(r.has_refresh());
             EXPECT_EQ(r.refresh().client(), "c");
             EXPECT_TRUE(r.refresh().expires());
             EXPECT_EQ(r.refresh().ttl(), 30u);
         }},
        {"connect result in Reply field 5",
         // len 13 | id=2 | connect(5, len 9) { client(1)="k" ttl(4)=60 ping(7)=25 pong(8)=1 }
         bytes({0x0d, 0x08, 0x02, 0x2a, 0x09, 0x0a, 0x01, 'k', 0x20, 0x3c, 0x38, 0x19, 0x40, 0x01}),
         [](const proto::Reply& r) {
             EXPECT_EQ(r.id(), 2u);
             ASSERT_TRUE(r.has_connect());
             EXPECT_EQ(r.connect().client(), "k");
             EXPECT_EQ(r.connect().ttl(), 60u);
             EXPECT_EQ(r.connect().ping(), 25u);
             EXPECT_TRUE(r.connect().pong());
         }},
        {"subscribe result in Reply field 6",
         // len 20 | id=3 | subscribe(6, len 16) { recoverable(3)=1 epoch(6)="e2"
         //   publications(7, len 4) { offset(6)=7 data(4)="" } recovered(8)=0 offset(9)=7 }
         bytes({0x14, 0x08, 0x03, 0x32, 0x10, 0x18, 0x01, 0x32, 0x02, 'e', '2',
                0x3a, 0x04, 0x30, 0x07, 0x22, 0x00, 0x40, 0x00, 0x48, 0x07}),
         [](const proto::Reply& r) {
             EXPECT_EQ(r.id(), 3u);
             ASSERT_TRUE(r.has_subscribe());
             EXPECT_TRUE(r.subscribe().recoverable());
             EXPECT_EQ(r.subscribe().epoch(), "e2");
             ASSERT_EQ(r.subscribe().publications_size(), 1);
             EXPECT_EQ(r.subscribe().publications(0).offset(), 7u);
             EXPECT_FALSE(r.subscribe().recovered());
             EXPECT_EQ(r.subscribe().offset(), 7u);
         }},
        {"publication push in Reply field 4",
         // len 14 | push(4, len 12) { channel(2)="n#" pub(4, len 6) { data(4)="hi" offset(6)=9 } }
         bytes({0x0e, 0x22, 0x0c, 0x12, 0x02, 'n', '#', 0x22, 0x06, 0x22, 0x02, 'h', 'i', 0x30, 0x09}),
         [](const proto::Reply& r) {
             EXPECT_EQ(r.id(), 0u);
             ASSERT_TRUE(r.has_push());
             EXPECT_EQ(r.push().channel(), "n#");
             ASSERT_TRUE(r.push().has_pub());
             EXPECT_EQ(r.push().pub().data(), "hi");
             EXPECT_EQ(r.push().pub().offset(), 9u);
         }},
        {"disconnect push in Push field 11, error in Reply field 2",
         // len 16 | error(2, len 5) { code(1)=109 message(2)="x" }
         //   push(4, len 7) { disconnect(11, len 5) { code(1)=3 reason(2)="r" } }
         bytes({0x10, 0x12, 0x05, 0x08, 0x6d, 0x12, 0x01, 'x', 0x22, 0x07, 0x5a, 0x05, 0x08, 0x03, 0x12, 0x01,
                'r'}),
         [](const proto::Reply& r) {
             ASSERT_TRUE(r.has_error());
             EXPECT_EQ(r.error().code(), 109u);
             ASSERT_TRUE(r.has_push());
             ASSERT_TRUE(r.push().has_disconnect());
             EXPECT_EQ(r.push().disconnect().code(), 3u);
             EXPECT_EQ(r.push().disconnect().reason(), "r");
         }},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto replies = CentrifugeClient::decodeReplies(c.frame);
        ASSERT_TRUE(replies.has_value());
        ASSERT_EQ(replies->size(), 1);
        c.check(*replies->first());
    }
}

TEST(CentrifugeWire, CommandsEncodeToThePublishedFieldNumbers) {
    proto::Command refresh;
    refresh.set_id(4);
    refresh.mutable_refresh()->set_token("t");
    // len 7 | id(1)=4 | refresh(14, len 3) { token(1)="t" }
    EXPECT_EQ(CentrifugeClient::encodeCommand(refresh),
              bytes({0x07, 0x08, 0x04, 0x72, 0x03, 0x0a, 0x01, 't'}));

    proto::Command subscribe;
    subscribe.set_id(5);
    auto* s = subscribe.mutable_subscribe();
    s->set_channel("c");
    s->set_recover(true);
    s->set_epoch("e");
    s->set_offset(2);
    // len 14 | id=5 | subscribe(5, len 10) { channel(1)="c" recover(3)=1 epoch(6)="e" offset(7)=2 }
    EXPECT_EQ(
        CentrifugeClient::encodeCommand(subscribe),
        bytes({0x0e, 0x08, 0x05, 0x2a, 0x0a, 0x0a, 0x01, 'c', 0x18, 0x01, 0x32, 0x01, 'e', 0x38, 0x02}));
}
