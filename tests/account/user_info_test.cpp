/*
 * Checks how a user record is read from JSON, written back, and kept in a key-value store by
 * UserInfoManager. The fixture works on a real file in a temporary directory, and reopen()
 * imitates a restart: it flushes, drops the manager and the store, and builds both again from the
 * same paths. What a test reads after reopen() has therefore come from disk. Token, salt and vault
 * password are stored in entries of their own, apart from the readable "user" record, and several
 * tests check both places.
 */
#include "account/user_info.h"
#include "account/user_info_manager.h"
#include "db/db_current_user.h"
#include "foundation/key_value_store.h"
#include "foundation/user_session.h"
#include "models/catch_user_info.h"
#include "models/current_user_provider.h"
#include "platform/secret_protector.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A record that fails to parse is reported as a test failure and replaced by an empty UserInfo, so
// value() is not called on an error result.
UserInfo user(const char* text) {
    auto r = UserInfo::fromJson(obj(text));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : UserInfo{};
}

class UserStoreTest : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }

    // On the first call, from SetUp, there is no store yet and nothing to flush. Later calls flush
    // first, because the new store sees only what has reached the file.
    void reopen() {
        if (_store) {
            _store->flush();
        }
        // The manager holds a raw pointer to the store, so it goes before the store is replaced.
        // The key path stays the same each time, which lets the new store read secrets written by
        // the old one.
        _manager.reset();
        _store = std::make_unique<KeyValueStore>(path(), SecretProtector::create(_dir.filePath("key")));
        _store->open();
        _manager = std::make_unique<UserInfoManager>(_store.get());
    }
    [[nodiscard]] QString path() const { return _dir.filePath("kv.json"); }
    // Flushes first, so that the text includes the latest puts. A file that can't be opened gives
    // an empty array.
    [[nodiscard]] QByteArray fileText() {
        _store->flush();
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the manager, then the store it points to, then the
    // directory that holds the files.
    QTemporaryDir _dir;
    std::unique_ptr<KeyValueStore> _store;
    std::unique_ptr<UserInfoManager> _manager;
};

}  // namespace

TEST(UserInfo, ReadingRules) {
    // The record offers competing values: "id" 7 wins over "user_id_number" 9, and "unique_id" b
    // wins over "user_id" a. The text "null" and a blank name count as absent, while a false flag
    // is a real value and is kept.
    const UserInfo u = user(R"({"id":7,"user_id_number":9,"token":12345,"user_id":"a","unique_id":"b",
        "is_show_portrait":false,"avatar":"null","username":" ","settings":{"k":"v"}})");
    EXPECT_EQ(u.userIdNumber(), 7);
    EXPECT_EQ(u.token(), QStringLiteral("12345"));  // any JSON type is read as text
    EXPECT_EQ(u.userId(), QStringLiteral("b"));
    const QJsonObject out = u.toJson();
    EXPECT_EQ(out.value("is_show_portrait"), QJsonValue(false));
    EXPECT_FALSE(out.contains("avatar"));
    EXPECT_FALSE(out.contains("username"));
    EXPECT_EQ(out.value("user_id"), QJsonValue("b"));
    EXPECT_EQ(out.value("unique_id"), QJsonValue("b"));
    EXPECT_TRUE(out.contains("last_update_time"));
    // value() gives Undefined for a missing key, and isNull() is false for that, so this key is
    // written with an explicit null.
    EXPECT_TRUE(out.value("last_update_time").isNull());
    // The count catches a lost or additional key that the checks above do not name.
    EXPECT_EQ(out.keys().size(), 8);

    // A null "id" does not hide the second key: 9 is used, and it is written back under
    // "user_id_number" alone.
    const UserInfo fallback = user(R"({"id":null,"user_id_number":9})");
    EXPECT_EQ(fallback.userIdNumber(), 9);
    EXPECT_EQ(fallback.toJson().value("user_id_number"), QJsonValue(9));
    EXPECT_FALSE(fallback.toJson().contains("id"));
}

TEST(UserInfo, TypeMismatchFailsTheRead) {
    // Each record has one value of the wrong type: a number for text, text for a number, a number
    // for a flag, an array for an object. One such value fails the whole read, unlike the token,
    // which accepts a number.
    for (const char* bad :
         {R"({"user_id":5})", R"({"id":"7"})", R"({"is_show_portrait":1})", R"({"settings":[]})"}) {
        EXPECT_FALSE(UserInfo::fromJson(obj(bad)).ok()) << bad;
    }
}

TEST(CatchUserInfo, WritesAllSixKeys) {
    CatchUserInfo c;
    c.userId = "u1";
    c.blckLastUpdataTime = "100";
    const QJsonObject m = c.toMap();
    EXPECT_EQ(m.size(), 6);
    EXPECT_EQ(m.value("userId"), QJsonValue("u1"));
    EXPECT_TRUE(m.value("recycleBlockUpdateTime").isNull());
    EXPECT_TRUE(m.contains("safetyBoxBlockUpdateTime"));
    // Only two keys are given; a field whose key is missing becomes an empty optional, not zero.
    const CatchUserInfo back =
        CatchUserInfo::fromMap(QJsonObject{{"userId", "u1"}, {"archiveBlockUpdateTime", 5}});
    EXPECT_EQ(back.archiveBlockUpdateTime, 5);
    EXPECT_FALSE(back.tagLastUpdataTime.has_value());
}

TEST_F(UserStoreTest, RoundTripKeepsSecretsOutOfThePlainFile) {
    _manager->saveUserInfo(user(R"({"id":3,"token":"tok-SECRET","user_id":"u3","namespace":"ns",
        "salt":"salt-SECRET","vault_password":"vault-SECRET","username":"Ann"})"));
    // An empty result would pass the three checks for absent secrets, so the later check for "Ann"
    // also proves that the file was read.
    const QByteArray file = fileText();
    for (const char* secret : {"tok-SECRET", "salt-SECRET", "vault-SECRET"}) {
        EXPECT_FALSE(file.contains(secret)) << secret;
    }
    EXPECT_TRUE(file.contains("Ann"));  // the rest stays readable in "user"
    // Reading through the store gives the plain secret back, though the file does not contain it
    // as text.
    EXPECT_EQ(_store->getString(UserInfoManager::secretEntry("token")), "tok-SECRET");

    reopen();
    ASSERT_TRUE(_manager->getUserInfo().has_value());
    EXPECT_EQ(_manager->getToken(), "tok-SECRET");
    EXPECT_EQ(_manager->getUserInfo()->salt(), QStringLiteral("salt-SECRET"));
    EXPECT_EQ(_manager->getUserInfo()->vaultPassword(), QStringLiteral("vault-SECRET"));
    EXPECT_EQ(_manager->getId(), 3);
    EXPECT_EQ(_manager->getUserId(), "u3");
    EXPECT_EQ(_manager->getNameSpace(), "ns");
    EXPECT_EQ(_manager->getUserName(), "Ann");
}

TEST_F(UserStoreTest, TokenlessSaveKeepsTheOldToken) {
    _manager->saveUserInfo(user(R"({"user_id":"u"})"));
    EXPECT_EQ(_manager->getToken(), "");
    EXPECT_FALSE(_store->contains(UserInfoManager::secretEntry("token")));

    _manager->saveUserInfo(user(R"({"user_id":"u","token":"t1"})"));
    // An empty token means "no new token": t1 stays, while the other fields of the same record are
    // still replaced.
    _manager->saveUserInfo(user(R"({"user_id":"u","token":"","username":"new"})"));
    EXPECT_EQ(_manager->getToken(), "t1");
    EXPECT_EQ(_manager->getUserName(), "new");
    reopen();
    EXPECT_EQ(_manager->getToken(), "t1");
}

TEST_F(UserStoreTest, UniqueIdSurvivesSaveAndLoad) {
    _manager->saveUserInfo(user(R"({"user_id":"old","unique_id":"uniq","token":"t"})"));
    reopen();
    EXPECT_EQ(_manager->getUserId(), "uniq");
}

TEST_F(UserStoreTest, LegacyRecordIsMigratedAtLoad) {
    // Imitates the older layout, with secrets inside "user" and a second copy of the token under
    // "authToken". The entries bypass the manager, so the one built by reopen() is the first to
    // meet them.
    _store->put("user", R"({"user_id":"u","token":"legacy-TOKEN","salt":"legacy-SALT","username":"L"})");
    _store->put("authToken", "legacy-TOKEN");
    reopen();
    EXPECT_EQ(_manager->getToken(), "legacy-TOKEN");
    EXPECT_EQ(_store->getString(UserInfoManager::secretEntry("salt")), "legacy-SALT");
    const QJsonObject plain = QJsonDocument::fromJson(_store->getString("user").toUtf8()).object();
    EXPECT_FALSE(plain.contains("token"));
    EXPECT_FALSE(plain.contains("salt"));
    EXPECT_EQ(plain.value("username"), QJsonValue("L"));
    EXPECT_FALSE(_store->contains("authToken"));
    // The second load starts from the already converted entries, so it shows that the migration
    // itself was saved.
    reopen();
    EXPECT_EQ(_manager->getToken(), "legacy-TOKEN");
    EXPECT_EQ(_manager->getUserInfo()->salt(), QStringLiteral("legacy-SALT"));
}

TEST_F(UserStoreTest, ClearRemovesEverything) {
    _manager->saveUserInfo(user(R"({"id":1,"user_id":"u","token":"t","salt":"s","vault_password":"v"})"));
    // Written by hand, so that clear() also has the older token entry to remove.
    _store->put("authToken", "t");
    _manager->clear();
    EXPECT_FALSE(_manager->getUserInfo().has_value());
    for (const QString key :
         {QString("user"), QString("authToken"), UserInfoManager::secretEntry("token"),
          UserInfoManager::secretEntry("salt"), UserInfoManager::secretEntry("vault_password")}) {
        EXPECT_FALSE(_store->contains(key)) << key.toStdString();
    }
    // With no user the getters return zero or empty text, so callers need no check of their own.
    EXPECT_EQ(_manager->getId(), 0);
    EXPECT_EQ(_manager->getUserId(), "");
    EXPECT_EQ(_manager->getToken(), "");
    EXPECT_EQ(_manager->getNameSpace(), "");
    reopen();
    EXPECT_FALSE(_manager->getUserInfo().has_value());
}

TEST_F(UserStoreTest, DamagedStoredRecordGivesNoUser) {
    // Valid JSON with a number where text is required; the second record below is not JSON at all.
    // Both must load as "no user".
    _store->put("user", R"({"user_id":42})");
    reopen();
    EXPECT_FALSE(_manager->getUserInfo().has_value());
    _store->put("user", "not json");
    reopen();
    EXPECT_FALSE(_manager->getUserInfo().has_value());
}

TEST_F(UserStoreTest, InstalledAsTheCurrentUserOfModelsAndStore) {
    _manager->saveUserInfo(user(R"({"id":11,"user_id":"u11","namespace":"n11","token":"t"})"));
    _store->put("userId", "u11");
    // Only a raw pointer is handed over; the fixture still owns the manager.
    UserInfoManager::setInstance(_manager.get());
    EXPECT_EQ(CurrentUserProvider::currentUserId(), "u11");
    EXPECT_EQ(CurrentUserProvider::currentNameSpace(), "n11");
    EXPECT_EQ(CurrentUserProvider::currentStoredUserId(), "u11");
    EXPECT_EQ(db::DbCurrentUser::currentUserId(), "u11");
    EXPECT_EQ(db::DbCurrentUser::currentNumericId(), 11);
    EXPECT_EQ(UserSession::instance().token(), "t");
    // The token is available through token() only; the session's user map must not carry it.
    EXPECT_FALSE(UserSession::instance().userInfo()->contains("token"));
    _manager.reset();  // destroying the installed manager uninstalls it
    EXPECT_EQ(CurrentUserProvider::instance(), nullptr);
}
