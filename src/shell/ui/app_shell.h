#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "account/session_teardown.h"
#include "account/sign_in_host.h"
#include "foundation/event_bus.h"
#include "shell/app_services.h"
#include "shell/main_page_controller.h"
#include "shell/start_up_timeline.h"
#include "shell/ui/main_page.h"
#include "shell/version_check.h"
#include "shell/window_placement.h"

class QMainWindow;
class QWidget;

namespace vorlen {

namespace platform {
class SystemShare;
}

class AppSession;
class LoginPage;
class LoginPageController;
class MainWindowLifecycle;
class QtFileDialogService;
class SafetyBoxLocker;
class SystemTray;
class UpdateInstaller;
class WidgetDialogPresenter;
class ToastNotifier;

namespace platform {
class GlobalHotKey;
class InstallerLauncher;
}  // namespace platform

/// The window side of the composition root: routes "/login" (the sign-in window with its
/// controller, made on entry and dropped on leaving) and "/home" (the main window), the toast
/// notifier over whichever is shown, and the shell's part of the sign-in page.
class AppShell final : public QObject, public AppNavigator, public SignInHost, public UpdateDialogHost {
    Q_OBJECT

public:
    /// The route of the static splash page (no control leads there).
    static inline const QString kSplashRoute = QStringLiteral("/splash");

    explicit AppShell(AppServicesConfig config = {}, QObject* parent = nullptr);
    ~AppShell() override;

    /// Starts the session's services and opens the first route.
    void start();

    [[nodiscard]] QMainWindow* homeWindow() const { return _home.get(); }
    /// The splash page while "/splash" is the route, else nullptr.
    [[nodiscard]] QWidget* splashPage() const { return _splash.get(); }
    /// The sign-in window while "/login" is shown, else nullptr.
    [[nodiscard]] LoginPage* loginPage() const;
    [[nodiscard]] AppSession& session() const { return *_session; }
    /// Brings the shown window (sign-in or home) to the front, restored when minimised.
    void raiseWindow();
    /// The system-wide Control+Alt+O over `key`: registered now; a desktop without a grab only
    /// logs that it is unsupported.
    void installOpenKey(std::unique_ptr<platform::GlobalHotKey> key);
    /// Control+Alt+O: minimises the shown, focused window, else shows and focuses it.
    void onOpenKey();
    /// What closing the program runs (the quitter); without one it quits the event loop.
    void setQuitHandler(std::function<void()> handler) { _quit = std::move(handler); }

    /// The page of `tab` on the home page; a tab without one shows a placeholder.
    void setMainPageFactory(MainPageTab tab, MainPageFactory factory);
    /// The home page while "/home" is shown, else nullptr.
    [[nodiscard]] MainPage* mainPage() const { return _mainPage.data(); }
    /// The main window's life while the home page is shown, else nullptr.
    [[nodiscard]] MainWindowLifecycle* lifecycle() const { return _lifecycle.get(); }
    /// The tray icon's owner, once the home page was entered.
    [[nodiscard]] SystemTray* tray() const { return _tray.get(); }
    /// The version check and upgrade notices (after start()).
    [[nodiscard]] VersionChecker* versions() const { return _versions.get(); }
    [[nodiscard]] UpdateInstaller* installer() const { return _installer.get(); }
    /// The safety box's locker (the window's one; a no-op until the safety box exists).
    void setSafetyBoxLocker(SafetyBoxLocker* locker);
    /// What starts the downloaded installer (the system's process start by default).
    void setInstallerLauncher(std::unique_ptr<platform::InstallerLauncher> launcher);
    /// Whether the desktop has a tray host (the toolkit's answer by default).
    void setTrayAvailable(std::function<bool()> available) { _trayAvailable = std::move(available); }
    /// What opens http(s) addresses in the system browser for every page of the window; tests
    /// pass their own.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { _openUrl = std::move(opener); }
    /// Opens `url` through the window's opener (the link opener when none was set); false when it
    /// could not be opened.
    bool openUrl(const QUrl& url);
    /// Holds the home page's network starts (version check, configuration, the sync socket's
    /// reconnect at the first focus) until the first paint; without it they start at once.
    void setAfterFirstPaint(AfterFirstPaint* after) { _afterPaint = after; }

    // UpdateDialogHost
    bool showUpdateDialog() override;

    // AppNavigator
    [[nodiscard]] QString currentRoute() const override { return _route; }
    void replaceAll(const QString& route) override;
    /// Removes the session's page controllers of these class names.
    void removePageControllers(const QStringList& names) override;

    // SignInHost
    void clearImportTasks() override {
        if (_clearImportTasks) {
            _clearImportTasks();
        }
    }
    /// Empties the window's import task list (installed with the settings pages).
    void setImportTasksClearer(std::function<void()> clear) { _clearImportTasks = std::move(clear); }
    void dismissToolTips() override;
    void showContactUs() override;
    void closeApp() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startVersions();
    /// Runs `work` after the first paint (at once without a hold).
    void afterFirstPaint(const QString& name, std::function<void()> work);
    void enterHome();
    /// Ends the home page; `now` deletes its page at once (else after the current handler).
    void leaveHome(bool now = false);
    static void reportRoutePoint(const QString& route);
    void showUpdatingDialog();
    void closeTopDialog();
    [[nodiscard]] MainPageController* mainPageController() const;
    void enterLogin();
    void leaveLogin();
    void showToastsOver(QWidget* window);
    /// Sizes the home window for the sign-in state and restores its stored bounds onto a
    /// display that exists now.
    void placeHomeWindow(bool signedOut);
    /// The home window's set-up after its first frame: the signed-in size, centred when no
    /// left edge is stored.
    void sizeHomeWindowForHome();
    /// The displays as the window system reports them, and the primary one.
    static QList<DisplayArea> displays(std::optional<DisplayArea>* primary);

    std::unique_ptr<QMainWindow> _home;
    /// The static splash page while "/splash" is the route.
    std::unique_ptr<QWidget> _splash;
    std::unique_ptr<AppSession> _session;
    std::unique_ptr<ToastNotifier> _toasts;
    std::unique_ptr<WidgetDialogPresenter> _dialogs;
    std::unique_ptr<QtFileDialogService> _fileDialogs;
    std::unique_ptr<platform::SystemShare> _share;
    QPointer<LoginPageController> _loginController;
    QPointer<LoginPage> _loginPage;
    QString _route;
    // The window was sized for the sign-in page: the first home entry gives it the home size.
    bool _placedSignedOut = false;
    std::function<void()> _quit;
    std::function<void()> _clearImportTasks;
    std::array<MainPageFactory, kMainPageCount> _pageFactories;
    QPointer<MainPage> _mainPage;
    /// Pages left for the event loop to delete: they use this session, so they go before it.
    QList<QPointer<MainPage>> _leavingPages;
    std::unique_ptr<MainWindowLifecycle> _lifecycle;
    std::unique_ptr<SystemTray> _tray;
    std::unique_ptr<VersionChecker> _versions;
    std::unique_ptr<UpdateInstaller> _installer;
    std::unique_ptr<platform::InstallerLauncher> _launcher;
    std::unique_ptr<platform::GlobalHotKey> _openKey;
    std::function<bool()> _trayAvailable;
    std::function<bool(const QUrl&)> _openUrl;
    QPointer<AfterFirstPaint> _afterPaint;
    QMetaObject::Connection _appState;
    EventBus::ListenerId _noticeListener = 0;
};

}  // namespace vorlen
