/*
 * Starts the whole AppShell on a temporary home folder and checks which window the user ends up
 * with. The stored user decides the first route: without one the sign-in page opens, with one the
 * home window does, and signing out leads from the second to the first. Because the shell reads
 * storage and the user manager in start(), each test prepares them beforehand. Sign-out and
 * dialogs finish through the event loop, so their results are waited for.
 */
#include "shell/ui/app_shell.h"
#include "account/sign_out.h"
#include "account/ui/login_page.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/dialog_presenter.h"
#include "foundation/environment.h"
#include "foundation/file_dialog_service.h"
#include "foundation/key_value_store.h"
#include "foundation/toast_notifier.h"
#include "foundation/ui/common_dialog.h"
#include "shell/app_session.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

class AppShellTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // The temporary home must exist before AppStorageUtil::init(), so that the store is opened
        // inside it.
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        // The flag is process-wide; clearing it lets a test see whether start() raised it.
        SignOut::globalLoginFlag() = false;
    }
    void TearDown() override {
        // The shell goes first, while the user manager and storage it works with still exist. The
        // instance pointer is cleared before the manager is freed, and the store is closed before
        // its folder goes.
        shell.reset();
        UserInfoManager::setInstance(nullptr);
        users.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<AppShell> shell;
};

}  // namespace

TEST_F(AppShellTest, NoStoredUserOpensTheSignInWindow) {
    shell = std::make_unique<AppShell>();
    shell->start();
    EXPECT_EQ(shell->currentRoute(), "/login");
    ASSERT_NE(shell->loginPage(), nullptr);
    EXPECT_TRUE(shell->loginPage()->isVisible());
    EXPECT_FALSE(shell->homeWindow()->isVisible());
    // SetUp() cleared this flag, so it was raised on the way to the sign-in page.
    EXPECT_TRUE(SignOut::globalLoginFlag());
    EXPECT_NE(ToastNotifier::instance(), nullptr);
}

TEST_F(AppShellTest, StoredUserOpensHomeAndSignOutReturnsToSignIn) {
    users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"token", "tok"}}).value());
    shell = std::make_unique<AppShell>();
    shell->start();
    EXPECT_EQ(shell->currentRoute(), "/home");
    EXPECT_TRUE(shell->homeWindow()->isVisible());
    EXPECT_EQ(shell->loginPage(), nullptr);
    EXPECT_FALSE(SignOut::globalLoginFlag());
    // An ASSERT because the pointer is used on the next step; it also shows that the shell
    // registered its own session's SignOut.
    ASSERT_EQ(SignOut::current(), &shell->session().signOut());

    SignOut::current()->cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([&] { return shell->loginPage() != nullptr; }, 15000));
    EXPECT_EQ(shell->currentRoute(), "/login");
    EXPECT_TRUE(shell->loginPage()->isVisible());
    EXPECT_FALSE(shell->homeWindow()->isVisible());
    EXPECT_FALSE(users->getUserInfo().has_value());

    // Back to home (what a completed sign-in does): the sign-in window goes away.
    QPointer<LoginPage> page = shell->loginPage();
    shell->replaceAll(AppSession::kHomeRoute);
    EXPECT_TRUE(shell->homeWindow()->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return page.isNull(); }, 15000));
}

namespace {
// Stands in for the notes page's controller, which registers itself under this name.
struct ContentController {
    explicit ContentController(bool& destroyed) : destroyed(destroyed) {}
    // Reports destruction through a flag owned by the test, since the controller itself can no
    // longer be asked.
    ~ContentController() { destroyed = true; }
    bool& destroyed;
};
}  // namespace

TEST_F(AppShellTest, SignOutRemovesTheRegisteredPageControllers) {
    users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"token", "tok"}}).value());
    shell = std::make_unique<AppShell>();
    shell->start();
    bool destroyed = false;
    // Ownership moves to the session's controllers, so from here on only the session can destroy
    // it.
    shell->session().controllers().put(std::make_unique<ContentController>(destroyed));
    ASSERT_EQ(shell->currentRoute(), "/home");

    SignOut::current()->cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([&] { return destroyed; }, 15000));
    EXPECT_EQ(shell->session().controllers().find<ContentController>(), nullptr);
    EXPECT_EQ(shell->currentRoute(), "/login");
}

TEST_F(AppShellTest, CommonDialogsAndFileDialogsShowOverTheShownWindow) {
    users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"token", "tok"}}).value());
    shell = std::make_unique<AppShell>();
    shell->start();
    ASSERT_NE(FileDialogService::instance(), nullptr);
    DialogUtil::showCommonDialogOneButton(QStringLiteral("hello"), {}, QStringLiteral("title"));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The dialog has to be a descendant of the home window, not merely visible somewhere.
            for (auto* d : shell->homeWindow()->findChildren<CommonDialog*>()) {
                if (d->isVisible()) {
                    return true;
                }
            }
            return false;
        },
        15000));
    // Destroying the shell must withdraw both process-wide services, or later callers would reach
    // freed objects.
    shell.reset();
    EXPECT_EQ(DialogPresenter::instance(), nullptr);
    EXPECT_EQ(FileDialogService::instance(), nullptr);
}

TEST_F(AppShellTest, AnUnreadableStoreStillShowsTheWindow) {
    // The open store is closed and its file removed first, since a folder cannot be made at a path
    // a file still occupies. The next init() then finds something it cannot open as a file.
    AppStorageUtil::close();
    QFile::remove(KeyValueStore::defaultFilePath());
    ASSERT_TRUE(QDir().mkpath(KeyValueStore::defaultFilePath()));  // a folder where the file should be
    AppStorageUtil::init();
    shell = std::make_unique<AppShell>();
    shell->start();
    ASSERT_NE(shell->loginPage(), nullptr);
    EXPECT_TRUE(shell->loginPage()->isVisible());
    EXPECT_EQ(shell->homeWindow()->size(), QSize(840, 500));
}

TEST_F(AppShellTest, LegacyAuthTokenJoinsTheStoredUser) {
    // This user has no token of its own; the one under the separate "authToken" key has to be
    // merged in by start() and the old key removed afterwards.
    users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}}).value());
    AppStorageUtil::put(QStringLiteral("authToken"), QStringLiteral("legacy-tok"));
    shell = std::make_unique<AppShell>();
    shell->start();
    EXPECT_EQ(shell->currentRoute(), "/home");
    EXPECT_EQ(users->getToken(), "legacy-tok");
    EXPECT_FALSE(AppStorageUtil::store().contains(QStringLiteral("authToken")));
}
