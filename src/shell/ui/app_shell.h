#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "account/session_teardown.h"
#include "account/sign_in_host.h"
#include "shell/app_services.h"

class QMainWindow;
class QWidget;

namespace vorlen {

class AppSession;
class LoginPage;
class LoginPageController;
class WidgetToastNotifier;

/// The window side of the composition root: routes "/login" (the sign-in window with its
/// controller, made on entry and dropped on leaving) and "/home" (the main window), the toast
/// notifier over whichever is shown, and the shell's part of the sign-in page.
class AppShell final : public QObject, public AppNavigator, public SignInHost {
    Q_OBJECT

public:
    explicit AppShell(AppServicesConfig config = {}, QObject* parent = nullptr);
    ~AppShell() override;

    /// Starts the session's services and opens the first route.
    void start();

    [[nodiscard]] QMainWindow* homeWindow() const { return _home.get(); }
    /// The sign-in window while "/login" is shown, else nullptr.
    [[nodiscard]] LoginPage* loginPage() const;
    [[nodiscard]] AppSession& session() const { return *_session; }
    /// Brings the shown window (sign-in or home) to the front, restored when minimised.
    void raiseWindow();
    /// What closing the program runs (the quitter); without one it quits the event loop.
    void setQuitHandler(std::function<void()> handler) { _quit = std::move(handler); }

    // AppNavigator
    [[nodiscard]] QString currentRoute() const override { return _route; }
    void replaceAll(const QString& route) override;
    /// Removes the session's page controllers of these class names.
    void removePageControllers(const QStringList& names) override;

    // SignInHost
    void clearImportTasks() override {}
    void dismissToolTips() override;
    void showContactUs() override;
    void closeApp() override;

private:
    void enterLogin();
    void leaveLogin();
    void showToastsOver(QWidget* window);

    std::unique_ptr<QMainWindow> _home;
    std::unique_ptr<AppSession> _session;
    std::unique_ptr<WidgetToastNotifier> _toasts;
    QPointer<LoginPageController> _loginController;
    QPointer<LoginPage> _loginPage;
    QString _route;
    std::function<void()> _quit;
};

}  // namespace vorlen
