/*
 * Checks how tag rows are read from JSON, written back, and changed by pinning, renaming and
 * deleting, then checks the rows that link blocks to tags and quotes. Each read goes from literal
 * text through obj() to a fromJson that gives either a value or a failure. The read tests separate
 * lenient keys, where an odd value is converted or replaced, from strict keys, where it fails the
 * read. The operations test runs on a fixed clock and carries one tag through successive steps, so
 * their order matters.
 */
#include "models/tag_list.h"

#include "support/fake_clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Text that does not parse gives an empty object, because the document is then null. A typo in a
// literal would look like a row with no keys.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(TagListFromJsonTest, Table) {
    struct Case {
        const char* input;
        std::optional<qint64> status;
        std::optional<qint64> action;
        std::optional<qint64> updateTime;
        UploadStatusType sendState;
        qint64 pinned;
    };
    // Absent and unreadable are separate cases. Without status the row gets 1, while "x" leaves it
    // with no value. For sendState, a missing key and the unknown number 7 both read as
    // uploadSuccess, but the text "x" reads as notUpload.
    const Case cases[] = {
        {R"({"name":"a"})", 1, 1, 0, UploadStatusType::uploadSuccess, 0},
        {R"({"status":"0","action":0,"update_time":"42"})", 0, 0, 42, UploadStatusType::uploadSuccess, 0},
        {R"({"update_time":42})", 1, 1, 42, UploadStatusType::uploadSuccess, 0},
        {R"({"update_time":"abc","status":"x"})", std::nullopt, 1, std::nullopt,
         UploadStatusType::uploadSuccess, 0},
        {R"({"sendState":7})", 1, 1, 0, UploadStatusType::uploadSuccess, 0},
        {R"({"sendState":"x"})", 1, 1, 0, UploadStatusType::notUpload, 0},
        {R"({"sendState":"3","is_pinned":"1"})", 1, 1, 0, UploadStatusType::uploadFail, 1},
        {R"({"is_pinned":"yes"})", 1, 1, 0, UploadStatusType::uploadSuccess, 0},
    };
    for (const auto& c : cases) {
        const auto read = TagList::fromJson(obj(c.input));
        ASSERT_TRUE(read.ok()) << c.input;
        const TagList& t = read.value();
        EXPECT_EQ(t.status, c.status) << c.input;
        EXPECT_EQ(t.action, c.action) << c.input;
        EXPECT_EQ(t.update_time, c.updateTime) << c.input;
        EXPECT_EQ(t.sendState, c.sendState) << c.input;
        EXPECT_EQ(t.is_pinned, c.pinned) << c.input;
    }
}

TEST(TagListFromJsonTest, StrictKeysFail) {
    // These keys accept no conversion: id as the text "1" fails the read, although status in the
    // table above takes the text "0".
    for (const char* input : {R"({"id":"1"})", R"({"name":3})", R"({"userId":5})", R"({"original_name":[]})",
                              R"({"block_count":"2"})"}) {
        EXPECT_FALSE(TagList::fromJson(obj(input)).ok()) << input;
    }
}

TEST(TagListWriteTest, TextFormsAndRowId) {
    TagList t;
    t.name = QStringLiteral("work");
    t.update_time = 42;
    const QJsonObject map = t.toJson();
    EXPECT_EQ(map.value(QStringLiteral("update_time")).toString(), QStringLiteral("42"));
    // An unset value goes out as the text "null", not as a JSON null.
    EXPECT_EQ(map.value(QStringLiteral("create_time")).toString(), QStringLiteral("null"));
    EXPECT_EQ(map.value(QStringLiteral("userId")).toString(), QStringLiteral("null"));
    EXPECT_EQ(map.value(QStringLiteral("sendState")).toInt(), 2);
    EXPECT_FALSE(t.toDBJson().contains(QStringLiteral("id")));
    EXPECT_EQ(t.toDBJson(9).value(QStringLiteral("id")).toInt(), 9);
    t.sendState.reset();
    EXPECT_EQ(t.toDBJson().value(QStringLiteral("sendState")).toInt(), 0);
    // isNull() is true for a key that holds null and false for a missing one, so this also proves
    // that toJson keeps the key.
    EXPECT_TRUE(t.toJson().value(QStringLiteral("sendState")).isNull());
}

TEST(TagListOperationsTest, PinDeleteRename) {
    test::ScopedFakeClock scoped(1700000000999);

    TagList t;
    t.is_pinned = 2;
    t.pinnedTagOrCancel();
    EXPECT_EQ(t.is_pinned, 2);
    EXPECT_EQ(t.action, 3);
    // Times are stored in whole seconds, cut and not rounded: 1700000000999 ms gives 1700000000.
    EXPECT_EQ(t.update_time, 1700000000);
    EXPECT_EQ(t.sendState, UploadStatusType::notUpload);
    EXPECT_TRUE(t.needsSending());

    t.is_pinned = 0;
    t.pinnedTagOrCancel();
    EXPECT_EQ(t.is_pinned, 1);

    t.name = QStringLiteral("a");
    t.rename(QStringLiteral("b"));
    t.rename(QStringLiteral("c"));
    // The second rename overwrites the stored name, so original_name holds "b", the name just
    // before the last change, and not the first name "a".
    EXPECT_EQ(t.original_name, QStringLiteral("b"));
    EXPECT_EQ(t.name, QStringLiteral("c"));
    EXPECT_EQ(t.action, 4);

    t.deleteTag();
    EXPECT_EQ(t.is_deleted, 1);
    EXPECT_EQ(t.action, 1);

    t.original_name = QStringLiteral(R"(["x","y"])");
    EXPECT_EQ(t.originalNames(), QStringList({QStringLiteral("x"), QStringLiteral("y")}));
}

TEST(LinkRowsTest, BlockTagAndQuoteRows) {
    const auto tag = BlockTagModel::fromJson(obj(R"({"unique_id":"n","name":"t","action":"2"})"));
    ASSERT_TRUE(tag.ok());
    EXPECT_EQ(tag.value().action, 2);
    EXPECT_EQ(tag.value().toDBJson(), tag.value().toJson());
    EXPECT_FALSE(BlockTagModel::fromJson(obj(R"({"name":1})")).ok());

    const auto quote =
        BlockQuoteBean::fromJson(obj(R"({"title":"t","unique_id":"a","quote_unique_id":"b"})"));
    ASSERT_TRUE(quote.ok());
    EXPECT_TRUE(quote.value().toJson().value(QStringLiteral("action")).isNull());
    // A quote's action is strict: the text "1" fails here, while the block tag above turns "2"
    // into a number.
    EXPECT_FALSE(BlockQuoteBean::fromJson(obj(R"({"action":"1"})")).ok());
}
