/*
 * Tests what SqliteConnection does when something appears at the store's path after it has checked
 * for the file and before it creates it. A hook that the connection calls at that point plays the
 * other party: a foreign program, a second connection or a folder. The hook is static and so
 * shared by all connections, which is why it is cleared after each test.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "db/sqlite_connection.h"

using vorlen::Result;
using vorlen::db::SqliteConnection;

namespace {

// Used as masks, since QFile::permissions() can report further bits, such as those for the current
// user, that would spoil a comparison of the whole value.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kGroupOrOthers =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

// Whatever a test puts between an open's existence check and its create, removed afterwards.
class StoreOpenRaceTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so no hook reaches the next test.
    void TearDown() override { SqliteConnection::setBeforeCreateHook({}); }

    // The notes folder does not exist in a new temporary directory; open() has to make it before
    // the hook runs, as the hooks create files there.
    QString storePath() const { return dir.path() + QStringLiteral("/notes/store.db"); }

    // Needs an open connection, because the database pointer is dereferenced unchecked.
    static QStringList tablesOf(SqliteConnection& c) {
        QStringList names;
        SQLite::Statement q(*c.database(), "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (q.executeStep()) {
            names.append(QString::fromUtf8(q.getColumn(0).getText()));
        }
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(StoreOpenRaceTest, AFileMadeByAnotherProgramInTheWindowIsOpenedAndKeptForTheUser) {
    SqliteConnection::setBeforeCreateHook([](const QString& path) {
        // Another program's create: an empty file readable and writable by everyone.
        QFile other(path);
        // An ASSERT here leaves only the lambda; the test body goes on and its own checks follow.
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();
        ASSERT_TRUE(QFile::setPermissions(path, kOwnerOnly | kGroupOrOthers));
    });
    SqliteConnection c(storePath());
    // Empty until the callback runs, so a callback that was never called is told apart from one
    // that got false.
    std::optional<bool> sawNew;
    const Result<void> opened = c.open([&](SQLite::Database& db, bool isNew) {
        sawNew = isNew;
        db.exec("CREATE TABLE IF NOT EXISTS marker (x INTEGER)");
        return Result<void>::success();
    });
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    EXPECT_TRUE(c.isOpen());
    ASSERT_TRUE(sawNew.has_value());
    EXPECT_FALSE(*sawNew) << "the one who made the file runs the first-open work";
    // The file started out open to everyone, so the opener must have taken those rights away from
    // a file it did not create.
    EXPECT_EQ(QFile::permissions(storePath()) & kGroupOrOthers, QFileDevice::Permissions{});
    EXPECT_EQ(QFile::permissions(storePath()) & kOwnerOnly, kOwnerOnly);
    EXPECT_TRUE(tablesOf(c).contains(QStringLiteral("marker")));
}

TEST_F(StoreOpenRaceTest, ASecondOpenerThatCreatesTheStoreFirstLeavesTheFirstOneItsRowsToRead) {
    // Two connections to one path (as two threads or a helper would hold): the second wins the
    // create and writes a row while the first is between its check and its create.
    std::unique_ptr<SqliteConnection> second;
    SqliteConnection::setBeforeCreateHook([&](const QString& path) {
        // Cleared before the second connection opens; otherwise that open would call this hook
        // again and recurse without end.
        SqliteConnection::setBeforeCreateHook({});
        // Held outside the hook, so the second connection is still open while the first one
        // finishes opening.
        second = std::make_unique<SqliteConnection>(path);
        const Result<void> made = second->open([](SQLite::Database& db, bool isNew) {
            EXPECT_TRUE(isNew);
            db.exec("CREATE TABLE notes (title TEXT)");
            db.exec("INSERT INTO notes VALUES ('made first')");
            return Result<void>::success();
        });
        ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
    });
    SqliteConnection first(storePath());
    const Result<void> opened = first.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    ASSERT_TRUE(second && second->isOpen());
    // Reading the row through the first connection shows that it opened the existing file and did
    // not replace it.
    SQLite::Statement q(*first.database(), "SELECT title FROM notes");
    ASSERT_TRUE(q.executeStep());
    EXPECT_STREQ(q.getColumn(0).getText(), "made first");
    EXPECT_EQ(QFile::permissions(storePath()) & kGroupOrOthers, QFileDevice::Permissions{});
}

TEST_F(StoreOpenRaceTest, AFreshStoreIsNewAndForTheUserOnlyAndAFolderInThePathStillFails) {
    SqliteConnection c(storePath());
    std::optional<bool> sawNew;
    ASSERT_TRUE(c.open([&](SQLite::Database&, bool isNew) {
                     sawNew = isNew;
                     return Result<void>::success();
                 }).ok());
    // Comparing the optional checks both that the callback ran and that it was told the store is
    // new.
    EXPECT_EQ(sawNew, std::optional<bool>(true));
    EXPECT_EQ(QFile::permissions(storePath()) & kGroupOrOthers, QFileDevice::Permissions{});

    // Something that is not a file appearing at the path is no store to open.
    const QString taken = dir.path() + QStringLiteral("/taken/store.db");
    // mkpath() makes a folder named store.db, so the path is taken by something that can't be
    // opened as a database.
    SqliteConnection::setBeforeCreateHook([](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); });
    SqliteConnection blocked(taken);
    const Result<void> refused = blocked.open();
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(blocked.isOpen());
}

}  // namespace
