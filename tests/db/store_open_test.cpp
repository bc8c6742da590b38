#include <QFileInfo>

#include "db/note_store_schema.h"
#include "foundation/app_storage_util.h"
#include "foundation/event_bus.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::test::StoreTest;

TEST_F(StoreTest, FirstOpenCreatesEveryTableIndexesAndVersion) {
    bool hookRan = false;
    db::DBManager::instance().setNewStoreHook([&] { hookRan = true; });
    ASSERT_NE(store().myDB(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(userVersion(), 52);
    QStringList expected;
    for (const auto& e : db::NoteStoreSchema::tableGroup()) {
        expected.append(e.first);
    }
    expected.sort();
    EXPECT_EQ(objects("table"), expected);
    EXPECT_EQ(expected.size(), 21);
    const QStringList idx = objects("index");
    for (const char* name : {"idx_note_user_status_parent", "idx_note_unique_id", "idx_note_parent_id",
                             "idx_block_tag_unique_id", "idx_block_tag_name"}) {
        EXPECT_TRUE(idx.contains(QString::fromLatin1(name))) << name;
    }
    auto mode = store().select("PRAGMA journal_mode");
    EXPECT_EQ(mode->first().entries().first().second.toString(), "wal");
}

TEST_F(StoreTest, ReopenAtCurrentOrNewerVersionChangesNothing) {
    for (int version : {52, 60}) {
        store().execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        store().execute("CREATE TABLE marker (x INTEGER)");
        store().execute("DROP TABLE TABLE_SEARCH_LIST");
        bool hookRan = false;
        db::DBManager::instance().setNewStoreHook([&] { hookRan = true; });
        db::DBManager::instance().close();
        db::DBManager::instance().setEnvironment("test");
        EXPECT_EQ(userVersion(), version);
        EXPECT_FALSE(hookRan);
        EXPECT_FALSE(objects("table").contains("TABLE_SEARCH_LIST")) << "no table is created at " << version;
        store().execute("DROP TABLE marker");
        store().execute(db::NoteStoreSchema::createStatement("TABLE_SEARCH_LIST"));
    }
}

TEST_F(StoreTest, EnvironmentPicksFileAndFirstOpenWins) {
    EXPECT_EQ(db::DBManager::fileNameForEnvironment("release"), "vorLen_MsgWs.db");
    EXPECT_EQ(db::DBManager::fileNameForEnvironment("pre"), "vorLenMsgWsBeta.db");
    EXPECT_EQ(db::DBManager::fileNameForEnvironment("dev"), "vorLenMsgWsTest.db");
    auto& m = db::DBManager::instance();
    m.close();
    m.setEnvironment("release");
    ASSERT_NE(m.myDB(), nullptr);
    m.setEnvironment("pre");
    EXPECT_TRUE(m.filePath().endsWith("/tavo/vorLen_MsgWs.db"));
}

TEST_F(StoreTest, HomeUnsetFallsBackToPerUserFolder) {
    qunsetenv("HOME");
    const QString path = db::DBManager::getDBHomePath();
    EXPECT_TRUE(path.endsWith("/tavo/"));
    EXPECT_NE(path, "/tavo/");
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(StoreTest, UnreadableFileFailsOpenAndNextAccessRetries) {
    QDir().mkpath(home->path() + "/tavo");
    {
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto& m = db::DBManager::instance();
    EXPECT_EQ(m.myDB(), nullptr);
    EXPECT_FALSE(m.lastOpenError().isEmpty());
    QFile::remove(storePath());
    EXPECT_NE(m.myDB(), nullptr);
    EXPECT_EQ(userVersion(), 52);
}

TEST_F(StoreTest, UniqueConstraintsAndThemeTimeDefaults) {
    auto& m = store();
    EXPECT_TRUE(m.execute("INSERT INTO TABLE_TAG_LIST (name, userId) VALUES ('a', 'u1')").ok);
    EXPECT_FALSE(m.execute("INSERT INTO TABLE_TAG_LIST (name, userId) VALUES ('a', 'u1')").ok);
    EXPECT_TRUE(m.execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f')").ok);
    EXPECT_FALSE(m.execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId) VALUES ('u1', 'f')").ok);
    EXPECT_TRUE(
        m.execute("INSERT INTO theme_block_relations (theme_id, block_unique_id) VALUES ('t', 'n')").ok);
    EXPECT_FALSE(
        m.execute(
             "INSERT INTO theme_block_relations (theme_id, block_unique_id, status) VALUES ('t', 'n', 1)")
            .ok);
    EXPECT_TRUE(m.execute("INSERT INTO themes (theme_id, title) VALUES ('t', 'x')").ok);
    auto rows = m.select("SELECT created_at, updated_at, typeof(created_at) AS k FROM themes");
    EXPECT_EQ(rows->first().value("k").toString(), "integer");
    EXPECT_NEAR(rows->first().value("created_at").toLongLong(), QDateTime::currentSecsSinceEpoch(), 5);
}

TEST_F(StoreTest, NewStoreClearsSafetyBoxKeysAndChangesReachTheBus) {
    AppStorageUtil::init();
    AppStorageUtil::put("safetyBoxPullAlignTimeStorageKey_u1", 5);
    AppStorageUtil::put("safetyBoxStatusStorageKey_u1", 1);
    AppStorageUtil::put("other", 2);
    auto& m = db::DBManager::instance();
    m.setNewStoreHook(&db::DBManager::clearSafetyBoxKeys);
    m.useEventBus();
    QList<QVariant> events;
    const auto id = eventBus().on("dbDataChange", [&](const QVariant& v) { events.append(v); });
    ASSERT_NE(m.myDB(), nullptr);
    EXPECT_TRUE(AppStorageUtil::get("safetyBoxPullAlignTimeStorageKey_u1").isNull());
    EXPECT_TRUE(AppStorageUtil::get("safetyBoxStatusStorageKey_u1").isNull());
    EXPECT_EQ(AppStorageUtil::get("other").toInt(), 2);
    m.execute("INSERT INTO TABLE_NOTE_LIST (unique_id) VALUES ('a')");
    ASSERT_EQ(events.size(), 1);
    const QVariantMap payload = events.first().toMap();
    EXPECT_EQ(payload.value("kind").toString(), "insert");
    EXPECT_EQ(payload.value("table").toString(), "TABLE_NOTE_LIST");
    eventBus().off("dbDataChange", id);
    AppStorageUtil::close();
}
