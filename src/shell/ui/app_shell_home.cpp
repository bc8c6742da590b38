// The home route of the window side: the main page, the main window's life, the tray and the
// update dialogs.
#include "shell/ui/app_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "account/login_device_manager.h"
#include "account/ui/login_page.h"
#include "account/ui/user_portrait_view.h"
#include "account/user_info_manager.h"
#include "editor/link_opener.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/crypto_util.h"
#include "foundation/data_paths.h"
#include "foundation/dialog_counter.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "platform/installer_launcher.h"
#include "shell/app_session.h"
#include "shell/main_window_lifecycle.h"
#include "shell/start_up_timeline.h"
#include "shell/ui/system_tray.h"
#include "shell/ui/update_dialogs.h"
#include "shell/ui/user_info_dialog.h"
#include "shell/update_installer.h"
#include "sync/socket_servers.h"

namespace vorlen {

namespace {

// The return after the switch covers a state outside the four listed values.
SendPointManager::Lifecycle lifecycleOf(Qt::ApplicationState state) {
    using L = SendPointManager::Lifecycle;
    switch (state) {
        case Qt::ApplicationActive:
            return L::resumed;
        case Qt::ApplicationInactive:
            return L::inactive;
        case Qt::ApplicationHidden:
            return L::hidden;
        case Qt::ApplicationSuspended:
            return L::paused;
    }
    return L::detached;
}

// A QCoro task starts running when it is called, so it has already reached its first wait by the
// time it arrives here. Dropping the Task object does not cancel the coroutine; it runs on to its
// end, and its result is lost.
template <typename T>
void detach(QCoro::Task<T> task) {
    // Started and left running; nothing waits for it.
    (void)task;
}

}  // namespace

// Replaces the factory already set for this tab, if there is one. enterHome hands the factories to
// the page, so set them before home is entered. The index is not checked, so `tab` must be a real
// page.
void AppShell::setMainPageFactory(MainPageTab tab, MainPageFactory factory) {
    _pageFactories[static_cast<size_t>(tab)] = std::move(factory);
}

void AppShell::setSafetyBoxLocker(SafetyBoxLocker* locker) {
    _session->teardown().setLocker(locker);
}

// The installer gets a bare pointer to this object, so set it before an update is started.
void AppShell::setInstallerLauncher(std::unique_ptr<platform::InstallerLauncher> launcher) {
    _launcher = std::move(launcher);
}

// Without a hold, or once the hold has been destroyed, the work runs inside this call. Callers
// must therefore have set up whatever the work uses before they get here.
void AppShell::afterFirstPaint(const QString& name, std::function<void()> work) {
    if (_afterPaint) {
        _afterPaint->later(name, std::move(work));
    } else {
        work();
    }
}

// Looked up each time and not kept, because every home entry registers a new controller and
// leaveHome removes it.
MainPageController* AppShell::mainPageController() const {
    return _session->controllers().find<MainPageController>();
}

// Needs a started session for the store. The checker gets this shell as its dialog host and asks
// for the update dialog through showUpdateDialog.
void AppShell::startVersions() {
    VersionCheckerDeps deps;
    deps.store = &_session->services().keyValueStore();
    deps.dialogs = this;
    deps.appVersion = AppGlobals::appVersion();
    _versions = std::make_unique<VersionChecker>(deps);
    _versions->initNewVersion();
}

bool AppShell::openUrl(const QUrl& url) {
    if (_openUrl) {
        return _openUrl(url);
    }
    editor::LinkOpener::instance().open(url);
    return true;
}

// Builds the page, then the window's life, then the event sources that feed it, and last the work
// that can wait for the first paint. The callbacks capture this shell and read its members when
// they are called, so they follow later changes of route or user.
void AppShell::enterHome() {
    // Makes a repeated entry start clean: the old controller leaves the registry before the new
    // one is put in, and the old listeners do not stay beside the new ones.
    leaveHome();
    PageControllerRegistry& registry = _session->controllers();
    MainPageController& pages = registry.put(std::make_unique<MainPageController>());

    MainPageDeps deps;
    deps.controller = &pages;
    deps.pages = _pageFactories;
    deps.quit = [this] { closeApp(); };
    deps.rail.store = &_session->services().keyValueStore();
    deps.rail.showQuestionnaire = [](QWidget* window) {
        detach(UserPortraitView::mayShowUserPortrait(window));
    };
    deps.rail.openUrl = [this](const QUrl& url) { (void)openUrl(url); };
    deps.rail.openUserPopup = [this](const QString& url, QWidget* header) {
        UserInfoDialog::Deps popup;
        // Passed as functions and not as values, so the popup asks for the controller and the user
        // at the moment it needs them.
        popup.mainPages = [this] { return mainPageController(); };
        popup.uid = [] { return UserInfoManager::instance().getUserId(); };
        popup.name = [] {
            const std::optional<UserInfo> user = UserInfoManager::instance().getUserInfo();
            // No signed-in user and a user without a name both give an empty string.
            return user ? user->username().value_or(QString()) : QString();
        };
        UserInfoDialog::showUserInfoDialog(_home.get(), url, header, popup);
    };
    _mainPage = new MainPage(deps);
    // The main window takes ownership of the page and would delete a previous central widget on
    // the spot, which is why leaveHome takes the old page out beforehand.
    _home->setCentralWidget(_mainPage);

    MainWindowLifecycleDeps life;
    life.locker = &_session->teardown().locker();
    life.connectivityResume = [] { ConnectivityManager::getInstance().resume(); };
    life.deviceOnResume = [] { LoginDeviceManager::instance().onResume(); };
    life.refreshConfigs = [] {
        detach(UserConfigManager::instance().fetchUserConfig());
        detach(AppConfigureUtil::instance().init());
    };
    // The first focus comes with the first frame: its reconnect and version check wait for it.
    life.reconnectSyncSocket = [this] {
        afterFirstPaint(QStringLiteral("sync socket reconnect"), [this] {
            // Tested when the work runs and not when it is queued, since the controller may come
            // or go while the first paint is awaited.
            if (_session->controllers().containsNamed(QStringLiteral("ContentController"))) {
                detach(SocketServers::connectScoket(_session->services().syncSocket()));
            }
        });
    };
    life.versionCheck = [this] {
        afterFirstPaint(QStringLiteral("version check on focus"), [this] {
            if (_versions) {
                detach(_versions->getSysVersionInfo(false, true));
            }
        });
    };
    life.quit = [this] { closeApp(); };
    life.hideWindow = [this] { _home->hide(); };
    life.closeTopDialog = [this] { closeTopDialog(); };
    life.onSignInPage = [this] { return _route == AppSession::kLoginRoute; };
    // Writes the four keys that placeHomeWindow reads at the next start. They are stored as
    // doubles because storedBound treats everything else as missing.
    life.saveBounds = [](const QRect& r) {
        AppStorageUtil::put(QStringLiteral("screenWidth"), double(r.width()));
        AppStorageUtil::put(QStringLiteral("screenHeight"), double(r.height()));
        AppStorageUtil::put(QStringLiteral("windowLeft"), double(r.x()));
        AppStorageUtil::put(QStringLiteral("windowTop"), double(r.y()));
    };
    life.lifecycleToPoints = [](SendPointManager::Lifecycle s) {
        SendPointManager::instance().didChangeAppLifecycleState(s);
    };
    _lifecycle = std::make_unique<MainWindowLifecycle>(life);
    // The connection is kept so that leaveHome can cut it. Otherwise a second home entry would
    // report each change of state twice.
    _appState =
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (_lifecycle) {
                _lifecycle->onAppState(lifecycleOf(s));
            }
        });

    // Upgrade notices of HTTP answers, for as long as the home page lives.
    _noticeListener = onEvent(bus::httpUpdateVersion, this, [this](const QVariantMap& notice) {
        const ReadResult<APPVersionSocketModel> read =
            APPVersionSocketModel::fromJson(QJsonObject::fromVariantMap(notice));
        // A notice that does not parse is dropped, and the HTTP answer that carried it is
        // unaffected.
        if (read.ok() && _versions) {
            _versions->onlyCheckVersion(read.value());
        }
    });

    // The tray is created at the first home entry and kept through sign-outs, so its callbacks
    // look at the route each time. Its availability test is handed over at this point, and one set
    // later is not picked up.
    if (!_tray) {
        SystemTray::Deps tray;
        tray.signedOut = [this] { return _route != AppSession::kHomeRoute; };
        tray.showWindow = [this] { raiseWindow(); };
        tray.quit = [this] {
            closeApp();
            _home->close();
        };
        tray.available = _trayAvailable;
        _tray = std::make_unique<SystemTray>(tray);
    }
    _tray->initSystemTray();
    // After the first frame: the home size (a sign-in in this run leaves the sign-in size
    // behind), centred when no left edge is stored.
    QTimer::singleShot(0, this, [this] {
        // The home page may be left again before the timer fires; the sign-in flow must not have
        // its hidden main window resized.
        if (_mainPage) {
            sizeHomeWindowForHome();
        }
    });
    afterFirstPaint(QStringLiteral("version check"), [this] {
        if (_versions) {
            detach(_versions->getSysVersionInfo(false, false));
        }
        // The client system configuration again at each home entry (a sign-in may change it).
        detach(AppConfigureUtil::instance().init());
    });
}

// Also works when home was never entered, as enterHome and the destructor rely on. The sources of
// events are cut first, then the window's life ends, and only then does the page go, so no late
// event reaches a page that is being taken down.
void AppShell::leaveHome(bool now) {
    if (_appState) {
        disconnect(_appState);
    }
    // Zero means no listener is registered.
    if (_noticeListener) {
        offEvent(bus::httpUpdateVersion, _noticeListener);
        _noticeListener = 0;
    }
    _lifecycle.reset();
    if (_mainPage) {
        MainPage* page = _mainPage;
        _mainPage = nullptr;
        // Sign-out may run inside one of the page's own handlers: it goes once they returned.
        _home->takeCentralWidget();
        // takeCentralWidget passes ownership to the caller, so the page has to be deleted here,
        // either now or later.
        page->hide();
        if (now) {
            delete page;
        } else {
            page->deleteLater();
            // Pages already deleted are dropped from the list, which would otherwise grow by one
            // at each sign-out. What remains is what the destructor still has to delete.
            _leavingPages.removeIf([](const QPointer<MainPage>& gone) { return gone.isNull(); });
            _leavingPages.append(page);
        }
    }
    _session->controllers().removeType<MainPageController>();
}

// Translates the main window's events into calls on its life. All events but Close are only
// observed and go on to the window as usual.
bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _home.get() || !_lifecycle) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::WindowActivate:
            _lifecycle->onFocus();
            break;
        case QEvent::WindowDeactivate:
            _lifecycle->onBlur();
            break;
        case QEvent::Close:
            // Close prevention: the window's life decides (a dialog closes first, else quit).
            event->ignore();
            _lifecycle->onCloseRequest();
            // Stops the event here, so the window's own close handling cannot accept it after all.
            return true;
        case QEvent::WindowStateChange:
            // This event also comes when the window is maximised or restored, so the state itself
            // has to be checked.
            if (_home->isMinimized()) {
                _lifecycle->onMinimised();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes made while the window is hidden, such as the sizing at start-up,
            // are not the user's and must not be passed on as new bounds.
            if (_home->isVisible()) {
                _lifecycle->onBoundsChanged(_home->geometry());
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// Closes at most one thing per call: the topmost counted page, else the active modal, else the
// last visible dialog among the main window's children. Each branch returns at once, so repeated
// requests peel off one layer at a time.
void AppShell::closeTopDialog() {
    // The topmost counted page of any kind: a dialog, the video page over the window, ...
    if (auto* page = qobject_cast<QWidget*>(DialogCounter::instance().topPage())) {
        page->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        return;
    }
    const QList<QDialog*> dialogs = _home->findChildren<QDialog*>();
    // Walks backwards because children added later come later in the list and are more likely to
    // lie on top. Hidden dialogs are skipped, as they may be kept for reuse.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if ((*it)->isVisible()) {
            (*it)->close();
            return;
        }
    }
}

// Returns false if neither window is visible or there is no checker, and true as soon as the
// dialog is open, without waiting for the user's choice.
bool AppShell::showUpdateDialog() {
    QWidget* over =
        _home->isVisible()
            ? static_cast<QWidget*>(_home.get())
            : (_loginPage && _loginPage->isVisible() ? static_cast<QWidget*>(_loginPage.data()) : nullptr);
    if (!over || !_versions) {
        return false;
    }
    auto* dialog = new UpdateVersionDialog(
        over, *_versions, [this] { showUpdatingDialog(); },
        [this] {
            const QJsonObject body{{"version", _versions->profile().latestVersion.value_or(QString())}};
            QPointer<AppShell> self(this);
            // The lambda captures nothing and takes its data as parameters. Parameters are copied
            // into the coroutine's frame and survive the wait, while captures would die with the
            // temporary lambda at the end of this statement.
            [](QPointer<AppShell> self, QJsonObject body) -> QCoro::Task<> {
                (void)co_await DioManager::getInstance().executePut(
                    QStringLiteral("/v1/user/cancel_client_upgrade"), body, [](int, const QString&) {},
                    false);
                LogUtils::d(QStringLiteral("调用取消升级接口成功"));
                // Both are tested after the wait, because the shell may have been destroyed while
                // the request was under way.
                if (self && self->_versions) {
                    self->_versions->restShow();
                }
            }(self, body);
        });
    dialog->open();
    return true;
}

// Opens the progress dialog first and then starts the download, so the user sees it from the
// beginning.
void AppShell::showUpdatingDialog() {
    QWidget* over =
        _home->isVisible() ? static_cast<QWidget*>(_home.get()) : static_cast<QWidget*>(_loginPage.data());
    auto* dialog = new UpdatingDialog(
        over, [this] { closeApp(); }, [this](const QUrl& url) { return openUrl(url); });
    dialog->open();
    // Created on first use, so a launcher set earlier through setInstallerLauncher takes
    // precedence.
    if (!_launcher) {
        _launcher = platform::InstallerLauncher::makeDefault();
    }
    UpdateInstallerDeps deps;
    deps.homePath = DataPaths::mediaRoot(UserInfoManager::instance().getUserId());
    deps.launcher = _launcher.get();
    // Passed as a function, so the key file is read when the installer asks for it and not while
    // the dialog opens.
    deps.publisherKey = [] {
        return CryptoUtil::readKeyConfig("VORLEN_UPDATE_PUBLISHER_KEY_FILE",
                                         QStringLiteral("update_publisher_key.pem"));
    };
    deps.quit = [this] { closeApp(); };
    deps.processId = QCoreApplication::applicationPid();
    _installer = std::make_unique<UpdateInstaller>(deps);
    detach(_installer->downloadUpdate(_versions->profile().downloadUrl.value_or(QString())));
}

}  // namespace vorlen
