/*
 * Runs a whole sign-out against a local service and checks that nothing of the session survives
 * it. The fixture builds the account objects, registers some of them as global instances and
 * points the sockets at the service. The test then opens all the connections, fetches storage
 * credentials, signs out and looks at both ends: the client's own state and the connections the
 * service still counts. Much of this state is global to the process, so set-up resets it and
 * tear-down takes it apart in a fixed order.
 */
#include "account/login_device_manager.h"
#include "account/session_teardown.h"
#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "account/user_portrait_logic.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "shell/app_session_teardown.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_status.h"
#include "sync/socket_stream_manager_util.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_fixture.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Stands in for the navigation of the window. It changes no pages and just keeps the current route
// and one list of names for each removal call.
class RouteRecorder final : public AppNavigator {
public:
    [[nodiscard]] QString currentRoute() const override { return route; }
    void replaceAll(const QString& r) override { route = r; }
    void removePageControllers(const QStringList& names) override { removals << names; }
    QString route = QStringLiteral("/home");
    QList<QStringList> removals;
};

// A signed-in window with every socket open and storage credentials cached, signed out through
// the real sign-out and the shell's teardown.
class SignOutTeardownTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        // Must come first, because the hosts and the service used below are set up by the base
        // fixture.
        LocalServiceTest::SetUp();
        // The temporary home has to exist before the storage is opened, so that the test does not
        // write to the user's own files.
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        users = std::make_unique<UserInfoManager>();
        // The global instance is a plain pointer and the fixture keeps ownership, so TearDown has
        // to clear it before the object is freed.
        UserInfoManager::setInstance(users.get());
        users->saveUserInfo(
            UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"token", "token-ok"}, {"namespace", "ns"}})
                .value());
        devices = std::make_unique<LoginDeviceManager>(users.get(), client.get());
        tokens = std::make_unique<OssTokenManager>();
        tokens->setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
        // The service gets the public half of the key pair whose private half the token manager
        // was just given. With halves of different pairs the two sides would not fit together.
        service->state<local::TransferState>().clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
        OssTokenManager::setInstance(tokens.get());
        CentrifugeManager::setServerUrl(service->wsBaseUrl() + "/connection/websocket");
        CentrifugeManager::instance().setHttpClient(client.get());
        // This flag outlives a single test, so it is put back to false and an earlier sign-out
        // cannot affect this one.
        SignOut::globalLoginFlag() = false;
        signOut = std::make_unique<SignOut>(*users, *devices, *client, navigator, teardown);
    }
    void TearDown() override {
        // The connections are closed first, while the client, the user data and the service they
        // work with are still alive.
        SocketManagerUtil::instance().closeSocket();
        SocketStreamManagerUtil::instance().closeSocket(QStringLiteral("test"), true);
        test::runTask(CentrifugeManager::instance().disconnect());
        // The manager outlives the fixture, so its pointer is cleared before client is freed
        // below.
        CentrifugeManager::instance().setHttpClient(nullptr);
        eventBus().clear();
        // Freed before the users, devices and client it was built from. The global pointers are
        // likewise set to null just before their objects go.
        signOut.reset();
        OssTokenManager::setInstance(nullptr);
        tokens.reset();
        devices.reset();
        UserInfoManager::setInstance(nullptr);
        users.reset();
        client.reset();
        LocalServiceTest::TearDown();
        // The storage is closed before its folder is deleted in the next step.
        AppStorageUtil::close();
        home.reset();
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<LoginDeviceManager> devices;
    std::unique_ptr<OssTokenManager> tokens;
    std::unique_ptr<SignOut> signOut;
    RouteRecorder navigator;
    AppSessionTeardown teardown;
};

}  // namespace

TEST_F(SignOutTeardownTest, SignOutClosesEverySocketAndForgetsCredentials) {
    auto& sync = service->state<local::SyncSocketState>();
    auto& notify = service->state<local::NotifySocketState>();
    const QString token = QStringLiteral("token-ok");
    SocketManagerUtil::instance().init("dev-1", service->wsBaseUrl() + "/ws", [token] { return token; });
    SocketStreamManagerUtil::instance().init("dev-1", service->wsBaseUrl(local::Role::stream) + "/stream/ws",
                                             [token] { return token; });
    ASSERT_TRUE(test::runTask(CentrifugeManager::instance().startCentrifuge("dev-1")));
    // Waits for both views of the connections. Signing out while one was still being set up would
    // not show that an open one gets closed.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return sync.openCount() == 1 && notify.connectedCount() == 1 &&
                   SocketStreamManagerUtil::instance().status() == SocketStatus::socketStatusConnected &&
                   SocketManagerUtil::instance().status() == SocketStatus::socketStatusConnected;
        },
        15000));
    // Fetched here so that there are credentials to lose. Without them the check after the
    // sign-out would pass for nothing.
    ASSERT_TRUE(test::runTask(tokens->getStsModel()).has_value());
    ASSERT_TRUE(tokens->hasCredentials());
    // Set by hand for the same reason: it has to be true before for the reset to be visible.
    UserPortraitLogic::shownInRun() = true;

    test::runTask(signOut->exitLogin());
    // The route changes first and the controllers are removed later, so the two are awaited one
    // after the other.
    ASSERT_TRUE(test::waitUntil([&] { return navigator.route == QStringLiteral("/login"); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator.removals.isEmpty(); }, 15000))
        << "the page controllers go after the login page settles";
    // A single removal call, so the teardown did not run twice.
    EXPECT_EQ(navigator.removals.size(), 1);
    EXPECT_TRUE(navigator.removals[0].contains(QStringLiteral("ThemeListLogic")))
        << navigator.removals[0].join(',').toStdString();

    EXPECT_FALSE(tokens->hasCredentials());
    EXPECT_FALSE(UserPortraitLogic::shownInRun());
    EXPECT_EQ(SocketManagerUtil::instance().status(), SocketStatus::socketStatusClosed);
    EXPECT_EQ(SocketStreamManagerUtil::instance().status(), SocketStatus::socketStatusClosed);
    // Checked besides the closed status, because a checker left running could open the stream
    // again later.
    EXPECT_FALSE(SocketStreamManagerUtil::instance().checkerRunning());
    // The peers see the connections go, and nothing comes back.
    EXPECT_TRUE(
        test::waitUntil([&] { return sync.openCount() == 0 && notify.connectedCount() == 0; }, 15000));
    // The condition is never true, so this is a plain pause of 200 ms. It gives a late reconnect
    // the chance to show up in the two counts below.
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(sync.openCount(), 0);
    EXPECT_EQ(notify.connectedCount(), 0);
    EXPECT_FALSE(users->getUserInfo().has_value());
}
