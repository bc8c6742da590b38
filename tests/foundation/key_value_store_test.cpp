/*
 * Exercises the persistent key-value store in three ways: directly over a temporary file, through
 * the composed SPStorage keys, and through the process-wide AppStorageUtil. Changes are answered
 * from memory at once and reach the file later, through a delayed write, a flush or destruction.
 * Many tests therefore write, let the write land, and then open a second instance to see what was
 * really stored. Others damage the file or the key, hold the lock, or block the path, and check
 * that no change is lost and no token appears in clear text.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "foundation/app_storage_util.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"
#include "platform/file_lock.h"
#include "platform/secret_protector.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// Shared by the tests that search the raw file bytes and the log for it, so it has to be text that
// would not turn up there by chance.
const QString kToken = QStringLiteral("tok-8c41e0f2d9b7");

// The folder is new for each test, and the store file and its key file both live in it.
class KeyValueStoreTest : public ::testing::Test {
protected:
    [[nodiscard]] QString path() const { return _dir.filePath(QStringLiteral("store.json")); }
    // Every call builds a new instance over the same file and key. A second call after the first
    // store is gone plays a restart; a second call while it lives plays another window.
    [[nodiscard]] std::unique_ptr<KeyValueStore> openStore() const {
        auto store = std::make_unique<KeyValueStore>(
            path(), SecretProtector::create(_dir.filePath(QStringLiteral("store.key"))));
        store->open();
        return store;
    }
    // A file that cannot be opened reads as empty bytes, which the JSON checks then see as an
    // object without keys.
    [[nodiscard]] QByteArray fileBytes() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not
    // the test that called it.
    void writeFile(const QByteArray& bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir _dir;
};

TEST_F(KeyValueStoreTest, MissingKeyAndNullBothGiveTheDefault) {
    auto store = openStore();
    EXPECT_EQ(store->get("absent", 5).toInt(), 5);
    // A stored null must read like a missing key, so the caller's default 5 wins until a real
    // value replaces it.
    store->put("n", QJsonValue::Null);
    EXPECT_EQ(store->get("n", 5).toInt(), 5);
    store->put("n", 7);
    EXPECT_EQ(store->get("n", 5).toInt(), 7);
    EXPECT_EQ(store->getString("absent", "d"), QStringLiteral("d"));
}

TEST_F(KeyValueStoreTest, ValuesOfEveryKindSurviveARestart) {
    {
        auto store = openStore();
        store->put("text", "文本");
        store->put("int", 42);
        store->put("real", 251.5);
        store->put("flag", false);
        store->put("list", QJsonArray{1, "a"});
        store->put("map", QJsonObject{{"k", "v"}});
        store->put("gone", 1);
        store->remove("gone");
    }  // destruction writes
    // The first store is already destroyed, so these values can come only from the file.
    auto store = openStore();
    EXPECT_EQ(store->get("text").toString(), QStringLiteral("文本"));
    EXPECT_EQ(store->get("int").toInt(), 42);
    EXPECT_DOUBLE_EQ(store->get("real").toDouble(), 251.5);
    // The default is true on purpose: a lost or ignored false would show up as true.
    EXPECT_EQ(store->get("flag", true).toBool(), false);
    EXPECT_EQ(store->get("list").toArray(), (QJsonArray{1, "a"}));
    EXPECT_EQ(store->get("map").toObject().value("k").toString(), QStringLiteral("v"));
    EXPECT_FALSE(store->contains("gone"));
}

TEST_F(KeyValueStoreTest, ChangesReachTheFileShortlyWithoutAnExplicitFlush) {
    auto store = openStore();
    store->setWriteDelayMs(10);
    store->put("a", 1);
    store->put("b", 2);  // written together with "a"
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasPendingChanges(); }, 15000));
    const QJsonObject onDisk = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(onDisk.value("a").toInt(), 1);
    EXPECT_EQ(onDisk.value("b").toInt(), 2);
}

TEST_F(KeyValueStoreTest, WritesWaitingForAnotherWindowsLockLandInTheOrderOfTheChanges) {
    auto store = openStore();
    store->setWriteDelayMs(0);
    // The store guards its file with a lock of this name, so holding it here blocks the writes as
    // another window would.
    FileLock otherWindow(path() + QStringLiteral(".lock"));
    ASSERT_TRUE(otherWindow.tryLock());
    // Each turn hands one write to the write thread, which waits for the lock meanwhile.
    for (int k = 1; k <= 6; ++k) {
        // The counter dates each write. "gone" appears with 2 and disappears with 4, so an older
        // write landing last would show as a smaller number or as "gone" being back.
        store->put("generation", k);
        if (k == 2) {
            store->put("gone", true);
        }
        if (k == 4) {
            store->remove("gone");
        }
        // Even with a delay of 0 the write starts from the event loop. Without this call the six
        // changes could merge into one write, leaving no order to test.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(store->hasPendingChanges()) << "nothing is in the file while the lock is held";
    // Reads do not wait for the file: memory already holds the last value.
    EXPECT_EQ(store->get("generation").toInt(), 6);
    otherWindow.unlock();
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasPendingChanges(); }));
    const QJsonObject onDisk = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(onDisk.value("generation").toInt(), 6) << "an earlier write landed last";
    EXPECT_FALSE(onDisk.contains("gone"));
}

TEST_F(KeyValueStoreTest, AWriteThatFailsStaysPendingAndLandsOnceTheFileCanBeWritten) {
    auto store = openStore();
    store->put("first", 1);
    // The file has to exist before it can be moved aside below.
    ASSERT_TRUE(store->flush());
    // A folder in the file's place: every write fails until the file is back.
    const QString aside = path() + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(path(), aside));
    ASSERT_TRUE(QDir().mkpath(path()));
    store->setWriteDelayMs(0);
    store->put("second", 2);
    QCoreApplication::processEvents();  // written on the write thread, and fails there
    store->put("third", 3);
    // Both "second", whose write has failed already, and "third" must still be pending after this
    // failure.
    EXPECT_FALSE(store->flush());
    EXPECT_TRUE(store->hasPendingChanges());
    // The folder must go first, because QFile::rename does not replace an existing target.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(QFile::rename(aside, path()));
    // Nothing is put or flushed after the repair, so the store has to try again by itself.
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasPendingChanges(); }));
    const QJsonObject onDisk = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(onDisk.value("first").toInt(), 1);
    EXPECT_EQ(onDisk.value("second").toInt(), 2);
    EXPECT_EQ(onDisk.value("third").toInt(), 3);
}

TEST_F(KeyValueStoreTest, TwoInstancesOverOneFileKeepEachOthersKeys) {
    auto first = openStore();
    // Opened before the first store has written anything, so neither instance knows the other's
    // keys from its opening read.
    auto second = openStore();
    first->put("fromFirst", 1);
    first->put("shared", "first");
    second->put("fromSecond", 2);
    first->put("removedBySecond", 1);
    ASSERT_TRUE(first->flush());
    second->remove("removedBySecond");  // second never saw it, but removes it on purpose
    ASSERT_TRUE(second->flush());
    // The first store still put "removedBySecond" itself earlier. This flush must not bring it
    // back, so a write applies the store's own new changes to the file's content instead of
    // copying its whole memory over it.
    first->put("later", 3);
    ASSERT_TRUE(first->flush());

    auto reopened = openStore();
    EXPECT_EQ(reopened->get("fromFirst").toInt(), 1);
    EXPECT_EQ(reopened->get("fromSecond").toInt(), 2);
    EXPECT_EQ(reopened->get("later").toInt(), 3);
    EXPECT_EQ(reopened->get("shared").toString(), QStringLiteral("first"));
    EXPECT_FALSE(reopened->contains("removedBySecond"));
}

TEST_F(KeyValueStoreTest, TokenIsNeverInTheFileInTheClear) {
    // Here the token sits inside a JSON text stored with a plain put, so the store must protect it
    // without being told through putSecret.
    const QString user =
        QJsonDocument(QJsonObject{{"user_id", "u1"}, {"token", kToken}}).toJson(QJsonDocument::Compact);
    {
        auto store = openStore();
        store->put("authToken", kToken);
        store->put("user", user);
        store->putSecret("safetyPassword", "pw-12345");
        ASSERT_TRUE(store->flush());
    }
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains(kToken.toUtf8()));
    EXPECT_FALSE(bytes.contains("pw-12345"));
    // Key names stay readable. Finding one also shows that the bytes were really read, which gives
    // the two absence checks above their meaning.
    EXPECT_TRUE(bytes.contains("authToken"));
    // Masking with the group and other read bits must leave nothing.
    EXPECT_EQ(QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A new instance has to recover the values using the key file alone, as nothing is left in
    // memory.
    auto store = openStore();
    EXPECT_EQ(store->getString("authToken"), kToken);
    EXPECT_EQ(store->getString("user"), user);
    EXPECT_EQ(store->getString("safetyPassword"), QStringLiteral("pw-12345"));
}

TEST_F(KeyValueStoreTest, SecretThatCannotBeProtectedIsNotWritten) {
    // A null protector means there is no way to protect a secret.
    KeyValueStore store(path(), nullptr);
    store.open();
    // Capture starts before the put so that a message about the unprotected token would be seen.
    LogCapture log;
    store.put("authToken", kToken);
    store.put("plain", 1);
    // The flush counts as a success although the token was left out, unlike the AppStorageUtil
    // case further down where the key path is blocked.
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(fileBytes().contains(kToken.toUtf8()));
    EXPECT_FALSE(log.joined().contains(kToken));
    EXPECT_EQ(store.getString("authToken"), kToken);  // still answered from memory
}

TEST_F(KeyValueStoreTest, DamagedFileOpensEmptyAndIsKeptAside) {
    // The three inputs are JSON cut off in the middle, valid JSON that is not an object, and bytes
    // that are not UTF-8.
    for (const QByteArray& damaged :
         {QByteArray("{\"user\": \"abc\", \"win"), QByteArray("[1,2]"), QByteArray("\xff\xfe garbage")}) {
        writeFile(damaged);
        LogCapture log;
        auto store = openStore();
        EXPECT_TRUE(store->keys().isEmpty());
        EXPECT_EQ(log.count(LogLevel::Error), 1);
        QFile bad(path() + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        // Each turn damages the same path again, so the copy kept aside must be the latest one,
        // not that of an earlier turn.
        EXPECT_EQ(bad.readAll(), damaged);
        store->put("fresh", 1);
        ASSERT_TRUE(store->flush());
        EXPECT_EQ(openStore()->get("fresh").toInt(), 1);
    }
}

TEST_F(KeyValueStoreTest, ProtectedValueThatCannotBeOpenedReadsAsAbsent) {
    {
        auto store = openStore();
        store->put("authToken", kToken);
        store->put("plain", "p");
    }
    // Removed after the store has closed, so the next instance meets a value protected with a key
    // that no longer exists.
    QFile::remove(_dir.filePath(QStringLiteral("store.key")));  // the key is lost
    auto store = openStore();
    // The unreadable token gives the default while the plain value beside it is unaffected.
    EXPECT_EQ(store->getString("authToken", "none"), QStringLiteral("none"));
    EXPECT_EQ(store->getString("plain"), QStringLiteral("p"));
}

TEST_F(KeyValueStoreTest, RemoveLikeIsACaseSensitiveSubstringMatch) {
    auto store = openStore();
    for (const char* key : {"abc", "xabcx", "abc1", "ABC", "other"}) {
        store->put(key, 1);
    }
    // Removes "abc", "xabcx" and "abc1"; "ABC" differs in case and "other" has no match, which
    // leaves 2.
    store->removeLike("abc");
    EXPECT_EQ(store->keys().size(), 2);
    EXPECT_TRUE(store->contains("ABC"));
    EXPECT_TRUE(store->contains("other"));
    // The empty text is a substring of every key, so this clears the store.
    store->removeLike("");
    EXPECT_TRUE(store->keys().isEmpty());
    ASSERT_TRUE(store->flush());
    EXPECT_TRUE(openStore()->keys().isEmpty());
}

// The stored key is the base name followed directly by the variable key, 42 giving "..._way42".
// Without a variable key the word "null" is appended instead.
TEST_F(KeyValueStoreTest, SPStorageComposesKeysWithTheirVariableKey) {
    auto store = openStore();
    sp_storage::put(*store, SPStorage::recordThemeSortWay, "asc", 42);
    EXPECT_TRUE(store->contains("theme_record_list_sort_way42"));
    sp_storage::put(*store, SPStorage::recordThemeSortWay, "desc");
    EXPECT_TRUE(store->contains("theme_record_list_sort_waynull"));
    // obtain without a variable key reads the bare name, so it does not see "desc", which put
    // stored under the name ending in "null".
    EXPECT_TRUE(sp_storage::obtain(*store, SPStorage::recordThemeSortWay).isNull());
    store->put("theme_record_list_sort_way", "bare");
    EXPECT_EQ(sp_storage::obtain(*store, SPStorage::recordThemeSortWay).toString(), QStringLiteral("bare"));
    EXPECT_EQ(sp_storage::get(*store, SPStorage::recordThemeSortWay, "x", 42).toString(),
              QStringLiteral("asc"));
    EXPECT_EQ(sp_storage::get(*store, SPStorage::bookRecordSortWay, "x").toString(), QStringLiteral("x"));
    EXPECT_EQ(sp_storage::composedKey(SPStorage::aIDeepThinking),
              QStringLiteral("aIAssistantDeepThinkingnull"));
    EXPECT_EQ(sp_storage::composedKey(SPStorage::aIScopeWholeNote, "u1"),
              QStringLiteral("ai_assistant_scope_whole_noteu1"));
}

/// The store as the program opens it: AppStorageUtil over the data folder of a fresh home.
class AppStorageTest : public ::testing::Test {
protected:
    // The store is shared by the whole process, so it must be closed here, before the fixture's
    // members and with them the home folder are destroyed.
    void TearDown() override { AppStorageUtil::close(); }
    [[nodiscard]] QString storePath() const { return _home.filePath("tavo/app_storage.json"); }
    [[nodiscard]] QString keyPath() const { return _home.filePath("tavo/.app_storage.key"); }
    [[nodiscard]] QJsonObject onDisk() const {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    // The mode is set after writing because one case needs a key file that others can read.
    static void write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        file.setPermissions(mode);
    }

    test::TempHome _home;
};

TEST_F(AppStorageTest, AFileDamagedWhileOpenIsReplacedByTheWholeDocument) {
    ASSERT_TRUE(AppStorageUtil::init());
    AppStorageUtil::put("windowLeft", 12.5);
    AppStorageUtil::put("userPhone", "13900000000");
    AppStorageUtil::put("authToken", kToken);
    // Everything is on disk before the damage, so none of these three values is still a pending
    // change.
    ASSERT_TRUE(AppStorageUtil::store().flush());

    // Another program (or a crash of one) leaves the file damaged while this window runs.
    const QByteArray damaged("{\"windowLeft\": 12.5, \"us");
    write(storePath(), damaged, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AppStorageUtil::put("textScale", 1.25);
    // Only "textScale" is new, but the damaged content cannot be merged with. The write must put
    // back the older values from memory too.
    EXPECT_TRUE(AppStorageUtil::store().flush());

    const QJsonObject stored = onDisk();
    EXPECT_DOUBLE_EQ(stored.value("windowLeft").toDouble(), 12.5);
    EXPECT_EQ(stored.value("userPhone").toString(), "13900000000");
    EXPECT_DOUBLE_EQ(stored.value("textScale").toDouble(), 1.25);
    EXPECT_TRUE(stored.contains("authToken"));
    QFile bad(storePath() + ".bad");
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), damaged);

    AppStorageUtil::close();
    ASSERT_TRUE(AppStorageUtil::init());
    // Read after a reopen, which shows that the rewritten token can still be opened with the
    // stored key.
    EXPECT_EQ(AppStorageUtil::get("authToken").toString(), kToken);
    EXPECT_EQ(AppStorageUtil::get("userPhone").toString(), "13900000000");
}

TEST_F(AppStorageTest, ADamagedKeyFileIsReplacedSoTheTokenSurvivesARestart) {
    const QFileDevice::Permissions privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct Case {
        const char* name;
        QByteArray key;
        QFileDevice::Permissions mode;
    } cases[] = {
        {"too short", QByteArray(16, 'k'), privateMode},
        {"too long", QByteArray(64, 'k'), privateMode},
        {"readable by others", QByteArray(32, 'k'),
         privateMode | QFileDevice::ReadOther | QFileDevice::ReadGroup},
    };
    // The first two keys have 16 and 64 bytes where 32 are expected; the third has the right
    // length but too wide a mode. All three must be treated as unusable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is planted before init runs, so its folder has to be there first.
        QDir().mkpath(QFileInfo(keyPath()).absolutePath());
        // Otherwise the store would open with a token protected under the previous turn's key.
        QFile::remove(storePath());
        write(keyPath(), c.key, c.mode);
        LogCapture log;
        ASSERT_TRUE(AppStorageUtil::init());
        AppStorageUtil::put("authToken", kToken);
        EXPECT_TRUE(AppStorageUtil::store().flush());
        // A second change and flush makes sure the new key is kept: the replacement must be logged
        // once over both writes, not once per write.
        AppStorageUtil::put("userId", "u1");
        EXPECT_TRUE(AppStorageUtil::store().flush());
        AppStorageUtil::close();
        int replaced = 0;
        for (const auto& line : log.lines()) {
            replaced += line.text.contains("secret key was unusable and is replaced") ? 1 : 0;
        }
        EXPECT_EQ(replaced, 1);
        EXPECT_EQ(QFileInfo(keyPath()).size(), 32);
        EXPECT_EQ(QFile::permissions(keyPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());

        // Reopening shows that the new key was saved, not merely held in memory.
        ASSERT_TRUE(AppStorageUtil::init());
        EXPECT_EQ(AppStorageUtil::get("authToken").toString(), kToken);
        AppStorageUtil::close();
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(kToken.toUtf8()));
    }
}

TEST_F(AppStorageTest, AWriteThatCannotProtectTheTokenIsNotASuccess) {
    // A key path that can never hold a key file.
    ASSERT_TRUE(QDir().mkpath(keyPath() + "/blocked"));
    ASSERT_TRUE(AppStorageUtil::init());
    AppStorageUtil::put("authToken", kToken);
    AppStorageUtil::put("userId", "u1");
    // The write is partial: "userId" reaches the file, the token does not, so the flush reports
    // failure and the change stays pending.
    EXPECT_FALSE(AppStorageUtil::store().flush());
    EXPECT_TRUE(AppStorageUtil::store().hasPendingChanges());
    // The running program can still use the token from memory.
    EXPECT_EQ(AppStorageUtil::get("authToken").toString(), kToken);
    const QJsonObject stored = onDisk();
    EXPECT_EQ(stored.value("userId").toString(), "u1");
    EXPECT_FALSE(stored.contains("authToken"));
}

TEST(AppStorageUtilTest, InitOpensTheStoreOfTheCurrentDataFolder) {
    {
        test::TempHome home;
        ASSERT_TRUE(AppStorageUtil::init());
        AppStorageUtil::put("windowLeft", 12.5);
        AppStorageUtil::put("authToken", kToken);
        AppStorageUtil::close();
        QFile file(home.filePath("tavo/app_storage.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(kToken.toUtf8()));
        // Opened again under the same home, so both values have to come from its file.
        ASSERT_TRUE(AppStorageUtil::init());
        EXPECT_DOUBLE_EQ(AppStorageUtil::get("windowLeft", 0.0).toDouble(), 12.5);
        EXPECT_EQ(AppStorageUtil::get("authToken").toString(), kToken);
        // Closed before the inner home goes out of scope, so the store does not outlive its
        // folder.
        AppStorageUtil::close();
    }
    test::TempHome other;
    ASSERT_TRUE(AppStorageUtil::init());
    // The second home has an empty store, so the default shows. A 12.5 here would mean that init
    // had kept the earlier path or its values.
    EXPECT_EQ(AppStorageUtil::get("windowLeft", 0.0).toDouble(), 0.0);
    AppStorageUtil::close();
}

}  // namespace
