// The signed-in or signed-out main window as the program composes it, against the local service.
#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "account/sign_out.h"
#include "account/ui/login_page.h"
#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "controls/media/ui/media_player.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "shell/ui/app_shell.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "transfer/transfer_fixture.h"

namespace vorlen::test {

/// The machine's network as the test sees it: up (only the local service is ever reached) until a
/// test takes it down.
class NetworkUp final : public ReachabilityChecker {
public:
    void start() override { Q_EMIT statusChanged(_up); }
    void stop() override {}
    QCoro::Task<bool> hasConnection() override { co_return _up; }
    void setUp(bool up) {
        _up = up;
        Q_EMIT statusChanged(up);
    }

private:
    bool _up = true;
};

/// The video player is the platform's (libmpv): a silent one stands in.
class SilentPlayer final : public controls::MediaPlayer {
public:
    void open(const QString&) override {}
    QWidget* view() override { return &_view; }

private:
    QWidget _view;
};

/// A data folder, the stored user's manager and the sync socket's token; the shell is the test's.
class ComposedSessionTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        SignOut::globalLoginFlag() = false;
        service->state<local::SyncSocketState>().validToken = QStringLiteral("tok");
    }
    void TearDown() override {
        shell.reset();
        if (_serverKeyDir) {
            qunsetenv("VORLEN_SERVER_PUBLIC_KEY_FILE");
            _serverKeyDir.reset();
        }
        ConnectivityManager::getInstance().initListen(nullptr);
        UserInfoManager::setInstance(nullptr);
        users.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
        eventBus().clear();
    }
    /// As the sign-in's last step does: the user record and the copy of the user id.
    void signIn() {
        AppStorageUtil::put(QStringLiteral("userId"), QStringLiteral("u1"));
        users->saveUserInfo(
            UserInfo::fromJson(
                QJsonObject{{"user_id", "u1"}, {"id", 12}, {"username", "小明"}, {"token", "tok"}})
                .value());
    }
    /// For a sign-in through the page: the service signs with the test key pair, and the program
    /// reads its public half from the file VORLEN_SERVER_PUBLIC_KEY_FILE names, until the test ends.
    [[nodiscard]] bool serveSignInKeys() {
        const TestKeyPair& keys = TestKeyPair::shared();
        auto& signIns = service->state<local::SignInState>();
        signIns.privateKeyPem = keys.privatePem;
        signIns.publicKeyPem = keys.publicPem;
        _serverKeyDir.emplace();
        QFile key(_serverKeyDir->filePath(QStringLiteral("server_public_key.pem")));
        if (!_serverKeyDir->isValid() || !key.open(QIODevice::WriteOnly) || key.write(keys.publicPem) < 0) {
            return false;
        }
        key.close();
        qputenv("VORLEN_SERVER_PUBLIC_KEY_FILE", key.fileName().toLocal8Bit());
        return true;
    }

    /// Signs in on the shell's login page as a person does: the phone method, the number, the code
    /// the service sent, then 登录; succeeds once the shell shows the home route.
    [[nodiscard]] ::testing::AssertionResult signInByPhoneOnLoginPage(const QString& phone) {
        LoginPage* login = nullptr;
        if (!test::waitUntil([&] { return (login = shell->loginPage()) != nullptr; }, 15000)) {
            return ::testing::AssertionFailure() << "no login page";
        }
        for (QPushButton* method : login->methodButtons()) {
            if (method->toolTip() == QStringLiteral("手机号登录")) {
                method->click();
            }
        }
        QLineEdit* phoneField = nullptr;
        if (!test::waitUntil(
                [&] {
                    phoneField = login->findChild<QLineEdit*>("phoneField");
                    return phoneField && phoneField->isVisible();
                },
                15000)) {
            return ::testing::AssertionFailure() << "the phone field never showed";
        }
        auto& signIns = service->state<local::SignInState>();
        phoneField->clear();
        QTest::keyClicks(phoneField, phone);
        QTest::mouseClick(login->findChild<QPushButton*>("sendCodeButton"), Qt::LeftButton);
        if (!test::waitUntil([&] { return signIns.issuedCodes.contains(phone); }, 15000)) {
            return ::testing::AssertionFailure() << "the service sent no code to " << phone.toStdString();
        }
        QTest::keyClicks(login->findChild<QLineEdit*>("codeField"), signIns.issuedCodes.value(phone));
        QTest::mouseClick(login->findChild<QPushButton*>("submitButton"), Qt::LeftButton);
        if (!test::waitUntil([&] { return shell->currentRoute() == QStringLiteral("/home"); }, 15000)) {
            return ::testing::AssertionFailure()
                   << "still on " << shell->currentRoute().toStdString() << " after 登录";
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<AppShell> shell;
    NetworkUp network;

private:
    std::optional<QTemporaryDir> _serverKeyDir;
};

/// The main window as `app/main.cpp` starts it, its quits counted.
class ComposedWindowTest : public ComposedSessionTest {
protected:
    void start(bool withNotesPage = false) {
        shell = std::make_unique<AppShell>();
        shell->setTrayAvailable([] { return false; });
        shell->setQuitHandler([this] { ++quits; });
        if (withNotesPage) {
            installNotesPage(*shell, NotesPageExtras{});
        }
        shell->start();
        ConnectivityManager::getInstance().initListen(&network);
    }

    int quits = 0;
};

}  // namespace vorlen::test
