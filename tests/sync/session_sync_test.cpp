// The composed session (the program's own services and registrations) against the local
// service: pushes reach the real storage signer and user record, and a rejected token signs out
// once and is not retried, while a new sign-in brings the pushes back.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "account/session_teardown.h"
#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "local_service/routes/transfer_state.h"
#include "shell/app_session.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_servers.h"
#include "sync/web_socket_data.h"
#include "sync_store_fixture.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_fixture.h"

using namespace vorlen;

namespace {

// Stands in for the app's navigation and records it. The route starts at the home page, so a
// change to the login page is visible, and routes keeps every replacement so that a second
// sign-out would show as a second entry.
class RouteRecorder final : public AppNavigator {
public:
    [[nodiscard]] QString currentRoute() const override { return route; }
    void replaceAll(const QString& r) override {
        route = r;
        routes << r;
    }
    void removePageControllers(const QStringList& names) override { removals << names; }
    QString route = QStringLiteral("/home");
    QList<QStringList> removals;
    QStringList routes;
};

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Builds the session from the program's own objects and installs two of them as global instances.
// The fixture owns these objects, so TearDown has to clear each instance pointer before it deletes
// the object behind it.
class SessionSyncTest : public test::SyncStoreTest {
protected:
    // The order matters: the user record and the token manager are in place before the session
    // starts, and the home page is entered before the socket opens, so the sync events are
    // registered by the time a push can arrive.
    void SetUp() override {
        SyncStoreTest::SetUp();
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(service->port()));
        Environment::instance().setCurrent(AppEnvironment::test);
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        signIn("token-ok");
        tokens = std::make_unique<OssTokenManager>();
        tokens->setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
        // The service gets the public half of the same shared key pair whose private half the
        // token manager received above. Halves of different pairs would not work together.
        service->state<local::TransferState>().clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
        OssTokenManager::setInstance(tokens.get());
        // The flag is reached through a static function and outlives a single test, so a sign-out
        // in an earlier test could have left it set.
        SignOut::globalLoginFlag() = false;
        session = std::make_unique<AppSession>(navigator);
        session->start();
        session->onHomeEntered();
        SocketServers::initScoket(SocketManagerUtil::instance());
        ASSERT_TRUE(test::waitUntil(
            [] { return SocketManagerUtil::instance().status() == SocketStatus::socketStatusConnected; }));
        // The attachment push names this note, so its row has to exist before the push is sent.
        storeNote("n1");
    }
    void TearDown() override {
        // The socket is a shared instance that outlives the fixture. It is closed first, while the
        // session and the user record that its pushes reach still exist.
        SocketManagerUtil::instance().closeSocket();
        session.reset();
        OssTokenManager::setInstance(nullptr);
        tokens.reset();
        UserInfoManager::setInstance(nullptr);
        users.reset();
        AppStorageUtil::close();
        SyncStoreTest::TearDown();
    }
    // Replaces the whole stored user. The name is set to "old name" each time, so a pushed name
    // can be told from the one that was there before.
    void signIn(const QString& token) {
        users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"},
                                                           {"token", token},
                                                           {"namespace", "ns"},
                                                           {"username", "old name"}})
                                .value());
    }
    // The statement sets no attachment column, so an attachment found on the note later must have
    // come from a push.
    void storeNote(const QString& uid) {
        ASSERT_TRUE(store()
                        .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, type, content, "
                                 "update_time) VALUES (?, ?, 'u1', 1, 'text', '[]', 100)",
                                 {uid, uid})
                        .ok());
    }
    // Gives no value both when the row is missing and when the stored row cannot be turned into a
    // note, so callers can poll it.
    std::optional<ContentBean> note(const QString& uid) {
        const auto row = note_writes::storedRow(uid);
        return row ? note_writes::noteOf(*row) : std::nullopt;
    }
    void pushName(const QString& name) {
        sock->push("sync_update_user_info", compact({{"name", name}}), "u-1", "1700000500");
    }

    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<OssTokenManager> tokens;
    RouteRecorder navigator;
    std::unique_ptr<AppSession> session;
};

}  // namespace

TEST_F(SessionSyncTest, PushedAttachmentGetsASignedUrlAndTheUserRecordIsUpdated) {
    // The pushed attachment has a path but no url. A url on the stored note was therefore added
    // while the push was handled, and the test recognises it by the path notes/f1.png inside it.
    sock->push("sync_update_attach",
               compact({{"unique_id", "n1"},
                        {"attachment", QJsonArray{QJsonObject{
                                           {"file_id", "f1"}, {"path", "notes/f1.png"}, {"action", 1}}}}}),
               "a-1", "1700000500");
    // Every poll reads the row again. The list must be non-empty before first() is called below.
    ASSERT_TRUE(test::waitUntil(
        [&] { return note("n1") && note("n1")->attachment && !note("n1")->attachment->isEmpty(); }, 15000));
    const QString url = note("n1")->attachment->first().url.value_or(QString());
    EXPECT_TRUE(url.contains("notes/f1.png")) << url.toStdString();

    pushName("new name");
    ASSERT_TRUE(test::waitUntil([&] { return users->getUserName() == "new name"; }));
}

TEST_F(SessionSyncTest, RejectedTokenSignsOutOnceAndANewSignInGetsPushesAgain) {
    // The server stops accepting the token: the next connection is refused with 401.
    sock->validToken = "token-2";
    // The changed token matters only when a connection is opened, so the open ones are dropped to
    // force a new opening that presents the old token.
    sock->dropAll();
    ASSERT_TRUE(test::waitUntil(
        [] { return SocketManagerUtil::instance().status() != SocketStatus::socketStatusConnected; }));
    // Runs the manager's periodic step directly, so the test does not wait for the real timer to
    // reconnect.
    SocketManagerUtil::instance().tick();
    ASSERT_TRUE(test::waitUntil([&] { return navigator.route == AppSession::kLoginRoute; }, 15000));
    // The count is taken once the login page has been reached, as the baseline for openings made
    // after the sign-out.
    const int openings = sock->connectionHeaders.size();
    for (int i = 0; i < 3; ++i) {
        SocketManagerUtil::instance().tick();
        ASSERT_TRUE(test::settleWithService(*service));  // an opening it tried has been answered
    }
    EXPECT_EQ(navigator.routes, QStringList{AppSession::kLoginRoute});  // signed out once
    ASSERT_TRUE(test::waitUntil([&] { return !navigator.removals.isEmpty(); }, 15000))
        << "the page controllers go after the login page settles";
    EXPECT_EQ(navigator.removals.size(), 1);
    EXPECT_TRUE(navigator.removals[0].contains(QStringLiteral("ThemeListLogic")));
    // One opening beyond the baseline is tolerated. A retry on each of the three ticks above would
    // give openings + 3 and fail.
    EXPECT_LE(sock->connectionHeaders.size(), openings + 1);  // the refused token stops

    // Signed in again with the new token: the home page registers the sync events again.
    SignOut::globalLoginFlag() = false;
    // The new token equals the one the service has accepted since the start of this test, and it
    // is stored before the socket is opened again.
    signIn("token-2");
    // Has to come before the socket opens. Without the renewed registration the name pushed below
    // would find no handler.
    session->onHomeEntered();
    SocketServers::initScoket(SocketManagerUtil::instance());
    ASSERT_TRUE(test::waitUntil(
        [] { return SocketManagerUtil::instance().status() == SocketStatus::socketStatusConnected; }, 15000));
    pushName("after sign-in");
    ASSERT_TRUE(test::waitUntil([&] { return users->getUserName() == "after sign-in"; }));
}
