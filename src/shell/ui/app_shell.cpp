#include "shell/ui/app_shell.h"

#include "account/login_page_controller.h"
#include "account/ui/login_page.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/file_exist_dialog.h"
#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "foundation/ui/app_style_sheet.h"
#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/widget_toast_notifier.h"
#include "shell/app_session.h"

#include <QApplication>
#include <QMainWindow>
#include <QToolTip>

namespace vorlen {

AppShell::AppShell(AppServicesConfig config, QObject* parent)
    : QObject(parent), _home(std::make_unique<QMainWindow>()) {
    _home->setWindowTitle(QStringLiteral("Vorlen"));
    _home->resize(1200, 800);
    _session = std::make_unique<AppSession>(*this, std::move(config));
    // Saving over an existing file asks with the file-exists dialog over the active window.
    controls::FileExistDialog::install(nullptr);
}

AppShell::~AppShell() {
    ToastNotifier::setInstance(nullptr);
    delete _loginPage.data();
    delete _loginController.data();
}

LoginPage* AppShell::loginPage() const {
    return _loginPage.data();
}

void AppShell::start() {
    installApplicationStyleSheet();
    _session->start();
    replaceAll(_session->initialRoute());
}

void AppShell::replaceAll(const QString& route) {
    const QString before = _route;
    _route = route;
    if (before == AppSession::kLoginRoute && route != AppSession::kLoginRoute) {
        leaveLogin();
    }
    if (route == AppSession::kLoginRoute) {
        _home->hide();
        if (before != AppSession::kLoginRoute || !_loginPage) {
            enterLogin();
        }
    } else if (route == AppSession::kHomeRoute) {
        showToastsOver(_home.get());
        _home->show();
        _session->onHomeEntered();
    } else {
        LogUtils::w(QStringLiteral("unknown route ") + route);
    }
}

void AppShell::enterLogin() {
    LoginPageDeps deps;
    deps.navigator = this;
    deps.host = this;
    _loginController = new LoginPageController(deps);
    _loginController->onInit();
    _loginPage = new LoginPage(*_loginController, this);
    showToastsOver(_loginPage);
    _loginPage->show();
    _loginController->onReady();
}

void AppShell::leaveLogin() {
    // Leaving happens inside the controller's own sign-in step: both go after it returned.
    if (_loginController) {
        _loginController->onClose();
    }
    if (_loginPage) {
        _loginPage->hide();
        _loginPage->deleteLater();
    }
    if (_loginController) {
        _loginController->deleteLater();
    }
    _loginPage = nullptr;
    _loginController = nullptr;
}

void AppShell::showToastsOver(QWidget* window) {
    ToastNotifier::setInstance(nullptr);
    _toasts = std::make_unique<WidgetToastNotifier>(window);
    ToastNotifier::setInstance(_toasts.get());
}

void AppShell::removePageControllers(const QStringList& names) {
    _session->controllers().removeNamed(names);
}

void AppShell::raiseWindow() {
    QWidget* window = _loginPage && _route == AppSession::kLoginRoute
                          ? static_cast<QWidget*>(_loginPage.data())
                          : static_cast<QWidget*>(_home.get());
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppShell::dismissToolTips() {
    QToolTip::hideText();
}

void AppShell::showContactUs() {
    QWidget* over =
        _loginPage && _loginPage->isVisible() ? static_cast<QWidget*>(_loginPage.data()) : _home.get();
    auto* dialog = new controls::ContactUs(over);
    dialog->open();
}

void AppShell::closeApp() {
    if (_quit) {
        _quit();
        return;
    }
    QCoreApplication::quit();
}

}  // namespace vorlen
