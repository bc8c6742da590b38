/*
 * Opens stores written at older schema versions and checks what the climb to the current version
 * does to their rows, columns and keys. Each test writes its file from an SQL fixture first; the
 * first later call that goes through the fixture's store() or the manager's myDB() opens that file
 * and runs the migration. The checks then read the result back through the same manager, apart
 * from one test that looks at the file with a connection of its own after a failed open.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "db/note_store_schema.h"
#include "db/typed/note_helper.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::test::StoreTest;

namespace {

// TABLE_NOTE_LIST must have these columns whichever version the store started from. The version 29
// fixture, for one, lacks is_vault, so the migration has to add it.
const QStringList kNewestNoteColumns = {
    "card_summary_status",     "polish_status", "skin",     "file_summary_status",
    "share_parse_task_status", "is_top",        "is_vault", "folder_id"};

}  // namespace

// The parameter is the version in the fixture's name: 29 loads db_v29.sql.
class MigrationTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(MigrationTest, MigratesWithDataIntact) {
    const int v = GetParam();
    seedFromFixture(QStringLiteral("db_v%1.sql").arg(v));
    ASSERT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
    // Every current column exists in every table of the schema.
    for (const auto& [table, statement] : db::NoteStoreSchema::tableGroup()) {
        EXPECT_FALSE(columnsOf(table).isEmpty()) << table.toStdString();
    }
    const QStringList noteColumns = columnsOf("TABLE_NOTE_LIST");
    for (const QString& c : kNewestNoteColumns) {
        EXPECT_TRUE(noteColumns.contains(c)) << c.toStdString() << " at " << v;
    }
    // parseTag belongs to TABLE_NOTE_LOCAL_DATA alone, so a migrated note table must no longer
    // have it.
    EXPECT_FALSE(noteColumns.contains("parseTag"));
    EXPECT_TRUE(columnsOf("TABLE_NOTE_LOCAL_DATA").contains("parseTag"));
    EXPECT_TRUE(columnsOf("TABLE_TAG_LIST").contains("sort"));

    auto notes =
        store().select("SELECT unique_id, update_time, content FROM TABLE_NOTE_LIST ORDER BY auto_id");
    ASSERT_EQ(notes->size(), 2);
    // A time in milliseconds is divided by 1000: 1700000000000 is stored as 1700000000.
    EXPECT_EQ(notes->at(0).value("update_time").toLongLong(), 1700000000) << "milliseconds become seconds";
    EXPECT_EQ(notes->at(1).value("update_time").toLongLong(), 1700000000);
    // The quote and the semicolon would break or change a statement that pasted the content into
    // its SQL text, so this shows that the text is carried over as plain data.
    EXPECT_EQ(notes->at(0).value("content").toString(), R"([{"insert":"it's; DROP TABLE x"}])");

    auto tags = store().select("SELECT * FROM TABLE_TAG_LIST ORDER BY id");
    ASSERT_EQ(tags->size(), 2);
    EXPECT_EQ(tags->at(0).value("name").toString(), "work");
    EXPECT_EQ(tags->at(0).value("sort").toInt(), 0);
    // Of the versions run here only 10 skips these checks; its tags are checked for name and sort
    // alone.
    if (v >= 12) {
        EXPECT_EQ(tags->at(0).value("is_pinned").toInt(), 1) << "pins survive the rebuild";
        EXPECT_EQ(tags->at(0).value("original_name").toString(), "job") << "renames survive";
        EXPECT_EQ(tags->at(1).value("is_deleted").toInt(), 1) << "deletions survive";
        EXPECT_EQ(tags->at(0).value("action").toInt(), 3);
    }
    // The tag table carries UNIQUE(name, userId) whatever version it came from.
    EXPECT_FALSE(store().execute("INSERT INTO TABLE_TAG_LIST (name, userId) VALUES ('work', 'u1')").ok());

    auto cache = store().select("SELECT COUNT(*) AS n FROM TABLE_FILE_CACHE");
    // Versions 10, 14 and 29 must end with an empty cache table, while 31, 32, 44 and 45 keep
    // their one row.
    EXPECT_EQ(cache->first().value("n").toInt(), v < 30 ? 0 : 1) << "cached paths dropped below 30";
    // The first insert may succeed or meet a row already there, but both can't succeed while the
    // pair (userId, fileId) is unique. If the first is refused, the second does not run.
    EXPECT_FALSE(store().execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f1')").ok() &&
                 store().execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f1')").ok());
    EXPECT_TRUE(columnsOf("TABLE_NOTE_FILE").contains("size"));
    EXPECT_TRUE(columnsOf("TABLE_USERINFO_CATCH").contains("safetyBoxBlockUpdateTime"));
    // The flag must be raised for a store that started at exactly 32 and stay down for the other
    // six versions.
    EXPECT_EQ(db::DBManager::instance().resetPullFourTwentySeven(), v == 32);
}

// The values fall on both sides of the limits checked above: 10 and 14 around 12, 29 and 31 around
// 30. A new value needs a db_v fixture of that number.
INSTANTIATE_TEST_SUITE_P(OldVersions, MigrationTest, ::testing::Values(10, 14, 29, 31, 32, 44, 45));

TEST_F(StoreTest, FailureMidLadderKeepsVersionAndNextOpenSucceeds) {
    seedFromFixture("db_v29.sql");
    auto& m = db::DBManager::instance();
    // The probe is asked at each step it reaches and gets that step's version limit; returning
    // false at 30 makes the open fail there.
    m.setMigrationProbe([](int below) { return below != 30; });
    // myDB() is called directly because store() expects an open database and would itself report a
    // failure.
    EXPECT_EQ(m.myDB(), nullptr);
    EXPECT_TRUE(m.lastOpenError().contains("below 30"));
    {
        // A read-only connection looks at the file without going through the manager, whose next
        // access would try to open and migrate again. The block closes it before that happens.
        SQLite::Database raw(storePath().toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(raw.execAndGet("PRAGMA user_version").getInt(), 29);
        // The step below 30 empties this table when it succeeds, so the surviving row shows that
        // its work was rolled back.
        EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM TABLE_FILE_CACHE").getInt(), 1) << "nothing half-done";
        EXPECT_EQ(raw.execAndGet(
                         "SELECT COUNT(*) FROM pragma_table_info('TABLE_NOTE_LIST') WHERE name = 'is_vault'")
                      .getInt(),
                  0);
    }
    // With the probe gone the same manager tries again on its next access and climbs from 29 to
    // the end.
    m.setMigrationProbe({});
    ASSERT_NE(m.myDB(), nullptr);
    EXPECT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
    EXPECT_TRUE(columnsOf("TABLE_NOTE_LIST").contains("skin"));
}

TEST_F(StoreTest, MissingTablesOfOldStoreAreCreatedAndKeepRows) {
    seedFromFixture("db_v44.sql");
    EXPECT_TRUE(objects("table").contains("themes"));
    EXPECT_TRUE(objects("table").contains("noteDrafts"));
    auto rows = store().select("SELECT voice_task_model FROM TABLE_NOTE_LOCAL_DATA");
    EXPECT_EQ(rows->first().value("voice_task_model").toString(), "{}");
}

TEST_F(StoreTest, RowsOfOneNoteFoldIntoTheNewestAndAPulledNoteWhoseRowExistsUpdatesIt) {
    seedFromFixture("db_v52_duplicates.sql");
    ASSERT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
    // The order by both key columns makes the list comparable by position.
    const auto rows =
        store().select("SELECT unique_id, userId, content FROM TABLE_NOTE_LIST ORDER BY unique_id, userId");
    ASSERT_TRUE(rows.has_value());
    QStringList kept;
    for (const db::RowMap& r : *rows) {
        // Each row becomes one line such as "n1/u1: newest": the key, then the text of the first
        // insert in the content's JSON array, without its trailing newline.
        kept << r.value("unique_id").toString() + "/" + r.value("userId").toString() + ": " +
                    QJsonDocument::fromJson(r.value("content").toString().toUtf8())
                        .array()
                        .first()
                        .toObject()
                        .value("insert")
                        .toString()
                        .trimmed();
    }
    // Rows are folded by note and user together, so n1 stays once for u1 and once for u2.
    EXPECT_EQ(kept, (QStringList{"n1/u1: newest", "n1/u2: another user", "n2/u1: first of a tie",
                                 "n3/u1: alone", "n4/u1: edit not yet sent", "n5/u1: newer server copy"}))
        << "a pending edit outranks a newer copy, a refused one does not";
    EXPECT_FALSE(store().execute("INSERT INTO TABLE_NOTE_LIST (unique_id, userId) VALUES ('n3', 'u1')").ok())
        << "one row per note";

    // A pulled page that still takes n3 for new (read before another window stored it).
    db::NoteBatch page;
    // n3 is put in the insert list although its row exists, so a plain INSERT would break the
    // unique key. The batch has to turn it into an update.
    page.insetList.append(QJsonObject{{"id", "n3"},
                                      {"unique_id", "n3"},
                                      {"userId", "u1"},
                                      {"status", 1},
                                      {"type", 1},
                                      {"create_time", 1690000002},
                                      {"update_time", 1700000999},
                                      {"isUploadSuccess", 2},
                                      {"noteStatus", 0},
                                      {"content", R"([{"insert":"pulled\n"}])"}});
    ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(page));
    const auto n3 = store().select("SELECT content, update_time FROM TABLE_NOTE_LIST WHERE unique_id = 'n3'");
    ASSERT_TRUE(n3.has_value());
    // One row with the pulled text and time means the stored row was changed, neither doubled nor
    // left as it was.
    ASSERT_EQ(n3->size(), 1);
    EXPECT_TRUE(n3->first().value("content").toString().contains("pulled"));
    EXPECT_EQ(n3->first().value("update_time").toLongLong(), 1700000999);
}
