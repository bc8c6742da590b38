/*
 * Checks three small tables that sit beside the notes: local note data, the file cache and the
 * import log. Each test writes through the table's helper and then reads back, by plain SELECT or
 * by the helper's own query, to see which columns and rows a repeated write leaves behind.
 */
#include "db/note_local_data_writer.h"

#include "db/store_fixture.h"

namespace vorlen::test {
namespace {

using db::NoteLocalDataWriter;

using LocalDataTest = StoreTest;

TEST_F(LocalDataTest, UpsertWritesOnlyTheGivenColumns) {
    ASSERT_TRUE(
        NoteLocalDataWriter::upsert("n1", {.realtimeList = "[{\"t\":\"你好\"}]", .voiceTaskModel = "{}"})
            .ok());
    // The second write names one column. The two written before must survive it, and there must
    // still be one row for n1.
    ASSERT_TRUE(NoteLocalDataWriter::upsert("n1", {.parseTag = 1}).ok());
    auto rows = store().select("SELECT * FROM TABLE_NOTE_LOCAL_DATA");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().value("realtime_list").toString(), "[{\"t\":\"你好\"}]");
    EXPECT_EQ(rows->first().value("voice_task_model").toString(), "{}");
    EXPECT_EQ(rows->first().value("parseTag").toInt(), 1);
    EXPECT_FALSE(rows->first().value("created_at").toString().isEmpty());
}

TEST_F(LocalDataTest, SecondFileCacheInsertReplacesThePath) {
    ASSERT_TRUE(db::FileCatchHelper::insertOrUpdateNote("u1", "f1", "/a/one.png").ok());
    // The same user and file replace the stored path. The apostrophe would end a text literal if
    // the path were pasted into the SQL.
    ASSERT_TRUE(db::FileCatchHelper::insertOrUpdateNote("u1", "f1", "/b/it's.png").ok());
    // Another user's entry for the same file is separate and must leave u1's path alone.
    ASSERT_TRUE(db::FileCatchHelper::insertOrUpdateNote("u2", "f1", "/c.png").ok());
    auto rows = store().select("SELECT path FROM TABLE_FILE_CACHE WHERE userId = 'u1'");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().value("path").toString(), "/b/it's.png");
}

}  // namespace
}  // namespace vorlen::test

#include "db/import_helper.h"

namespace vorlen::test {
namespace {

// Builds a complete import log row. The tests vary just the file, the status and the local path,
// which may be a null QVariant.
db::RowMap importRow(const QString& fileId, qint64 status, const QVariant& localPath = "/x") {
    return db::RowMap{{"user_id", 1},           {"file_id", fileId}, {"name", "导出.zip"}, {"path", "p"},
                      {"localPath", localPath}, {"size", 10},        {"hash", "h"},        {"source", 1},
                      {"uploadStatus", status}, {"created_at", "1"}, {"updated_at", "1"}};
}

// LocalDataTest is still visible here because unnamed namespaces within one translation unit are
// the same namespace.
TEST_F(LocalDataTest, ImportLogQueriesGroupsAndRewritesNulls) {
    db::ImportHelper log;
    ASSERT_TRUE(log.insertImportLog(importRow("f1", 1)).ok());
    ASSERT_TRUE(log.insertImportLog(importRow("f2", 3)).ok());
    ASSERT_TRUE(log.insertImportLog(importRow("f3", 2)).ok());
    EXPECT_FALSE(log.insertImportLog(importRow("f1", 2)).ok());  // one row per file and user
    // A list value matches any of its entries: f1 has status 1 and f2 has status 3.
    EXPECT_EQ(log.queryImportLog(db::RowMap{{"uploadStatus", QVariantList{1, 3}}, {"user_id", 1}}).size(), 2);
    // The null entry matches no row and does not upset the rest of the list, so f1 is found by
    // status 1.
    EXPECT_EQ(log.queryImportLog(db::RowMap{{"uploadStatus", QVariantList{1, QVariant()}}}).size(), 1);
    // A key that is not a column name gives an empty result instead of becoming part of the
    // condition, which would have matched every row.
    EXPECT_TRUE(log.queryImportLog(db::RowMap{{"1=1 OR uploadStatus", 1}}).isEmpty());
    ASSERT_TRUE(log.updateImportLogStatus(importRow("f1", 2, QVariant())).ok());
    auto rows =
        store().select("SELECT localPath, uploadStatus FROM TABLE_NOTE_IMPORT_LOG WHERE file_id = 'f1'");
    ASSERT_TRUE(rows && rows->size() == 1);
    // toString() gives an empty text for a stored NULL and for a stored empty string.
    EXPECT_EQ(rows->first().value("localPath").toString(), "");
    EXPECT_EQ(rows->first().value("uploadStatus").toInt(), 2);
    ASSERT_TRUE(log.deleteImportLog("f1", 1).ok());
    EXPECT_EQ(log.queryImportLog(db::RowMap{{"user_id", 1}}).size(), 2);
}

}  // namespace
}  // namespace vorlen::test
