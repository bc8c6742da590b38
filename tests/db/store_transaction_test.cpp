/*
 * Checks that a transaction is all or nothing, in its rows and in the changes it announces. The
 * same steps run against the note store, the typed store and the folder store, each wrapped in a
 * StoreCase so that one loop can drive them. Further tests cover a transaction inside another and
 * the connection shared by the holders of the folder file.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/folder/app_database.h"
#include "db/sqlite_connection.h"
#include "db/typed/note_tables.h"
#include "db/typed/vl_database.h"
#include "folder_fixture.h"
#include "sync/handlers/folder_sync_operate.h"

using namespace vorlen;
using vorlen::test::FolderStoreTest;

namespace {

/// One store as the program reaches it: a write of one row, the rows it holds, a transaction
/// around a body, and the connection whose changes are announced.
struct StoreCase {
    const char* name;
    std::function<void()> write;
    std::function<int()> count;
    // Gives true only when the body returned true and the commit succeeded; a body that returns
    // false or throws must come out as false.
    std::function<bool(const std::function<bool()>&)> transaction;
    std::function<db::SqliteConnection&()> connection;
};

// A failed query gives -1, so it can't be mistaken for an empty table, which gives 0.
int countOf(const QString& sql) {
    const auto rows = db::DBManager::instance().select(sql);
    return rows && !rows->isEmpty() ? rows->first().entries().first().second.toInt() : -1;
}

}  // namespace

class StoreTransactionTest : public FolderStoreTest {
protected:
    // The folder case captures this, so the list must not outlive the test object.
    std::vector<StoreCase> cases() {
        return {
            {"note store",
             [] {
                 ASSERT_TRUE(
                     db::DBManager::instance()
                         .execute("INSERT INTO TABLE_NOTE_LIST (unique_id, userId) VALUES ('a', 'u1')")
                         .ok());
             },
             [] { return countOf("SELECT COUNT(*) FROM TABLE_NOTE_LIST"); },
             [](const std::function<bool()>& body) {
                 // The store's transaction takes a DbResult, so the body's bool is translated:
                 // false becomes a failure, which makes the store roll back.
                 return db::DBManager::instance()
                     .transaction(
                         [&] { return body() ? db::DbResult::success() : db::dbFailure("body failed"); })
                     .ok();
             },
             []() -> db::SqliteConnection& { return db::DBManager::instance().connection(); }},
            {"typed store",
             [] {
                 QString error;
                 db::Companion tag;
                 tag.set("name", QStringLiteral("t"));
                 tag.set("userId", QStringLiteral("u1"));
                 // A plain insert of the same name and user fails if an earlier one was left
                 // behind, so a missed rollback shows up at the next write as well.
                 ASSERT_TRUE(db::VLDatabase::instance().statements().insert(
                     db::NoteTables::tagLists(), tag, db::TypedStatements::InsertMode::Plain, &error))
                     << error.toStdString();
             },
             [] { return countOf("SELECT COUNT(*) FROM TABLE_TAG_LIST"); },
             [](const std::function<bool()>& body) {
                 return db::VLDatabase::instance()
                     .transaction(
                         [&] { return body() ? db::DbResult::success() : db::dbFailure("body failed"); })
                     .ok();
             },
             []() -> db::SqliteConnection& { return db::VLDatabase::instance().store().connection(); }},
            {"folder store", [this] { addFolder(7, 0, QStringLiteral("f")); },
             [this] { return int(dao().getAllFolders(1).size()); },
             [this](const std::function<bool()>& body) { return helper().transaction(body); },
             [this]() -> db::SqliteConnection& { return helper().database().sqlite(); }},
        };
    }
};

TEST_F(StoreTransactionTest, FailedBodyRollsBackAndAnnouncesNothingInEveryStore) {
    ASSERT_TRUE(db::VLDatabase::instance().ensureOpen());
    for (const StoreCase& c : cases()) {
        SCOPED_TRACE(c.name);
        c.count();  // opens the store
        QList<db::DbChange> seen;
        // Attached to the connection itself after the store is open, so it hears the changes of
        // whichever store the case stands for.
        c.connection().setChangeListener([&](const db::DbChange& change) { seen.append(change); });
        const int before = c.count();
        EXPECT_FALSE(c.transaction([&] {
            c.write();
            return false;
        }));
        EXPECT_EQ(c.count(), before);
        // The return type is written out because the body has no return statement; it would
        // otherwise be deduced as void and not fit a function returning bool.
        EXPECT_FALSE(c.transaction([&]() -> bool {
            c.write();
            throw std::runtime_error("thrown in the body");
        }));
        EXPECT_EQ(c.count(), before);
        // Covers both failures above: the rows were written inside the transaction, but their
        // changes must be dropped with them.
        EXPECT_TRUE(seen.isEmpty());
        // A transaction left open here would turn the next one into an inner level, and its rows
        // would not be committed.
        EXPECT_FALSE(c.connection().inTransaction());

        EXPECT_TRUE(c.transaction([&] {
            c.write();
            return true;
        }));
        // The two rolled back writes leave no trace: starting from 0 rows, the count is now 1.
        EXPECT_EQ(c.count(), before + 1);
    }
    db::DBManager::instance().useEventBus();
}

TEST_F(StoreTransactionTest, FailedInnerLevelDropsOnlyItsOwnChanges) {
    auto& m = store();
    const db::DbResult outer = m.transaction([&] {
        EXPECT_TRUE(m.execute("INSERT INTO TABLE_NOTE_LIST (unique_id, userId) VALUES ('kept', 'u1')").ok());
        // SQLite refuses a BEGIN inside a transaction, so the inner level has to be undone on its
        // own while the outer one stays open.
        const db::DbResult inner = m.transaction([&] {
            EXPECT_TRUE(
                m.execute("INSERT INTO TABLE_NOTE_LIST (unique_id, userId) VALUES ('gone', 'u1')").ok());
            return db::dbFailure("inner failed");
        });
        EXPECT_FALSE(inner.ok());
        // The row 'kept' is already written at this point, but its change waits for the outer
        // commit.
        EXPECT_TRUE(changes.isEmpty()) << "nothing is announced before COMMIT";
        return db::DbResult::success();
    });
    ASSERT_TRUE(outer.ok());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'gone'"), 0);
    // One change for two inserts: the one for 'kept' is announced, the one for 'gone' was
    // discarded with the inner level.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().kind, db::DbChange::Kind::Insert);
}

// Every holder of the folder file shares one connection: the folder sync's own database too.
TEST_F(StoreTransactionTest, FolderSyncSharesTheFolderStoreConnection) {
    addFolder(1, 0, QStringLiteral("a"));
    db::AppDatabase& syncDatabase = FolderSyncOperate::instance().database();
    syncDatabase.connection();
    // The addresses are compared, so two separate connections to the same file would fail.
    EXPECT_EQ(&syncDatabase.sqlite(), &helper().database().sqlite());
    // The folder added through the fixture is read back through the sync's own database object.
    EXPECT_EQ(syncDatabase.folderDao().getAllFolders(1).size(), 1);
}
