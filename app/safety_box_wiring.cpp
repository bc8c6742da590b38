#include "app/safety_box_wiring.h"

#include <QDialog>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "account/user_info_manager.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_wiring.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/route_navigator.h"
#include "discovery/discovery_page_controller.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "notes/content_controller.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box/safety_box_navigator_controller.h"
#include "safety_box/ui/safety_box_navigator_widget.h"
#include "safety_box/ui/safety_box_page.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/ui/app_shell.h"

namespace vorlen {

namespace {

const QString kNavigatorName = QStringLiteral("SafetyBoxNavigatorController");

QString userId() {
    return UserInfoManager::instance().getUserId();
}

std::optional<QString> boundPhone() {
    const std::optional<UserInfo> user = UserInfoManager::instance().getUserInfo();
    return user ? user->phone() : std::nullopt;
}

}  // namespace

SafetyBoxServices::SafetyBoxServices(AppShell& shell)
    : QObject(&shell), _shell(shell), _apis(shell.session().services().apiClient()) {}

SafetyBoxServices::~SafetyBoxServices() = default;

safety_box::ui::SafetyBoxNavigatorWidget* SafetyBoxServices::navigator() const {
    return _navigator.data();
}

void SafetyBoxServices::setWaits(int minStatusMs, int smsTickMs, int refreshDelayMs) {
    _minStatusMs = minStatusMs;
    _smsTickMs = smsTickMs;
    _refreshDelayMs = refreshDelayMs;
}

void SafetyBoxServices::tryLock() {
    if (auto* lock = qobject_cast<safety_box::SafetyBoxNavigatorController*>(
            _shell.session().controllers().findNamed(kNavigatorName))) {
        lock->tryLock();
    }
}

safety_box::SafetyBoxController* SafetyBoxServices::boxController() const {
    return _shell.session().controllers().find<safety_box::SafetyBoxController>();
}

QCoro::Task<bool> SafetyBoxServices::isOpenedSafetyBox() {
    auto asking = _apis.isOpenedSafetyBox();
    co_return co_await std::move(asking);
}

void SafetyBoxServices::pullNoteList() {
    if (safety_box::SafetyBoxController* box = boxController()) {
        box->pullNoteList();
    }
}

void SafetyBoxServices::onMoveOut(const ContentBean& note) {
    if (safety_box::SafetyBoxController* box = boxController()) {
        box->onMoveOut(note);
    } else if (auto* notesPage = _shell.session().controllers().find<notes::ContentController>()) {
        notesPage->initPageData(true);
    }
}

safety_box::ui::SafetyBoxRouteDeps SafetyBoxServices::routeDeps() {
    safety_box::ui::SafetyBoxRouteDeps deps;
    deps.apis = &_apis;
    deps.store = &_shell.session().services().keyValueStore();
    deps.userId = userId;
    deps.phone = boundPhone;
    AppShell* shell = &_shell;
    deps.contactUs = [shell] {
        if (shell->homeWindow()) {
            auto* dialog = new controls::ContactUs(shell->homeWindow());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        }
    };
    deps.relockBox = [shell] {
        if (auto* lock = qobject_cast<safety_box::SafetyBoxNavigatorController*>(
                shell->session().controllers().findNamed(kNavigatorName))) {
            lock->showPasswordPage();
        }
    };
    QPointer<SafetyBoxServices> self(this);
    deps.buildBoxList = [self](safety_box::BoxNavigator& navigator) -> QWidget* {
        return self ? self->buildBoxList(navigator) : nullptr;
    };
    deps.watchPageIndex = [shell](QObject* context, std::function<void(int)> changed) {
        if (auto* pages = shell->session().controllers().find<MainPageController>()) {
            QObject::connect(pages, &MainPageController::currentIndexChanged, context, changed);
        }
    };
    deps.minStatusMs = _minStatusMs;
    deps.smsTickMs = _smsTickMs;
    return deps;
}

QWidget* SafetyBoxServices::buildBoxList(safety_box::BoxNavigator& navigator) {
    AppServices& services = _shell.session().services();
    PageControllerRegistry& registry = _shell.session().controllers();
    safety_box::SafetyBoxControllerDeps deps;
    deps.apis = &_apis;
    deps.api = &services.apiClient();
    deps.store = &services.keyValueStore();
    deps.clock = &services.clock();
    deps.userId = userId;
    deps.online = [] { return ConnectivityManager::getInstance().isConnected(); };
    deps.refreshDelayMs = _refreshDelayMs;
    QPointer<SafetyBoxServices> self(this);
    deps.isInlineEditing = [self] { return self && self->_inlineEditing; };
    deps.setInlineEditing = [self](bool on) {
        if (self) {
            self->_inlineEditing = on;
        }
    };
    safety_box::BoxNavigator* nav = &navigator;
    QPointer<QObject> alive(dynamic_cast<QObject*>(nav));
    deps.backToPassword = [nav, alive] {
        if (alive) {
            QTimer::singleShot(0, alive, [nav, alive] {
                if (alive) {
                    nav->replaceTop(safety_box::kPwdRoute);
                }
            });
        }
    };
    AppShell* shell = &_shell;
    deps.reloadNotesPage = [shell] {
        if (auto* notesPage = shell->session().controllers().find<notes::ContentController>()) {
            notesPage->initPageData(true);
        }
    };
    auto& box = registry.put(std::make_unique<safety_box::SafetyBoxController>(std::move(deps)));
    notes::ui::NoteListViewDeps list;
    list.clock = &services.clock();
    auto* documents = new editor::CachedNoteDocuments(300);
    list.documents = documents;
    auto* page = new safety_box::ui::SafetyBoxPage(box, std::move(list));
    // After the list: the view goes before the documents it reads.
    documents->setParent(page);
    QPointer<safety_box::SafetyBoxController> owned(&box);
    QObject::connect(page, &QObject::destroyed, shell, [shell, owned] {
        // Locking drops the page and with it the only holder of the decrypted notes.
        if (owned) {
            shell->session().controllers().removeType<safety_box::SafetyBoxController>();
        }
    });
    box.onInit();
    return page;
}

QWidget* SafetyBoxServices::buildNavigator(QWidget* parent) {
    PageControllerRegistry& registry = _shell.session().controllers();
    auto lock = std::make_unique<safety_box::SafetyBoxNavigatorController>();
    safety_box::SafetyBoxNavigatorController* lockPtr = lock.get();
    registry.putNamed(kNavigatorName, std::move(lock));
    if (auto* pages = registry.find<MainPageController>()) {
        QObject::connect(pages, &MainPageController::currentIndexChanged, lockPtr,
                         &safety_box::SafetyBoxNavigatorController::onPageIndexChanged);
    }
    safety_box::ui::SafetyBoxNavigatorDeps deps;
    deps.controller = lockPtr;
    QPointer<SafetyBoxServices> self(this);
    const safety_box::ui::SafetyBoxRouteDeps routes = routeDeps();
    deps.buildPage = [routes](const QString& route,
                              const std::optional<safety_box::SafetyBoxPwdPageArgs>& args,
                              safety_box::BoxNavigator& navigator) {
        return safety_box::ui::buildBoxRoute(routes, route, args, navigator);
    };
    deps.boxController = [self]() -> safety_box::SafetyBoxController* {
        return self ? self->boxController() : nullptr;
    };
    AppShell* shell = &_shell;
    deps.leftOpen = [shell] {
        auto* discovery = shell->session().controllers().find<discovery::DiscoveryPageController>();
        return !discovery || discovery->leftOpen();
    };
    deps.changeLeft = [shell] {
        if (auto* discovery = shell->session().controllers().find<discovery::DiscoveryPageController>()) {
            discovery->changeLeft();
        }
    };
    auto* widget = new safety_box::ui::SafetyBoxNavigatorWidget(std::move(deps), parent);
    _navigator = widget;
    QPointer<safety_box::SafetyBoxNavigatorController> owned(lockPtr);
    QObject::connect(widget, &QObject::destroyed, shell, [shell, owned] {
        if (owned) {
            shell->session().controllers().removeNamed({kNavigatorName});
        }
    });
    return widget;
}

void SafetyBoxServices::installSettingsRoutes(controls::RouteNavigator& settings) {
    safety_box::ui::installSettingsRoutes(routeDeps(), settings);
}

QCoro::Task<bool> SafetyBoxServices::showPasswordPage(notes::PwdType type) {
    QWidget* window = _shell.homeWindow();
    QPointer<QDialog> dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("safetyBoxPwdDialog"));
    dialog->setFixedSize(420, 420);
    dialog->setStyleSheet(QStringLiteral("QDialog { border-radius: 6px; }"));
    safety_box::SafetyBoxPwdPageArgs args;
    args.pwdType =
        type == notes::PwdType::checkPwd ? safety_box::PwdType::checkPwd : safety_box::PwdType::newPwd;
    args.isInSafetyBox = false;
    args.isForNoteEncryption = true;
    safety_box::SafeBoxPwdControllerDeps deps;
    deps.apis = &_apis;
    deps.store = &_shell.session().services().keyValueStore();
    deps.userId = userId;
    deps.minStatusMs = _minStatusMs;
    deps.host.closeDialog = [dialog](bool ok) {
        if (dialog) {
            QPointer<QDialog> d = dialog;
            QTimer::singleShot(0, d, [d, ok] {
                if (d) {
                    d->done(ok ? QDialog::Accepted : QDialog::Rejected);
                }
            });
        }
    };
    auto* page = new safety_box::ui::SafetyBoxPwdPage(
        new safety_box::SafeBoxPwdController(args, std::move(deps)), {}, dialog);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(closed);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

SafetyBoxServices& installSafetyBox(AppShell& shell, NotesPageExtras& notes, DiscoveryServices* discovery) {
    auto* services = new SafetyBoxServices(shell);
    QPointer<SafetyBoxServices> guard(services);
    if (discovery) {
        discovery->setSafetyBox(
            [guard](QWidget* parent) { return guard ? guard->buildNavigator(parent) : nullptr; });
    }
    notes.safetyBox = services;
    shell.setSafetyBoxLocker(services);
    shell.session().setSafetyBoxSyncEvent([guard](const QJsonObject& payload) {
        safety_box::SafetyBoxController* box = guard ? guard->boxController() : nullptr;
        if (!box) {
            return false;
        }
        box->onSyncEvent(payload);
        return true;
    });
    return *services;
}

}  // namespace vorlen
