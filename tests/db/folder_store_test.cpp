/*
 * Exercises the folder database below the repository operations: file naming and schema, length
 * limits, conversion of rows and times, batch inserts and look-ups by user. Writes go through
 * dao() or batchInsertFolders, and most results are read back through folder() or dao(). The
 * environment and the signed-in user are shared state that decides which file is opened and whose
 * folders are found, so the tests that change them depend on the order of their steps.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFileInfo>

#include "db/folder/app_database.h"
#include "folder_fixture.h"
#include "foundation/environment.h"

using namespace vorlen;
using db::FoldersCompanion;

namespace {

// Names the tables and indexes the application created, leaving out SQLite's own objects, whose
// names begin with sqlite_. Sorting by name makes the result comparable with a fixed list.
QStringList schemaObjects(SQLite::Database& db) {
    QStringList out;
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.executeStep()) {
        out << QString::fromStdString(q.getColumn(0).getString());
    }
    return out;
}

}  // namespace

class FolderDatabaseTest : public test::FolderStoreTest {};

TEST_F(FolderDatabaseTest, FilePerEnvironmentWithSchemaAndReopeningCreatesNothing) {
    auto& env = Environment::instance();
    // The environment is a process-wide singleton, so it is put back at the end. The checks in
    // between are EXPECTs, which let the test run on to that line after a failure.
    const auto before = env.current();
    env.setCurrent(AppEnvironment::release);
    EXPECT_EQ(db::AppDatabase::getDatabaseName(), "tavo_vivar.db");
    env.setCurrent(AppEnvironment::pre);
    EXPECT_EQ(db::AppDatabase::getDatabaseName(), "tavo_vivar_beta.db");
    env.setCurrent(AppEnvironment::test);
    EXPECT_EQ(db::AppDatabase::getDatabaseName(), "tavo_vivar_test.db");

    // Fetched while the environment is set to test, so the path below must end in the test file
    // name.
    auto& database = helper().database();
    auto& conn = database.connection();
    EXPECT_EQ(QFileInfo(database.filePath()).absoluteFilePath(),
              QFileInfo(home->path() + "/tavo/tavo_vivar_test.db").absoluteFilePath());
    EXPECT_EQ(schemaObjects(conn), (QStringList{"idx_pid", "idx_user_id_path", "vl_folder"}));
    EXPECT_EQ(conn.execAndGet("PRAGMA user_version").getInt(), db::AppDatabase::kSchemaVersion);
    addFolder(5, 0, "keep");

    // A second connection (the sync handlers' one) and a reopen find the schema and keep the rows.
    db::AppDatabase second;
    EXPECT_EQ(schemaObjects(second.connection()), (QStringList{"idx_pid", "idx_user_id_path", "vl_folder"}));
    // The look-up after close() opens the database again by itself, and the row added earlier must
    // still be there.
    database.close();
    EXPECT_EQ(folder(5).name, "keep");
    env.setCurrent(before);
}

TEST_F(FolderDatabaseTest, LengthLimitsAreCheckedOnInsertAndUpdate) {
    struct Case {
        QString uniqueId;
        QString name;
        bool accepted;
    };
    // Both upper limits are inclusive: 256 characters for the unique id and 128 for the name. One
    // more is refused, and so is an empty name.
    const QList<Case> cases{{QString(256, 'a'), QString(128, 'n'), true},
                            {QString(257, 'b'), "ok", false},
                            {"c1", "", false},
                            {"c2", QString(129, 'n'), false}};
    for (const Case& c : cases) {
        bool inserted = true;
        // A refused insert is reported by an exception, which is turned into a bool here so that
        // accepted and refused cases share one table.
        try {
            dao().createFolder(FoldersCompanion::insert(c.uniqueId, c.name));
        } catch (const std::exception&) {
            inserted = false;
        }
        EXPECT_EQ(inserted, c.accepted) << c.uniqueId.size() << " " << c.name.size();
    }
    const qint64 id = addFolder(9, 0, "base");
    // An update is held to the same name limit as an insert: 129 characters throw, 128 are stored.
    FoldersCompanion update;
    update.id = id;
    update.name = QString(129, 'x');
    EXPECT_THROW(dao().updateFolder(update), std::exception);
    update.name = QString(128, 'x');
    EXPECT_TRUE(dao().updateFolder(update));
    // A name that was not set at all is refused too, not just an empty one.
    FoldersCompanion missingName;
    missingName.uniqueId = "no-name";
    EXPECT_THROW(dao().createFolder(missingName), std::exception);
    EXPECT_FALSE(dao().updateFolder(FoldersCompanion{.id = id}));  // nothing present: nothing sent
}

TEST_F(FolderDatabaseTest, RowFormsAndStoredTimes) {
    // Taken in whole seconds because stored times carry no milliseconds; a start time with
    // milliseconds could lie after the stored value.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    auto first = FoldersCompanion::insert("t1", "时间");
    first.userId = 1;  // the signed-in user's folder: look-ups by id are scoped to that user
    const qint64 id = dao().createFolder(first);
    const db::Folder stored = folder(id);
    EXPECT_GE(stored.createdAt.toSecsSinceEpoch(), before);
    EXPECT_EQ(stored.createdAt.time().msec(), 0);
    EXPECT_TRUE(stored.toJson().value("updatedAt").isNull());

    db::Folder row = stored;
    // The object in memory keeps 1500 ms, but a folder stored with that time reads back as 1000
    // ms, because the column holds whole seconds.
    row.createdAt = QDateTime::fromMSecsSinceEpoch(1500);
    EXPECT_EQ(row.toJson().value("createdAt").toInteger(), 1500);
    auto c = FoldersCompanion::insert("t2", "n");
    c.userId = 1;
    c.createdAt = row.createdAt;
    EXPECT_EQ(folder(dao().createFolder(c)).toJson().value("createdAt").toInteger(), 1000);

    // Equality takes updatedAt into account: a copy that differs in that field alone is a
    // different folder.
    db::Folder other = stored;
    other.updatedAt = QDateTime::fromSecsSinceEpoch(5);
    EXPECT_FALSE(other == stored);
    EXPECT_TRUE(stored.toString().startsWith("Folder(id: "));
    // A time that is not set is left out of the column map, while toJson() gives it as null.
    EXPECT_FALSE(stored.toColumns().contains("updated_at"));

    // Reading under a table alias: every column carries the prefix.
    QStringList aliased;
    // Every column is selected under a quoted name such as "f.id", the form fromStatement looks
    // for when it is given the prefix f.
    for (const char* c : {"id", "pid", "user_id", "unique_id", "name", "level", "is_recycle", "is_pinned",
                          "path", "files_number", "sort", "created_at", "updated_at"}) {
        aliased << QStringLiteral("f.%1 AS \"f.%1\"").arg(QLatin1String(c));
    }
    // Stays empty if the query returns no row, which the assertion after it catches before the
    // value is used.
    std::optional<db::Folder> read;
    helper().database().query(
        QStringLiteral("SELECT %1 FROM vl_folder f WHERE f.id = ?").arg(aliased.join(", ")), {id},
        [&](SQLite::Statement& st) { read = db::Folder::fromStatement(st, "f"); });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, stored);
}

TEST_F(FolderDatabaseTest, BatchInsertIsAllOrNothing) {
    // Has to come first: any call that opens the database beforehand would make the isOpen() check
    // meaningless.
    EXPECT_TRUE(helper().batchInsertFolders({}));
    EXPECT_FALSE(helper().database().isOpen());  // an empty list touches nothing

    // The first folder is valid and the second has no name. The empty table afterwards shows that
    // the first insert was undone with the second.
    const QList<QJsonObject> bad{{{"id", 1}, {"name", "A"}, {"uniqueId", "a"}},
                                 {{"id", 2}, {"uniqueId", "b"}}};
    EXPECT_FALSE(helper().batchInsertFolders(bad));
    EXPECT_TRUE(dao().getAllFolders(1).isEmpty());
    // Values of the wrong kind are refused rather than converted: an id given as text, then a date
    // that cannot be parsed.
    EXPECT_FALSE(helper().batchInsertFolders({{{"id", "7"}, {"name", "typed"}}}));
    EXPECT_FALSE(helper().batchInsertFolders({{{"id", 7}, {"name", "d"}, {"createdAt", "not a date"}}}));

    // Covers a complete folder with a foreign userId, one without an id but with an ISO date, and
    // one with nothing but a name.
    const QList<QJsonObject> good{{{"id", 1}, {"name", "A"}, {"uniqueId", "a"}, {"userId", 99}},
                                  {{"name", "no id"}, {"createdAt", "2024-03-01T08:00:00Z"}},
                                  {{"name", "no id either"}}};
    ASSERT_TRUE(helper().batchInsertFolders(good));
    const auto rows = dao().getAllFolders(1);
    ASSERT_EQ(rows.size(), 3);       // id-less folders get their own ids, never replacing each other
    EXPECT_EQ(folder(1).userId, 1);  // owner is the signed-in user, not the map's
    for (const auto& r : rows) {
        EXPECT_EQ(r.uniqueId.size() <= 32, true);
    }
    // Same id again: replaced.
    ASSERT_TRUE(helper().batchInsertFolders({{{"id", 1}, {"name", "A2"}, {"uniqueId", "a"}}}));
    EXPECT_EQ(folder(1).name, "A2");
}

TEST_F(FolderDatabaseTest, FolderByIdIsTheSignedInUsersOnly) {
    addFolder(5, 0, "mine", 0, 0, 0, 0, 1);
    addFolder(6, 0, "theirs", 0, 0, 0, 0, 2);
    EXPECT_TRUE(dao().getFolderById(5).has_value());
    EXPECT_FALSE(dao().getFolderById(6).has_value()) << "another account's folder is not this user's";
    // Naming a user explicitly overrides the default, which is the signed-in user.
    EXPECT_TRUE(dao().getFolderById(6, 2).has_value());
    // Comes last because look-ups that rely on the signed-in user find nothing from here on.
    db::DbCurrentUser::install(nullptr);
    EXPECT_FALSE(dao().getFolderById(5).has_value()) << "nobody signed in: no folder";
}
