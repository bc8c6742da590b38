#pragma once

#include "account/login_device_manager.h"
#include "account/login_page_controller.h"
#include "account/session_teardown.h"
#include "account/sign_in_host.h"
#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/sign_in_state.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

#include <QByteArray>

#include <memory>

namespace vorlen::test {

/// A throwaway RSA key pair made once per test run (private PEM, public PEM).
struct ServerKeys {
    QByteArray privatePem;
    QByteArray publicPem;
    static const ServerKeys& get();
};

class FakeNavigator final : public AppNavigator {
public:
    [[nodiscard]] QString currentRoute() const override { return route; }
    void replaceAll(const QString& r) override {
        route = r;
        ++replaced;
    }
    void removePageControllers(const QStringList& names) override { removals << names; }
    QString route = QStringLiteral("/login");
    QList<QStringList> removals;
    int replaced = 0;
};

class FakeSignInHost final : public SignInHost {
public:
    void clearImportTasks() override { ++importCleared; }
    void dismissToolTips() override { ++toolTipsDismissed; }
    void showContactUs() override { ++contactShown; }
    void closeApp() override { ++closed; }
    int importCleared = 0;
    int toolTipsDismissed = 0;
    int contactShown = 0;
    int closed = 0;
};

/// The local service, a fresh HOME and key-value store, the API hosts on the service, and a
/// sign-in controller wired to fakes of the shell.
class SignInTest : public LocalServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    local::SignInState& state() { return service->state<local::SignInState>(); }
    [[nodiscard]] bool toasted(const QString& text) const;
    /// Asks for a code for `phone` and waits for the answer; the code the service issued.
    QString requestCodeFor(const QString& phone);

    std::unique_ptr<TempHome> home;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<LoginDeviceManager> devices;
    std::unique_ptr<LoginPageController> controller;
    FakeNavigator navigator;
    FakeSignInHost host;
    RecordingToastNotifier toasts;
    int configFetches = 0;
};

}  // namespace vorlen::test
