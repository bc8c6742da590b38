/*
 * Covers opening the note store: what a new file contains, what a reopen adds or leaves alone,
 * which file each run environment uses, and how a failed open recovers. The store opens lazily, on
 * the first myDB() or query, so hooks, listeners and files have to be in place before that call.
 * After close() the next access opens again, which the tests use to repeat the open on a changed
 * file.
 */
#include <QFileInfo>

#include "db/note_store_schema.h"
#include "foundation/app_storage_util.h"
#include "foundation/event_bus.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::test::StoreTest;

TEST_F(StoreTest, FirstOpenCreatesEveryTableIndexesAndVersion) {
    bool hookRan = false;
    // Set before the first access, since that access creates the file and runs the hook.
    db::DBManager::instance().setNewStoreHook([&] { hookRan = true; });
    ASSERT_NE(store().myDB(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
    QStringList expected;
    for (const auto& e : db::NoteStoreSchema::tableGroup()) {
        expected.append(e.first);
    }
    expected.sort();
    // The search index is a virtual table with tables of its own behind it; the left panel's
    // counters are two tables kept by triggers.
    QStringList tables = objects("table");
    // The prefix also removes note_search_index itself, so its presence is checked separately
    // below on a fresh list.
    tables.removeIf([](const QString& name) { return name.startsWith(QLatin1String("note_search_")); });
    // removeOne() returns true only if the name was there, so this both checks the counter table
    // and takes it out of the comparison.
    EXPECT_TRUE(tables.removeOne(QStringLiteral("note_count_keys")));
    EXPECT_TRUE(tables.removeOne(QStringLiteral("note_counts")));
    // Both lists are sorted by name, and any table too many or too few makes them differ.
    EXPECT_EQ(tables, expected);
    EXPECT_TRUE(objects("table").contains(QStringLiteral("note_search_index")));
    // The expected names come from the schema itself, so a table lost there would pass the
    // comparison; the fixed count catches it. Adding a table to the group means raising this
    // number.
    EXPECT_EQ(expected.size(), 21);
    const QStringList idx = objects("index");
    for (const char* name : {"idx_note_user_status_parent", "idx_note_unique_id", "idx_note_parent_id",
                             "idx_block_tag_unique_id", "idx_block_tag_name"}) {
        EXPECT_TRUE(idx.contains(QString::fromLatin1(name))) << name;
    }
    auto mode = store().select("PRAGMA journal_mode");
    EXPECT_EQ(mode->first().entries().first().second.toString(), "wal");
}

TEST_F(StoreTest, ReopenAtCurrentOrNewerVersionKeepsVersionAndOnlyAddsMissingTables) {
    // 60 stands for a file stamped by a newer program: its number must be neither lowered nor
    // taken as a reason to refuse the file.
    for (int version : {db::NoteStoreSchema::kVersion, 60}) {
        store().execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        store().execute("CREATE TABLE marker (x INTEGER)");
        store().execute("DROP TABLE TABLE_SEARCH_LIST");
        const QStringList noteColumns = columnsOf("TABLE_NOTE_LIST");
        bool hookRan = false;
        db::DBManager::instance().setNewStoreHook([&] { hookRan = true; });
        // Closing makes the next line reopen the file, and the checks below see the result of that
        // open.
        db::DBManager::instance().close();
        EXPECT_EQ(userVersion(), version);
        // The hook belongs to newly created files, so a reopen must not run it.
        EXPECT_FALSE(hookRan);
        EXPECT_TRUE(objects("table").contains("TABLE_SEARCH_LIST"))
            << "a missing table is created at " << version;
        EXPECT_TRUE(objects("table").contains("marker")) << "other tables stay";
        // The dropped table comes back while the existing note table keeps the same columns in the
        // same order.
        EXPECT_EQ(columnsOf("TABLE_NOTE_LIST"), noteColumns);
        // The next pass creates marker again with a plain CREATE TABLE, which would fail if it
        // were still there.
        store().execute("DROP TABLE marker");
    }
}

// A file stamped 52 that lacks tables (one of them indexed) used to fail every open.
TEST_F(StoreTest, VersionFiftyTwoFileMissingTablesOpensAndGetsThem) {
    seedFromFixture("db_v52_missing_tables.sql");
    auto& m = db::DBManager::instance();
    ASSERT_NE(m.myDB(), nullptr) << m.lastOpenError().toStdString();
    EXPECT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
    for (const char* table : {"TABLE_NOTE_FILE", "TABLE_NOTE_QUOTE", "noteDrafts"}) {
        EXPECT_TRUE(objects("table").contains(QString::fromLatin1(table))) << table;
    }
    // SQLite can't build an index on a table that does not exist, so the missing tables have to be
    // made before their indexes.
    for (const char* index : {"idx_note_file_unique_id", "idx_note_quote_unique_id", "idx_note_unique_id"}) {
        EXPECT_TRUE(objects("index").contains(QString::fromLatin1(index))) << index;
    }
    // A write to the recreated table shows that it is usable and not just listed.
    EXPECT_TRUE(m.execute("INSERT INTO TABLE_NOTE_FILE (unique_id, userId) VALUES ('n1', 'u1')").ok());
    const auto kept = m.select("SELECT unique_id FROM TABLE_NOTE_LIST");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 1) << "the notes already stored stay";
}

// No setter call: the file is the one of the run environment the store is given.
TEST_F(StoreTest, RunEnvironmentPicksTheFileAtFirstOpen) {
    // The dev and test environments share one file name.
    const struct {
        AppEnvironment environment;
        const char* file;
    } cases[] = {
        {AppEnvironment::release, "vorLen_MsgWs.db"},
        {AppEnvironment::pre, "vorLenMsgWsBeta.db"},
        {AppEnvironment::dev, "vorLenMsgWsTest.db"},
        {AppEnvironment::test, "vorLenMsgWsTest.db"},
    };
    for (const auto& c : cases) {
        Environment environment(c.environment);
        // A folder for each environment keeps the dev and test cases from opening the same file.
        const QString folder = home->path() + "/data-" + Environment::name(c.environment);
        db::DBManager store(folder, &environment);
        store.setNewStoreHook({});
        ASSERT_NE(store.myDB(), nullptr) << c.file;
        EXPECT_EQ(store.filePath(), QDir(folder).filePath(c.file));
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(c.file)));
        // Without a switch (which closes the store) the open file stays.
        environment.setCurrent(AppEnvironment::pre);
        // For the release case the path must still end in vorLen_MsgWs.db although the environment
        // now says pre: the file is chosen when the store opens.
        EXPECT_EQ(store.filePath(), QDir(folder).filePath(c.file));
    }
}

TEST_F(StoreTest, HomeUnsetFallsBackToPerUserFolder) {
    qunsetenv("HOME");
    const QString path = db::DBManager::getDBHomePath();
    EXPECT_TRUE(path.endsWith("/tavo/"));
    // An empty home joined with the suffix would give "/tavo/" at the root of the file system,
    // which the fallback has to avoid.
    EXPECT_NE(path, "/tavo/");
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(StoreTest, UnreadableFileFailsOpenAndNextAccessRetries) {
    QDir().mkpath(home->path() + "/tavo");
    {
        // The inner block closes the file, so its bytes are written out before the store tries to
        // open it.
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A database file starts with SQLite's own header text, so 4096 bytes of x are rejected as
        // not being a database.
        f.write(QByteArray(4096, 'x'));
    }
    auto& m = db::DBManager::instance();
    EXPECT_EQ(m.myDB(), nullptr);
    EXPECT_FALSE(m.lastOpenError().isEmpty());
    QFile::remove(storePath());
    // The failure is not remembered: once the bad file is gone, the next access creates a new
    // store at the current version.
    EXPECT_NE(m.myDB(), nullptr);
    EXPECT_EQ(userVersion(), db::NoteStoreSchema::kVersion);
}

TEST_F(StoreTest, UniqueConstraintsAndThemeTimeDefaults) {
    auto& m = store();
    EXPECT_TRUE(m.execute("INSERT INTO TABLE_TAG_LIST (name, userId) VALUES ('a', 'u1')").ok());
    EXPECT_FALSE(m.execute("INSERT INTO TABLE_TAG_LIST (name, userId) VALUES ('a', 'u1')").ok());
    EXPECT_TRUE(m.execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f')").ok());
    EXPECT_FALSE(m.execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f')").ok());
    EXPECT_TRUE(
        m.execute("INSERT INTO theme_block_relations (theme_id, block_unique_id) VALUES ('t', 'n')").ok());
    // The status differs from the first row, yet the insert is refused: the key is theme_id with
    // block_unique_id, and status is not part of it.
    EXPECT_FALSE(
        m.execute(
             "INSERT INTO theme_block_relations (theme_id, block_unique_id, status) VALUES ('t', 'n', 1)")
            .ok());
    EXPECT_TRUE(m.execute("INSERT INTO themes (theme_id, title) VALUES ('t', 'x')").ok());
    // typeof() tells an integer default from a date text, which toLongLong() alone would not show
    // clearly.
    auto rows = m.select("SELECT created_at, updated_at, typeof(created_at) AS k FROM themes");
    EXPECT_EQ(rows->first().value("k").toString(), "integer");
    // The five seconds allow for a slow run; a value in milliseconds would be about a thousand
    // times too large.
    EXPECT_NEAR(rows->first().value("created_at").toLongLong(), QDateTime::currentSecsSinceEpoch(), 5);
}

TEST_F(StoreTest, NewStoreClearsSafetyBoxKeysAndChangesReachTheBus) {
    AppStorageUtil::init();
    AppStorageUtil::put("safetyBoxPullAlignTimeStorageKey_u1", 5);
    AppStorageUtil::put("safetyBoxStatusStorageKey_u1", 1);
    AppStorageUtil::put("other", 2);
    auto& m = db::DBManager::instance();
    // Installed after the keys are stored and before the first open, because creating the file is
    // what clears them.
    m.setNewStoreHook(&db::DBManager::clearSafetyBoxKeys);
    m.useEventBus();
    QList<QVariant> events;
    const auto id = eventBus().on("dbDataChange", [&](const QVariant& v) { events.append(v); });
    ASSERT_NE(m.myDB(), nullptr);
    EXPECT_TRUE(AppStorageUtil::get("safetyBoxPullAlignTimeStorageKey_u1").isNull());
    EXPECT_TRUE(AppStorageUtil::get("safetyBoxStatusStorageKey_u1").isNull());
    // A key outside the safety box must survive the clearing.
    EXPECT_EQ(AppStorageUtil::get("other").toInt(), 2);
    m.execute("INSERT INTO TABLE_NOTE_LIST (unique_id) VALUES ('a')");
    // The subscription was made before the open, so exactly one event also means that creating the
    // tables announced nothing.
    ASSERT_EQ(events.size(), 1);
    const QVariantMap payload = events.first().toMap();
    EXPECT_EQ(payload.value("kind").toString(), "insert");
    EXPECT_EQ(payload.value("table").toString(), "TABLE_NOTE_LIST");
    // The handler refers to the local events list, so it must be gone from the shared bus before
    // the list is destroyed.
    eventBus().off("dbDataChange", id);
    AppStorageUtil::close();
}

// The program's own store follows the process's run environment without any setter call.
TEST_F(StoreTest, ProcessStoreOpensTheFileOfTheProcessRunEnvironment) {
    Environment& environment = Environment::instance();
    // The environment object is shared by the whole process, so its value is kept here and put
    // back at the end.
    const AppEnvironment before = environment.current();
    for (const auto& [env, file] : {std::pair{AppEnvironment::release, "vorLen_MsgWs.db"},
                                    std::pair{AppEnvironment::pre, "vorLenMsgWsBeta.db"}}) {
        environment.setCurrent(env);
        auto& m = db::DBManager::processStore();
        // An open store keeps its file when the environment changes; closing it lets the next
        // access choose the file again.
        m.close();
        ASSERT_NE(m.myDB(), nullptr);
        EXPECT_EQ(QFileInfo(m.filePath()).fileName(), QString::fromLatin1(file));
        m.close();
    }
    environment.setCurrent(before);
}
