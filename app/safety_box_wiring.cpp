// The safety box's services: its lock, the navigator between its password pages and its list, the
// settings' routes, the password dialog of a note's encryption and the drop of the box's key; the
// box's page of notes is built in app/safety_box_page_wiring.cpp.
#include "app/safety_box_wiring.h"

#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "account/user_info_manager.h"
#include "app/discovery_page_wiring.h"
#include "app/note_page_services.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_wiring.h"
#include "controls/media/media_image_source.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/notice_controls.h"
#include "controls/ui/route_navigator.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "detail/ui/note_detail_helper.h"
#include "discovery/discovery_page_controller.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/file_select_helper.h"
#include "long_note/long_note_window_manager.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"
#include "notes/utils/note_clipboard.h"
#include "safety_box/box_note_decryption.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box/safety_box_navigator_controller.h"
#include "safety_box/ui/safety_box_navigator_widget.h"
#include "safety_box/ui/safety_box_page.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "sharing/ui/share_action_ports.h"
#include "sharing/ui/share_helper.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/ui/app_shell.h"
#include "transfer/oss_token_manager.h"
#include "voice/pcm_file_mp3_encoder.h"

namespace vorlen {

namespace {

// The registry key of the lock. buildNavigator stores the lock under it, and tryLock, relockBox
// and the widget's destroyed handler look it up or remove it by the same string, so they must keep
// sharing this constant.
const QString kNavigatorName = QStringLiteral("SafetyBoxNavigatorController");

QString userId() {
    return UserInfoManager::instance().getUserId();
}

// Empty in two cases that the caller can't tell apart: no user info is there, or the user has no
// phone.
std::optional<QString> boundPhone() {
    const std::optional<UserInfo> user = UserInfoManager::instance().getUserInfo();
    return user ? user->phone() : std::nullopt;
}

}  // namespace

// The shell is both the Qt parent and a stored reference, so it deletes this object and must
// outlive it. Closures that may run later therefore hold a QPointer to the services but the plain
// pointer of the shell.
SafetyBoxServices::SafetyBoxServices(AppShell& shell)
    : QObject(&shell), _shell(shell), _apis(shell.session().services().apiClient()) {}

SafetyBoxServices::~SafetyBoxServices() = default;

safety_box::ui::SafetyBoxNavigatorWidget* SafetyBoxServices::navigator() const {
    return _navigator.data();
}

// Reaches only what is built afterwards: routeDeps copies the status and tick waits by value, so a
// navigator already made keeps its old ones. showPasswordPage reads the status wait again on each
// call.
void SafetyBoxServices::setWaits(int minStatusMs, int smsTickMs, int refreshDelayMs) {
    _minStatusMs = minStatusMs;
    _smsTickMs = smsTickMs;
    _refreshDelayMs = refreshDelayMs;
}

// The lock is looked up on each call instead of being kept, because it is registered by
// buildNavigator and removed with the widget. Without a navigator this does nothing.
void SafetyBoxServices::tryLock() {
    if (auto* lock = qobject_cast<safety_box::SafetyBoxNavigatorController*>(
            _shell.session().controllers().findNamed(kNavigatorName))) {
        lock->tryLock();
    }
}

// Null when no box controller is registered, which the callers take as a locked box.
// dropKeyWhenIdle relies on this too: a controller found here means the key is still in use.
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

// An open box handles the note itself. With no box registered, the notes page is loaded afresh
// instead and the note is not looked at; with neither, nothing happens.
void SafetyBoxServices::onMoveOut(const ContentBean& note) {
    if (safety_box::SafetyBoxController* box = boxController()) {
        box->onMoveOut(note);
    } else if (auto* notesPage = _shell.session().controllers().find<notes::ContentController>()) {
        notesPage->initPageData(true);
    }
}

// Shared by the box's navigator and the settings' routes, so both reach the same lock, store and
// API. The user id and phone are passed as functions, so they are read when a page asks and not
// when the routes are set up.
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
            // open() returns at once and nothing keeps the pointer, so the dialog must delete
            // itself on close; otherwise closed ones would pile up under the home window.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        }
    };
    // Can also run from the settings' routes, when the discovery page may not have built a
    // navigator; then there is no lock to find and nothing is shown.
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
    // The caller's context is the receiver, so the connection ends with that object. The main page
    // controller must be registered by the time of the call, as nothing connects later.
    deps.watchPageIndex = [shell](QObject* context, std::function<void(int)> changed) {
        if (auto* pages = shell->session().controllers().find<MainPageController>()) {
            QObject::connect(pages, &MainPageController::currentIndexChanged, context, changed);
        }
    };
    deps.minStatusMs = _minStatusMs;
    deps.smsTickMs = _smsTickMs;
    return deps;
}

// The key goes only when no box controller is registered and no long-note window holds a box note.
// For example, the box locks while such a window is open: the flag is set and the key stays; when
// the window reports its change, this runs again, clears the flag and drops the key. If the box
// was opened again in between, the first check keeps the key.
void SafetyBoxServices::dropKeyWhenIdle() {
    if (boxController()) {
        return;
    }
    if (_longNotes && _longNotes->holdsVaultNote()) {
        _dropKeyPending = true;
        return;
    }
    _dropKeyPending = false;
    db::CryptoOfflineVaultSealer::dropKey();
}

void SafetyBoxServices::setLongNoteWindows(long_note::LongNoteWindowManager* windows) {
    _longNotes = windows;
    if (windows) {
        QPointer<SafetyBoxServices> self(this);
        QObject::connect(windows, &long_note::LongNoteWindowManager::holdsVaultNoteChanged, this, [self] {
            // Only a drop that was put off is taken up here, so a window's change while none is
            // pending leaves the key alone. The signal may report either state, so dropKeyWhenIdle
            // asks the windows again.
            if (self && self->_dropKeyPending) {
                self->dropKeyWhenIdle();
            }
        });
    }
}

void SafetyBoxServices::updateNoteItem(const ContentBean& note, bool replace) {
    if (safety_box::SafetyBoxController* box = boxController()) {
        box->updateNoteItem(note, replace);
    }
}

QWidget* SafetyBoxServices::buildNavigator(QWidget* parent) {
    PageControllerRegistry& registry = _shell.session().controllers();
    auto lock = std::make_unique<safety_box::SafetyBoxNavigatorController>();
    safety_box::SafetyBoxNavigatorController* lockPtr = lock.get();
    // The registry owns the lock from here on; the widget and the connections work with the plain
    // pointer, which stays valid only while the lock is registered.
    registry.putNamed(kNavigatorName, std::move(lock));
    if (auto* pages = registry.find<MainPageController>()) {
        QObject::connect(pages, &MainPageController::currentIndexChanged, lockPtr,
                         &safety_box::SafetyBoxNavigatorController::onPageIndexChanged);
    }
    safety_box::ui::SafetyBoxNavigatorDeps deps;
    deps.controller = lockPtr;
    QPointer<SafetyBoxServices> self(this);
    const safety_box::ui::SafetyBoxRouteDeps routes = routeDeps();
    // The route deps are copied into the closure, so pages built later use the same waits and
    // callbacks as the first one.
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
        // With no discovery controller the left side counts as open.
        return !discovery || discovery->leftOpen();
    };
    deps.changeLeft = [shell] {
        if (auto* discovery = shell->session().controllers().find<discovery::DiscoveryPageController>()) {
            discovery->changeLeft();
        }
    };
    auto* widget = new safety_box::ui::SafetyBoxNavigatorWidget(std::move(deps), parent);
    _navigator = widget;
    // Null once this widget's lock is gone. A widget destroyed late then leaves the name alone,
    // and can't remove another lock registered under it.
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
    // The dialog is a child of the home window and can be deleted with it while the coroutine is
    // suspended, so each later use goes through a QPointer.
    QPointer<QDialog> dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("safetyBoxPwdDialog"));
    dialog->setFixedSize(420, 420);
    dialog->setStyleSheet(QStringLiteral("QDialog { border-radius: 6px; }"));
    safety_box::SafetyBoxPwdPageArgs args;
    // Whatever is not checkPwd becomes newPwd, so a value added to the notes' enum would land on
    // the new-password page.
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
            // The close waits for the next turn of the event loop, so the page's call into
            // closeDialog returns before done() ends the dialog. The dialog is also the timer's
            // context: if it is deleted first, the timer never fires.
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
    // open() doesn't block, so no nested event loop runs; the coroutine waits for finished
    // instead. As closeDialog puts done() off by a turn, a close asked for during set-up still
    // comes after the wait has begun.
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(closed);
    if (dialog) {
        dialog->deleteLater();
    }
    // True only for an accepted dialog; closing it in another way, such as with Escape, gives
    // false.
    co_return result == QDialog::Accepted;
}

SafetyBoxServices& installSafetyBox(AppShell& shell, NotesPageExtras& notes, DiscoveryServices* discovery) {
    auto* services = new SafetyBoxServices(shell);
    QPointer<SafetyBoxServices> guard(services);
    if (discovery) {
        discovery->setSafetyBox(
            [guard](QWidget* parent) { return guard ? guard->buildNavigator(parent) : nullptr; });
    }
    // Must come before setPageExtras, which takes a copy: set later, the pointer would be missing
    // from the extras that the box page uses.
    notes.safetyBox = services;
    services->setPageExtras(notes);
    shell.setSafetyBoxLocker(services);
    shell.session().setSafetyBoxSyncEvent([guard](const QJsonObject& payload) {
        // False tells the session that no open box took the push; true means that the box was
        // handed the payload.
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
