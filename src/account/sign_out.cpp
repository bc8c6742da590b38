/*
 * Ends the session in two stages: a server stage that logs out this device, or the user when that
 * does not succeed, and a local stage that empties stored state and moves the window to the
 * sign-in route. A "tokenInvalid" event or a direct call enters through exitLogin, which awaits
 * serverPart; that ends in cleanupAndGoLogin, which can also be called alone for a purely local
 * sign-out. Each stage has its own running flag, and the global login flag blocks both. The
 * coroutines check a QPointer after each wait, because this object may be destroyed meanwhile.
 */
#include "account/sign_out.h"

#include "account/login_device_manager.h"
#include "account/session_teardown.h"
#include "account/user_info_manager.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"

#include <QJsonObject>
#include <QPointer>

namespace vorlen {

namespace {

const QString kLoginRoute = QStringLiteral("/login");

const QStringList& pageControllers() {
    static const QStringList names{QStringLiteral("ContentController"),
                                   QStringLiteral("ContentListController"),
                                   QStringLiteral("ContentBottomController"),
                                   QStringLiteral("ContentLeftController"),
                                   QStringLiteral("FolderSectionController"),
                                   QStringLiteral("FolderVivarController"),
                                   QStringLiteral("FolderDragDropController"),
                                   QStringLiteral("AiHelperController"),
                                   QStringLiteral("AiAssistantLogic"),
                                   QStringLiteral("AiAssistantAnswerLogic"),
                                   QStringLiteral("AiAssistantBottomBarLogic"),
                                   QStringLiteral("HistoryRecordLogic"),
                                   QStringLiteral("NoteSelectionController"),
                                   QStringLiteral("BookDetailLogic"),
                                   QStringLiteral("BookListLogic"),
                                   QStringLiteral("ThemeListLogic"),
                                   QStringLiteral("ThemeDetailLogic"),
                                   QStringLiteral("DiscoveryPageController"),
                                   QStringLiteral("SafetyBoxNavigatorController")};
    return names;
}

}  // namespace

SignOut::SignOut(UserInfoManager& users, LoginDeviceManager& devices, DioManager& client,
                 AppNavigator& navigator, SessionTeardown& teardown, QObject* parent)
    : QObject(parent),
      _users(users),
      _devices(devices),
      _client(client),
      _navigator(navigator),
      _teardown(teardown) {}

namespace {
// The pointer is not owning, so whoever destroys the registered object has to set another one or
// nullptr first.
SignOut*& currentSignOut() {
    static SignOut* s = nullptr;
    return s;
}
}  // namespace

SignOut* SignOut::current() {
    return currentSignOut();
}

void SignOut::setCurrent(SignOut* signOut) {
    currentSignOut() = signOut;
}

bool& SignOut::globalLoginFlag() {
    static bool flag = false;
    return flag;
}

void SignOut::listenForInvalidToken() {
    // The task handle is dropped: a QCoro task starts at once and runs on without it.
    onEvent(bus::tokenInvalid, this, [this] { (void)exitLogin(); });
}

QCoro::Task<> SignOut::exitLogin() {
    if (globalLoginFlag() || _signingOut) {
        co_return;
    }
    // Set before the first wait, so when several requests fail with an invalid token in one turn,
    // the second call already finds the flag and returns.
    _signingOut = true;
    QPointer<SignOut> self(this);
    // Route changes wait for the end of the current frame: the server part runs on the next turn.
    co_await sleepFor(Clock::instance(), 0, this);
    if (!self) {
        co_return;
    }
    // This returns once the clean-up is scheduled, not when it has run, so isSigningOut can be
    // false while isCleaningUp is still true.
    co_await serverPart();
    if (self) {
        _signingOut = false;
    }
}

QCoro::Task<> SignOut::serverPart() {
    QPointer<SignOut> self(this);
    // Locking the box and dropping the key come before the first network wait, so a slow server
    // cannot delay them.
    _teardown.lockSafetyBox();
    // The next user of this window must not send vault notes under this user's key.
    db::CryptoOfflineVaultSealer::dropKey();
    const bool deviceLoggedOut = co_await _devices.logoutCurrentDevice();
    if (!self) {
        co_return;
    }
    // The result of the user logout is discarded: the local clean-up follows whatever the server
    // answers.
    if (!deviceLoggedOut) {
        (void)co_await _client.executePut(
            Environment::instance().serverHost() + QStringLiteral("/v1/user/logout"), QJsonObject{}, {},
            false);
        if (!self) {
            co_return;
        }
    }
    cleanupAndGoLogin();
}

void SignOut::cleanupAndGoLogin() {
    // With the sign-in route already shown there is nothing to leave, and a second run would clear
    // the listeners that the page has just set up.
    if (_cleaningUp || globalLoginFlag() || _navigator.currentRoute() == kLoginRoute) {
        return;
    }
    _cleaningUp = true;
    // The steps run from the clock and not inside the caller, which may itself be an event-bus
    // listener that they remove. The flag stays set for another 600 ms after them, so requests
    // that arrive while the route changes are dropped.
    Clock::instance().schedule(0, this, [this]() {
        cleanupSteps();
        Clock::instance().schedule(kSettleMs, this, [this]() { _cleaningUp = false; });
    });
}

void SignOut::cleanupSteps() {
    // A local sign-out (a kick-out notice) comes here without the server part, which has
    // already closed the box: a key still held means an open box that must close now.
    if (db::CryptoOfflineVaultSealer::heldKey()) {
        _teardown.lockSafetyBox();
        db::CryptoOfflineVaultSealer::dropKey();
    }
    _teardown.cancelMindMapExports();
    _devices.clear();  // its key is built from the user id, so before the user is cleared
    _users.clear();
    KeyValueStore& store = AppStorageUtil::store();
    for (const char* key : {"userId", "screenWidth", "screenHeight", "windowLeft", "windowTop", "AI_WIDTH",
                            "lastUserPortraitDateTime", "user_global_config_cache"}) {
        store.remove(QString::fromLatin1(key));
    }
    _teardown.resetQuestionnaireShown();
    _teardown.forgetUserConfig();
    _teardown.clearStorageCredentials();
    eventBus().off(bus::bookDelete.key());
    _teardown.forgetBookCovers();
    _teardown.closeSockets();
    _teardown.closeLongNoteWindow();
    // Comes after the teardown calls and takes this object's own "tokenInvalid" listener with it.
    eventBus().clear();
    _navigator.replaceAll(kLoginRoute);
    // The page controllers outlive the route change by 600 ms, so pages that are still closing can
    // use them. The route is checked again then: if the user has signed in meanwhile and "/home"
    // is showing, the controllers may belong to the new pages and must stay.
    Clock::instance().schedule(kSettleMs, this, [this]() {
        if (_navigator.currentRoute() == kLoginRoute) {
            _navigator.removePageControllers(pageControllers());
        }
    });
}

}  // namespace vorlen
