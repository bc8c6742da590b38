/*
 * Checks that signing out ends the server session, clears the stored user data and leaves the
 * window on the login route, and that it does so once. SignOut is started in three ways: by a
 * token event, by exitLogin, which includes the server call, and by cleanupAndGoLogin, which is
 * the local part alone. It works against a fake navigator and a fake teardown that count calls,
 * while the user, the device manager, the storage and the HTTP client are real. Much of the work
 * finishes later, so tests wait for the route change or for both progress flags to drop before
 * they check results.
 */
#include "account/sign_out.h"
#include "account/login_device_manager.h"
#include "account/session_teardown.h"
#include "account/user_info_manager.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/app_storage_util.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/account_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

class FakeNavigator final : public AppNavigator {
public:
    [[nodiscard]] QString currentRoute() const override { return route; }
    // Storing the route matters beyond recording it: SignOut reads it back through currentRoute
    // and does nothing when it is already the login route.
    void replaceAll(const QString& r) override {
        route = r;
        ++replaced;
    }
    void removePageControllers(const QStringList& names) override { removed = names; }
    QString route = QStringLiteral("/home");
    int replaced = 0;
    QStringList removed;
};

// Counts the steps the tests check; the remaining overrides are empty because the interface
// requires them.
class FakeTeardown final : public SessionTeardown {
public:
    void lockSafetyBox() override { ++locked; }
    void cancelMindMapExports() override {}
    void clearStorageCredentials() override { ++credentialsCleared; }
    void forgetUserConfig() override {}
    void forgetBookCovers() override {}
    void resetQuestionnaireShown() override {}
    void closeSockets() override { ++socketsClosed; }
    void closeLongNoteWindow() override { ++longNoteClosed; }
    int longNoteClosed = 0;
    int locked = 0;
    int credentialsCleared = 0;
    int socketsClosed = 0;
};

class SignOutTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        users = std::make_unique<UserInfoManager>();
        // Saved before any sign-out starts, since the key of the device uid is built from this
        // user's id.
        users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"token", "tok"}}).value());
        devices = std::make_unique<LoginDeviceManager>(users.get(), client.get());
        signOut = std::make_unique<SignOut>(*users, *devices, *client, navigator, teardown);
        SignOut::globalLoginFlag() = false;
        // Entries that a sign-out must remove. The phone number stored after the loop is the
        // counterpart that has to survive.
        for (const char* key : {"userId", "screenWidth", "AI_WIDTH", "user_global_config_cache"}) {
            AppStorageUtil::put(QString::fromLatin1(key), QStringLiteral("x"));
        }
        AppStorageUtil::put(QStringLiteral("userPhone"), QStringLiteral("13800000000"));
    }
    void TearDown() override {
        // The bus is shared by the process and may still hold the listener registered for signOut,
        // so it is emptied before that object is destroyed. The rest follows in reverse order of
        // creation, because SignOut refers to the others.
        eventBus().clear();
        signOut.reset();
        devices.reset();
        users.reset();
        client.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
    }
    // Also true before anything has begun. After an event or a direct cleanup, tests first wait
    // for the route change, so that an idle object is not taken for a finished one.
    bool waitSettled() {
        return test::waitUntil([this] { return !signOut->isSigningOut() && !signOut->isCleaningUp(); }, 3000);
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<LoginDeviceManager> devices;
    std::unique_ptr<SignOut> signOut;
    FakeNavigator navigator;
    FakeTeardown teardown;
};

}  // namespace

TEST_F(SignOutTest, TwoInvalidTokenEventsSignOutOnce) {
    signOut->listenForInvalidToken();
    eventBus().emit(QStringLiteral("tokenInvalid"));
    // Sent while the first sign-out may still be under way; the counts of 1 below show that it
    // starts no second one.
    eventBus().emit(QStringLiteral("tokenInvalid"));
    ASSERT_TRUE(test::waitUntil([this] { return navigator.replaced > 0; }));
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(service->requestsTo("/v1/user/logout").size(), 1);  // no device uid: the user logout
    EXPECT_EQ(service->requestsTo("/v1/user/logout").front().role, local::Role::api);
    EXPECT_EQ(navigator.replaced, 1);
    EXPECT_EQ(navigator.route, "/login");
    EXPECT_EQ(teardown.socketsClosed, 1);
    EXPECT_EQ(teardown.credentialsCleared, 1);
    EXPECT_EQ(teardown.locked, 1);
    // Pins the length of the list of page controllers to remove, so adding or dropping a name
    // there means changing this number as well.
    EXPECT_EQ(navigator.removed.size(), 19);
    EXPECT_TRUE(navigator.removed.contains("ThemeListLogic") &&
                navigator.removed.contains("ThemeDetailLogic"))
        << "the next user never sees the last one's themes";
    EXPECT_FALSE(users->getUserInfo().has_value());
    for (const char* key : {"user", "userId", "screenWidth", "AI_WIDTH", "user_global_config_cache"}) {
        EXPECT_FALSE(AppStorageUtil::store().contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_TRUE(AppStorageUtil::store().contains(QStringLiteral("userPhone")));
}

TEST_F(SignOutTest, StoredDeviceUidLogsTheDeviceOutInstead) {
    // The space in the uid checks the escaping: it has to appear as %20 in the request path.
    AppStorageUtil::put(devices->storageKey(), QStringLiteral("dev 9"));
    test::runTask(signOut->exitLogin());
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(service->requestsTo("/v1/user/devices/dev%209/logout").size(), 1);
    EXPECT_EQ(service->requestsTo("/v1/user/devices/dev%209/logout").front().role, local::Role::api);
    EXPECT_TRUE(service->requestsTo("/v1/user/logout").empty());
    // The key is spelled out with the user id u1 from SetUp, which pins its format and shows that
    // the uid is forgotten after use.
    EXPECT_FALSE(AppStorageUtil::store().contains(QStringLiteral("login_device_uid_u1")));
}

TEST_F(SignOutTest, GlobalLoginFlagAndLoginRouteDoNothing) {
    // With the flag set, both entry points must return without effect. The flag is then cleared,
    // so that the second cleanup call is stopped by the login route alone.
    SignOut::globalLoginFlag() = true;
    test::runTask(signOut->exitLogin());
    signOut->cleanupAndGoLogin();
    SignOut::globalLoginFlag() = false;
    navigator.route = QStringLiteral("/login");
    signOut->cleanupAndGoLogin();
    EXPECT_FALSE(signOut->isCleaningUp());
    // Gives a request started by mistake 50 ms to reach the service before the list is checked for
    // being empty.
    test::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(service->requests().empty());
    EXPECT_EQ(navigator.replaced, 0);
    EXPECT_TRUE(users->getUserInfo().has_value());
}

TEST_F(SignOutTest, ControllersStayWhenTheWindowLeftLogin) {
    signOut->cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([this] { return navigator.replaced > 0; }));
    // The route changes after the move to login but before the cleanup has settled. Page
    // controllers are removed in a later step that looks at the route again, so those of a newly
    // opened home page are kept.
    navigator.route = QStringLiteral("/home");
    ASSERT_TRUE(waitSettled());
    // Allows a late removal another 100 ms to show up.
    test::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(navigator.removed.isEmpty());
}

TEST_F(SignOutTest, SigningOutDropsTheHeldSafetyBoxKey) {
    // The held key is static and not part of the fixture, so SetUp does not provide or clear it.
    // Its 32 bytes are an arbitrary filler.
    db::CryptoOfflineVaultSealer::holdKey(QByteArray(32, '\x33'));
    test::runTask(signOut->exitLogin());
    ASSERT_TRUE(waitSettled());
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value());
}

TEST_F(SignOutTest, ALocalSignOutLocksTheBoxAndDropsItsKeyOnce) {
    // The kick-out notice's road: no server part.
    db::CryptoOfflineVaultSealer::holdKey(QByteArray(32, '\x33'));
    signOut->cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([this] { return navigator.replaced > 0; }));
    // Checked right after the route change, without waitSettled: the key must be gone by the time
    // the login page is reached.
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value());
    EXPECT_EQ(teardown.locked, 1);
}
