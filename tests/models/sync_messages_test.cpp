/*
 * Checks the messages that carry notes, tags, folders and batch changes between devices and
 * storage. Most are read with fromJson, which either fails or returns a model, and some bad fields
 * are dropped with a log line instead. The log capture is therefore part of the checks, telling an
 * ordinary empty value from a broken one. Several lists may arrive either as JSON or as text
 * holding JSON, and both forms are covered.
 */
#include "models/batch_status_models.h"
#include "models/folder_create_sync_model.h"
#include "models/sync_insert_block.h"
#include "models/tag_list.h"
#include "models/tag_sync_models.h"

#include "log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(SyncInsertBlockTest, ReadTable) {
    struct Case {
        const char* input;
        std::optional<qint64> imported;
        std::optional<qint64> words;
        std::optional<QString> folder;
        bool hasAttr;
    };
    // The two numbers treat odd input in opposite ways. A missing is_imported gives 0 and the text
    // "abc" leaves it unset, while a missing number_of_words is unset and the text "x" gives 0.
    // Numeric text is parsed for both, so "12" gives 12. A numeric folder_id of 15 becomes the
    // text "15", and an empty attr text counts as no attr.
    const Case cases[] = {
        {R"({"type":1})", 0, std::nullopt, std::nullopt, false},
        {R"({"type":1,"is_imported":"abc"})", std::nullopt, std::nullopt, std::nullopt, false},
        {R"({"type":1,"is_imported":"1","number_of_words":"12"})", 1, 12, std::nullopt, false},
        {R"({"type":1,"number_of_words":"x"})", 0, 0, std::nullopt, false},
        {R"({"type":1,"folder_id":15})", 0, std::nullopt, QStringLiteral("15"), false},
        {R"({"type":1,"attr":""})", 0, std::nullopt, std::nullopt, false},
        {R"({"type":1,"attr":{"a":1}})", 0, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Created anew for each row, so the check for no log lines at the end speaks about this
        // input alone.
        test::ModelLogCapture log;
        const auto r = SyncInsertBlock::fromJson(obj(c.input));
        ASSERT_TRUE(r.ok()) << c.input;
        EXPECT_EQ(r.value().is_imported, c.imported) << c.input;
        EXPECT_EQ(r.value().number_of_words, c.words) << c.input;
        EXPECT_EQ(r.value().folder_id, c.folder) << c.input;
        EXPECT_EQ(r.value().attr.has_value(), c.hasAttr) << c.input;
        EXPECT_TRUE(log.lines().isEmpty()) << c.input;
    }
}

TEST(SyncInsertBlockTest, ContentFormsTagsAndWriting) {
    const auto asText = SyncInsertBlock::fromJson(obj(R"({"type":31,"content":"[{\"insert\":\"a\"}]"})"));
    const auto asList = SyncInsertBlock::fromJson(obj(R"({"type":31,"content":[{"insert":"a"}]})"));
    ASSERT_TRUE(asText.ok() && asList.ok());
    // Content sent as a list and as text holding that list must give the same value.
    EXPECT_EQ(asText.value().content, asList.value().content);
    // The type is read as the number 31 but written as a name, so this output is not in the form
    // that fromJson read.
    EXPECT_EQ(asText.value().toJson().value(QStringLiteral("type")).toString(),
              QStringLiteral("textAndVideo"));

    const auto tags = SyncInsertBlock::fromJson(obj(
        R"({"type":1,"block_tags":[{"name":"a"},{"name":"b","action":"2"}],"attachment":[{"file_id":"f"}]})"));
    ASSERT_TRUE(tags.ok());
    // A tag without an action gets 0, and the text "2" is parsed to 2. In the output below, the
    // action is a number again.
    EXPECT_EQ(tags.value().block_tags->at(0).action, 0);
    EXPECT_EQ(tags.value().block_tags->at(1).action, 2);
    // The attachment's file_id key ends up in the id field.
    EXPECT_EQ(tags.value().attachment->first().id, QStringLiteral("f"));
    const QJsonObject out = tags.value().toJson();
    EXPECT_EQ(out.value(QStringLiteral("block_tags")).toArray().at(1).toObject(),
              (QJsonObject{{QStringLiteral("action"), 2}, {QStringLiteral("name"), QStringLiteral("b")}}));
    // Content that was never given is left out, but is_imported is written with its default of 0.
    EXPECT_FALSE(out.contains(QStringLiteral("content")));
    EXPECT_EQ(out.value(QStringLiteral("is_imported")).toInt(), 0);
}

TEST(SyncInsertBlockTest, FailuresAndLoggedAttr) {
    // A numeric type is required. Content text has to parse and also be a list, so "{}" fails
    // although it is valid JSON. Quotes, attachments and block tags each fail on a single entry
    // that is not an object.
    for (const char* input :
         {R"({})", R"({"type":"1"})", R"({"type":1,"content":"{x"})", R"({"type":1,"content":"{}"})",
          R"({"type":1,"quotes":[1]})", R"({"type":1,"quotes":{}})", R"({"type":1,"attachment":["a"]})",
          R"({"type":1,"block_tags":[2]})"}) {
        EXPECT_FALSE(SyncInsertBlock::fromJson(obj(input)).ok()) << input;
    }
    // An attr text that is neither empty nor an object is dropped with one log line. The read
    // still succeeds and the status is kept.
    test::ModelLogCapture log;
    const auto r = SyncInsertBlock::fromJson(obj(R"({"type":1,"attr":"x","status":2})"));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().attr.has_value());
    EXPECT_EQ(r.value().status, 2);
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(TagSyncModelsTest, SyncTagAndContent) {
    // An empty list, null, blanks and empty text all mean no content, so nothing is logged and the
    // key is omitted when writing.
    for (const char* input : {R"({"unique_id":"n","content":"[]"})", R"({"unique_id":"n","content":"null"})",
                              R"({"unique_id":"n","content":" "})", R"({"unique_id":"n","content":""})"}) {
        test::ModelLogCapture log;
        const auto r = SyncTagAndContent::fromJson(obj(input));
        ASSERT_TRUE(r.ok()) << input;
        EXPECT_TRUE(r.value().content.isEmpty());
        EXPECT_FALSE(r.value().toJson().contains(QStringLiteral("content")));
        EXPECT_TRUE(log.lines().isEmpty());
    }
    const auto text =
        SyncTagAndContent::fromJson(obj(R"({"unique_id":"n","content":"[{\"insert\":\"a\"}]"})"));
    EXPECT_EQ(text.value().content.size(), 1);
    test::ModelLogCapture log;
    // Broken text also ends as empty content, but with one log line, so the two cases can be told
    // apart only through the log.
    const auto broken = SyncTagAndContent::fromJson(obj(R"({"unique_id":"n","content":"[x"})"));
    ASSERT_TRUE(broken.ok());
    EXPECT_TRUE(broken.value().content.isEmpty());
    EXPECT_EQ(log.lines().size(), 1);
    // Without a unique_id the read fails, even though the content itself is valid.
    EXPECT_FALSE(SyncTagAndContent::fromJson(obj(R"({"content":[]})")).ok());
}

TEST(TagSyncModelsTest, RenameDeleteAndManager) {
    const auto rename = TagRenameSyncModel::fromJson(obj(
        R"({"old_name":["a"],"new_name":"b","block_content":[{"unique_id":"n","content":[{"insert":"#b"}]}]})"));
    ASSERT_TRUE(rename.ok());
    EXPECT_EQ(rename.value().block_content.size(), 1);
    EXPECT_EQ(TagRenameSyncModel::fromJson(rename.value().toJson()).value(), rename.value());
    // The new name must be present but may be empty, while old_name and block_content may both be
    // missing; the next line shows the reverse input failing.
    EXPECT_TRUE(TagRenameSyncModel::fromJson(obj(R"({"new_name":""})")).value().block_content.isEmpty());
    EXPECT_FALSE(TagRenameSyncModel::fromJson(obj(R"({"old_name":[]})")).ok());

    const auto del = TagDeleteSyncModel::fromJson(obj(R"({"is_only_delete":1,"name":["a","b"]})"));
    ASSERT_TRUE(del.ok());
    EXPECT_EQ(del.value().is_only_delete, 1);
    EXPECT_FALSE(TagDeleteSyncModel::fromJson(obj(R"({"is_only_delete":"1"})")).ok());

    // The manager message is built from a tag's database row, so the key names of toDBJson must
    // match the ones it reads. The creation time is cleared first to show that it arrives as 0,
    // while the update time of 42 passes through.
    TagList tag;
    tag.name = QStringLiteral("t");
    tag.update_time = 42;
    tag.create_time.reset();
    const TagManagerSyncModel manager = TagManagerSyncModel::fromJson(tag.toDBJson());
    EXPECT_EQ(manager.update_time, 42);
    EXPECT_EQ(manager.create_time, 0);
    const QJsonObject out = TagManagerSyncModel::fromJson(obj(R"({})")).toJson();
    EXPECT_EQ(out.value(QStringLiteral("create_time")).toInt(), 0);
    // The two times differ when missing: create_time becomes 0, but update_time stays unset and is
    // written as null.
    EXPECT_TRUE(out.value(QStringLiteral("update_time")).isNull());
    EXPECT_EQ(out.value(QStringLiteral("name")).toString(), QString());
}

TEST(FolderCreateSyncModelTest, ReadTable) {
    struct Case {
        const char* input;
        bool ok;
        bool hasChildren;
        int childCount;
    };
    // Children given as text are lenient: text that is not JSON, a single object, or a list
    // holding the number 1 leaves them unset. The same list given as real JSON fails the whole
    // folder. A plain number such as 5 is ignored, but an id given as text is an error.
    const Case cases[] = {
        {R"({"id":1})", true, false, 0},
        {R"({"children":"not json"})", true, false, 0},
        {R"({"children":"{\"id\":1}"})", true, false, 0},
        {R"({"children":"[{\"id\":2}]"})", true, true, 1},
        {R"({"children":"[1]"})", true, false, 0},
        {R"({"children":[{"id":2,"children":[{"id":3}]}]})", true, true, 1},
        {R"({"children":[1]})", false, false, 0},
        {R"({"children":5})", true, false, 0},
        {R"({"id":"1"})", false, false, 0},
    };
    for (const auto& c : cases) {
        const auto r = FolderCreateSyncModel::fromJson(obj(c.input));
        ASSERT_EQ(r.ok(), c.ok) << c.input;
        // A failed row has no value to look at, so the remaining checks are skipped.
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(r.value().children.has_value(), c.hasChildren) << c.input;
        if (c.hasChildren) {
            // Only direct children are counted: folder 2 holds folder 3, and the expected count is
            // still 1.
            EXPECT_EQ(r.value().children->size(), c.childCount) << c.input;
        }
    }
    const FolderCreateSyncModel f = FolderCreateSyncModel::fromJson(obj(R"({})")).value();
    // A folder without keys is valid and starts at parent 0 and level 1.
    EXPECT_EQ(f.pid, 0);
    EXPECT_EQ(f.level, 1);
    EXPECT_EQ(f.unique_id, QString());
    EXPECT_EQ(f.name, QString());
    EXPECT_TRUE(f.toJson().value(QStringLiteral("children")).isNull());
    // The database row has a key form of its own, with uniqueId beside update_time. Children are
    // not part of it, so they must be stored separately if they are to be kept; the count of 14
    // catches a column added or lost.
    const QJsonObject row = f.toDBJson();
    EXPECT_TRUE(row.contains(QStringLiteral("uniqueId")));
    EXPECT_TRUE(row.contains(QStringLiteral("update_time")));
    EXPECT_FALSE(row.contains(QStringLiteral("children")));
    EXPECT_EQ(row.size(), 14);
}

TEST(BatchStatusTest, IdsBecomeTextsAndRequiredKeys) {
    // Ids may mix numbers and texts; the number 12 becomes "12" and the order is kept.
    const auto b = BatchBlockStatus::fromJson(obj(R"({"status":1,"unique_ids":[12,"a"],"is_archive":1})"));
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value().unique_ids, QStringList({QStringLiteral("12"), QStringLiteral("a")}));
    // This input lacks the is_archive key that the accepted one above has. BatchDeleteStatus takes
    // the very same text, as its last case shows.
    EXPECT_FALSE(BatchBlockStatus::fromJson(obj(R"({"status":1,"unique_ids":[]})")).ok());
    EXPECT_FALSE(BatchDeleteStatus::fromJson(obj(R"({"unique_ids":[]})")).ok());
    // A single id must still come in a list; plain text is not wrapped into one.
    EXPECT_FALSE(BatchDeleteStatus::fromJson(obj(R"({"status":1,"unique_ids":"a"})")).ok());
    EXPECT_TRUE(BatchDeleteStatus::fromJson(obj(R"({"status":1,"unique_ids":[]})")).ok());
}
