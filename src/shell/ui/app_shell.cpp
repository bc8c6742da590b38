/*
 * Owns the application's top-level windows and swaps them as the route changes. start() brings up
 * the session, sizes the main window and hands the first route to replaceAll, which tears down the
 * page being left before it builds the next one. Toasts, dialogs, file dialogs and shares are
 * reached through global instances, and showToastsOver rebinds these to the window about to be
 * shown. The destructor undoes all this in a fixed order, because pages hold controllers that
 * belong to the session. The members used by the home route are set up and torn down by enterHome
 * and leaveHome.
 */
#include "shell/ui/app_shell.h"

#include "platform/ui/system_share_dialog.h"

#include "account/login_page_controller.h"
#include "account/ui/login_page.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/file_exist_dialog.h"
#include "controls/ui/tooltips.h"
#include "foundation/app_storage_util.h"
#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_notifier.h"
#include "foundation/ui/app_style_sheet.h"
#include "foundation/ui/common_dialog.h"
#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/qt_file_dialog_service.h"
#include "foundation/ui/widget_dialog_presenter.h"
#include "foundation/ui/widget_toast_notifier.h"
#include "platform/global_hot_key.h"
#include "platform/installer_launcher.h"
#include "shell/app_session.h"
#include "shell/hot_keys.h"
#include "shell/main_window_lifecycle.h"
#include "shell/ui/about_page.h"
#include "shell/ui/system_tray.h"
#include "shell/update_installer.h"
#include "shell/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <vector>

namespace vorlen {
namespace {

/// Toasts over the window the user is looking at: the main window, or a dialog window standing
/// over it (the note detail, the recording page, the quotes dialog), where a toast drawn into
/// the main window would lie hidden under the dialog.
class TopWindowToastNotifier final : public ToastNotifier {
public:
    explicit TopWindowToastNotifier(QWidget* window) : _window(window) {}

    void showTopToast(const QString& text, const QString& iconPath) override {
        if (WidgetToastNotifier* n = target()) {
            n->showTopToast(text, iconPath);
        }
    }
    void showToast(const QString& text, qint64 durationMs, ToastPosition position) override {
        if (WidgetToastNotifier* n = target()) {
            n->showToast(text, durationMs, position);
        }
    }
    void showLoading(const QString& status) override {
        if (WidgetToastNotifier* n = target()) {
            n->showLoading(status);
        }
    }
    // Other windows' notifiers are dismissed first, since loading may have started over a dialog
    // while the error now goes to a different window. Without that the old indicator would keep
    // spinning.
    void showErrorMessage(const QString& text) override {
        // The message ends a loading indicator wherever it stands.
        WidgetToastNotifier* n = target();
        for (const Entry& e : _notifiers) {
            if (e.notifier.get() != n) {
                e.notifier->dismiss();
            }
        }
        if (n) {
            n->showErrorMessage(text);
        }
    }
    // Goes through all notifiers rather than just the current target, because the top window may
    // have changed since the toast or indicator was shown.
    void dismiss() override {
        for (const Entry& e : _notifiers) {
            e.notifier->dismiss();
        }
    }

    /// The window the next toast goes to.
    [[nodiscard]] QWidget* targetWindow() const {
        if (!_window) {
            return nullptr;
        }
        // Only a visible dialog window whose owner chain leads to this window.
        const auto over = [this](QWidget* w) {
            // Popups, tool windows and tooltips are windows too, but their type is not Qt::Dialog,
            // so a toast never lands in one that is about to vanish.
            if (!w || !w->isWindow() || !w->isVisible() || w->windowType() != Qt::Dialog) {
                return false;
            }
            // A dialog's parentWidget is its owner even though it is a window itself, so the walk
            // passes through nested dialogs: a dialog opened from the note detail still leads back
            // to the main window.
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
                if (p == _window) {
                    return true;
                }
            }
            return false;
        };
        if (QWidget* modal = QApplication::activeModalWidget(); over(modal)) {
            return modal;
        }
        if (QWidget* active = QApplication::activeWindow(); over(active)) {
            return active;
        }
        // Without activation (a window system that gives none): the last dialog window listed.
        QWidget* last = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (over(w)) {
                last = w;
            }
        }
        return last ? last : _window.data();
    }

private:
    // One notifier for each window that has had a toast. The guarded pointer turns null when the
    // window is destroyed, which marks the entry for removal.
    struct Entry {
        QPointer<QWidget> window;
        std::unique_ptr<WidgetToastNotifier> notifier;
    };

    // Finds or creates the notifier of the current target window. Keeping it in the list lets a
    // later dismiss reach a loading indicator started earlier on the same window.
    WidgetToastNotifier* target() {
        // Entries of destroyed windows go first, so the search below compares living windows only
        // and the list does not grow with every dialog opened.
        std::erase_if(_notifiers, [](const Entry& e) { return e.window.isNull(); });
        QWidget* window = targetWindow();
        if (!window) {
            return nullptr;
        }
        for (const Entry& e : _notifiers) {
            if (e.window == window) {
                return e.notifier.get();
            }
        }
        _notifiers.push_back({window, std::make_unique<WidgetToastNotifier>(window)});
        return _notifiers.back().notifier.get();
    }

    QPointer<QWidget> _window;
    std::vector<Entry> _notifiers;
};

}  // namespace

// The session is built after the window and the page factory because it receives a reference to
// this shell.
AppShell::AppShell(AppServicesConfig config, QObject* parent)
    : QObject(parent), _home(std::make_unique<QMainWindow>()) {
    _home->setWindowTitle(QStringLiteral("Vorlen"));
    // No system title bar: the frame draws its own window buttons and drag areas.
    _home->setWindowFlag(Qt::FramelessWindowHint);
    _home->resize(window_placement::kHomeFallback);
    // The filter lets everything through until enterHome has created _lifecycle.
    _home->installEventFilter(this);
    _pageFactories[static_cast<size_t>(MainPageTab::about)] = [](QWidget* parent) {
        return new AboutPage(parent);
    };
    _session = std::make_unique<AppSession>(*this, std::move(config));
    // Control+F inside the application: "quickSearch" for the notes page's search field.
    QuickSearchKeyFilter::install(this);
    // Saving over an existing file asks with the file-exists dialog over the active window.
    controls::FileExistDialog::install(nullptr);
}

// Ends the home page at once instead of through the event loop, which may not run again, and does
// so while the session is still alive. The global instances are cleared before the objects behind
// them are destroyed with the members.
AppShell::~AppShell() {
    leaveHome(/*now=*/true);
    // A page whose deferred delete has not run yet still holds this session's controllers.
    for (const QPointer<MainPage>& page : std::as_const(_leavingPages)) {
        // The guarded pointer is null if the deferred delete has already run, and deleting null
        // does nothing, so no page is deleted twice.
        delete page.data();
    }
    _leavingPages.clear();
    // The main window is the first member declared and so the last one destroyed. Events it gets
    // while closing down must not reach a half-destroyed shell.
    _home->removeEventFilter(this);
    ToastNotifier::setInstance(nullptr);
    // Cleared only while it is still this shell's own, so a presenter installed by someone else
    // stays in place. The two checks below follow the same rule.
    if (DialogPresenter::instance() == _dialogs.get()) {
        DialogPresenter::setInstance(nullptr);
    }
    if (FileDialogService::instance() == _fileDialogs.get()) {
        FileDialogService::setInstance(nullptr);
    }
    if (platform::SystemShare::instance() == _share.get()) {
        platform::SystemShare::setInstance(nullptr);
    }
    // The page goes before the controller, because it was built on a reference to it.
    delete _loginPage.data();
    delete _loginController.data();
}

LoginPage* AppShell::loginPage() const {
    return _loginPage.data();
}

// The order matters: startVersions takes its store from the session's services, the first route is
// asked of the started session, and the window gets its size before replaceAll shows anything.
void AppShell::start() {
    installApplicationStyleSheet();
    _session->start();
    startVersions();
    const QString route = _session->initialRoute();
    placeHomeWindow(route == AppSession::kLoginRoute);
    replaceAll(route);
}

namespace {

// Reads one saved window value. A missing value and one that is not a number both give 0.0, so
// callers cannot tell "nothing stored" from a stored 0.
double storedBound(const char* key) {
    const QJsonValue v = AppStorageUtil::get(QString::fromLatin1(key), 0.0);
    return v.isDouble() ? v.toDouble() : 0.0;
}

}  // namespace

// `primary` may be null when the caller does not need it. It is left untouched if no screen is the
// primary one, so callers pass an empty optional and test it afterwards.
QList<DisplayArea> AppShell::displays(std::optional<DisplayArea>* primary) {
    QList<DisplayArea> all;
    for (QScreen* screen : QGuiApplication::screens()) {
        all << DisplayArea{screen->geometry(), screen->availableGeometry()};
        if (primary && screen == QGuiApplication::primaryScreen()) {
            *primary = all.back();
        }
    }
    return all;
}

// Runs from a zero timer set in enterHome. It resizes only after a sign-in page was shown, but the
// centring check applies at each home entry.
void AppShell::sizeHomeWindowForHome() {
    // A maximised or full-screen window keeps its state. _placedSignedOut stays set in that case,
    // as no home size has been applied yet.
    if (_home->isMaximized() || _home->isFullScreen()) {
        return;
    }
    // Placed at start-up while signed in, the window has its home size (and restored bounds).
    if (_placedSignedOut) {
        _placedSignedOut = false;
        std::optional<DisplayArea> primary;
        (void)displays(&primary);
        _home->resize(window_placement::windowSize(/*signedOut=*/false, storedBound("screenWidth"),
                                                   storedBound("screenHeight"), primary));
    }
    // A stored left edge of exactly 0 (or none) centres the window.
    QScreen* screen = _home->screen() ? _home->screen() : QGuiApplication::primaryScreen();
    if (storedBound("windowLeft") == 0.0 && screen) {
        // With an available area of 1920 by 1040 at the origin and a 1200 by 800 frame, the centre
        // is (959, 519) and the frame's top left becomes (360, 120). The available area leaves out
        // task bars.
        QRect frame = _home->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        _home->move(frame.topLeft());
    }
}

void AppShell::placeHomeWindow(bool signedOut) {
    using namespace window_placement;
    std::optional<DisplayArea> primary;
    const QList<DisplayArea> all = displays(&primary);
    const auto stored = storedBound;
    _placedSignedOut = signedOut;
    // The minimum comes before the resize because Qt clamps a resize to the minimum in force.
    _home->setMinimumSize(minimumSize(signedOut, primary));
    _home->resize(windowSize(signedOut, stored("screenWidth"), stored("screenHeight"), primary));
    // restoredBounds needs a primary display; without one the window keeps the size just set and
    // the system chooses its place.
    if (!primary) {
        return;
    }
    const auto bounds = restoredBounds(stored("windowLeft"), stored("windowTop"), stored("screenWidth"),
                                       stored("screenHeight"), all, *primary);
    // Three outcomes: an error is logged and the plain size stays, success without a value means
    // there is nothing to restore, and a value replaces both position and size.
    if (!bounds.ok()) {
        LogUtils::w(QStringLiteral("setBounds 安全定位失败: ") + bounds.error().message);
    } else if (bounds.value()) {
        _home->setGeometry(*bounds.value());
    }
}

// _route changes before anything is left or entered, so callbacks that read the route during the
// switch already see the new one. Going from home to home skips the leaving step here, but
// enterHome does it itself and builds a fresh page. Going from sign-in to sign-in keeps the
// existing page.
void AppShell::replaceAll(const QString& route) {
    const QString before = _route;
    _route = route;
    if (before == AppSession::kLoginRoute && route != AppSession::kLoginRoute) {
        leaveLogin();
    }
    if (before == AppSession::kHomeRoute && route != AppSession::kHomeRoute) {
        leaveHome();
    }
    if (route != kSplashRoute) {
        _splash.reset();
    }
    if (route == kSplashRoute) {
        // A static page of its own: it reacts to nothing and leads nowhere.
        _home->hide();
        if (!_splash) {
            _splash = std::make_unique<SplashPage>();
            _splash->resize(_home->size());
        }
        _splash->show();
    } else if (route == AppSession::kLoginRoute) {
        _home->hide();
        if (before != AppSession::kLoginRoute || !_loginPage) {
            enterLogin();
            reportRoutePoint(route);
        }
    } else if (route == AppSession::kHomeRoute) {
        // Queued before enterHome queues its own work. Without a hold it runs right here, before
        // the page is built.
        afterFirstPaint(QStringLiteral("route point"), [route] { reportRoutePoint(route); });
        // Must precede enterHome, so that whatever the new page or its checks report appears over
        // the main window and not over the sign-in window just left.
        showToastsOver(_home.get());
        enterHome();
        _home->show();
        // The session passes its work back through this function, which lets the shell delay it
        // without the session knowing about painting.
        _session->onHomeEntered([this](std::function<void()> work) {
            afterFirstPaint(QStringLiteral("device registration"), std::move(work));
        });
    } else {
        LogUtils::w(QStringLiteral("unknown route ") + route);
    }
}

void AppShell::reportRoutePoint(const QString& route) {
    // "/login" reports the point login, "/home" the point home; other names report nothing.
    QString name = route;
    name.remove(QLatin1Char('/'));
    if (const std::optional<PointActionType> point = pointActionByName(name)) {
        SendPointManager::sendPointActionType(*point);
    }
}

void AppShell::enterLogin() {
    // Whoever signs in next gets the home size anew (a sign-out removed the stored bounds).
    _placedSignedOut = true;
    LoginPageDeps deps;
    deps.navigator = this;
    deps.host = this;
    // onInit runs before the page exists and onReady after it is shown, so the page is built on an
    // initialised controller. Toasts are rebound in between, ready for messages from onReady.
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
    // Cleared at once although both objects still wait for their deferred delete. loginPage() then
    // reports null, and a new sign-in can create its own pair without touching the old one.
    _loginPage = nullptr;
    _loginController = nullptr;
}

// Each global instance is set to null before its owner is reassigned, since the assignment
// destroys the old object and a caller must not find a dangling pointer in between.
void AppShell::showToastsOver(QWidget* window) {
    ToastNotifier::setInstance(nullptr);
    _toasts = std::make_unique<TopWindowToastNotifier>(window);
    ToastNotifier::setInstance(_toasts.get());
    // Dialogs and file dialogs over the same window; without them they would close unseen.
    if (DialogPresenter::instance() == _dialogs.get()) {
        DialogPresenter::setInstance(nullptr);
    }
    _dialogs = std::make_unique<WidgetDialogPresenter>(window);
    DialogPresenter::setInstance(_dialogs.get());
    if (FileDialogService::instance() == _fileDialogs.get()) {
        FileDialogService::setInstance(nullptr);
    }
    _fileDialogs = std::make_unique<QtFileDialogService>(window);
    FileDialogService::setInstance(_fileDialogs.get());
    // Web pages' shares.
    if (platform::SystemShare::instance() == _share.get()) {
        platform::SystemShare::setInstance(nullptr);
    }
    // "另存为…" through the file dialogs every other save uses (their folders, their language).
    _share = std::make_unique<platform::SystemShareDialog>(window, &FileSelectHelper::onSaveFilePath,
                                                           &FileSelectHelper::showExistDialog);
    platform::SystemShare::setInstance(_share.get());
}

void AppShell::removePageControllers(const QStringList& names) {
    _session->controllers().removeNamed(names);
}

void AppShell::raiseWindow() {
    QWidget* window = _loginPage && _route == AppSession::kLoginRoute
                          ? static_cast<QWidget*>(_loginPage.data())
                          : static_cast<QWidget*>(_home.get());
    // Removes only the minimised bit, so a window that was maximised before comes back maximised:
    // minimised plus maximised is 3, and clearing 1 leaves 2.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Replacing the key destroys the previous one along with its connections, so passing null simply
// removes the hot key. A failed registration is only logged, and the object is kept.
void AppShell::installOpenKey(std::unique_ptr<platform::GlobalHotKey> key) {
    _openKey = std::move(key);
    if (!_openKey) {
        return;
    }
    connect(_openKey.get(), &platform::GlobalHotKey::pressed, this, &AppShell::onOpenKey);
    connect(_openKey.get(), &platform::GlobalHotKey::released, this,
            [] { LogUtils::d(QStringLiteral("onKeyUp+") + QString::fromUtf8(kOpenKeyJson)); });
    if (!_openKey->registerKey(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier)) {
        LogUtils::i(
            QStringLiteral("system-wide hot key Control+Alt+O unsupported: no key grab on this desktop"));
    }
}

void AppShell::onOpenKey() {
    QWidget* window = _loginPage && _route == AppSession::kLoginRoute
                          ? static_cast<QWidget*>(_loginPage.data())
                          : static_cast<QWidget*>(_home.get());
    // A hidden window counts as minimised, because hiding does not set the minimised state and the
    // key should bring such a window back.
    const bool minimized = window->isMinimized() || !window->isVisible();
    if (openKeyAction(minimized, window->isActiveWindow()) == OpenKeyAction::Minimize) {
        window->showMinimized();
    } else {
        raiseWindow();
    }
}

void AppShell::dismissToolTips() {
    QToolTip::hideText();
    controls::dismissAllTooltips();
}

void AppShell::showContactUs() {
    QWidget* over =
        _loginPage && _loginPage->isVisible() ? static_cast<QWidget*>(_loginPage.data()) : _home.get();
    auto* dialog = new controls::ContactUs(over);
    dialog->open();
}

// An installed handler takes over the whole shutdown, so the event loop is not told to quit here
// as well.
void AppShell::closeApp() {
    if (_quit) {
        _quit();
        return;
    }
    QCoreApplication::quit();
}

}  // namespace vorlen
