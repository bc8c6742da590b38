/*
 * Builds the window's object graph, publishes parts of it as process-wide current instances, and
 * withdraws them again on destruction. The constructor only wires objects; start() installs the
 * listeners and sync handlers, initialRoute() picks the first page from the stored user, and
 * onHomeEntered() sets up again what a sign-out or a rejected token removed. Many callbacks read a
 * session member or a current pointer when they run, so pages can set or clear their hooks after
 * start().
 */
#include "shell/app_session.h"

#include "account/login_device_manager.h"
#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "models/note_context_provider.h"
#include "notes/tasks/note_tasks.h"
#include "shell/app_service.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/store_sync_handlers.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_servers.h"
#include "sync/socket_stream_manager_util.h"
#include "sync/web_socket_data.h"
#include "transfer/oss_offline_media_uploader.h"

namespace vorlen {

namespace {

// Fills in only an empty folder; a path the caller chose passes through unchanged.
AppServicesConfig withDataFolder(AppServicesConfig config) {
    if (config.dataFolder.isEmpty()) {
        config.dataFolder = DataPaths::dataDir();
    }
    return config;
}

}  // namespace

// Members are built in their declaration order, so _teardown exists when SignOut receives it.
// _noteTasks is made in the body because it needs the clock, client and socket of the finished
// _appServices.
AppSession::AppSession(AppNavigator& navigator, AppServicesConfig config, QObject* parent)
    : QObject(parent),
      _appServices(std::make_unique<AppServices>(withDataFolder(std::move(config)))),
      _signOut(std::make_unique<SignOut>(UserInfoManager::instance(), LoginDeviceManager::instance(),
                                         DioManager::getInstance(), navigator, _teardown)),
      _syncData(std::make_unique<WebSocketData>(SocketManagerUtil::instance())) {
    SignOut::setCurrent(_signOut.get());
    _appServices->makeCurrent();
    notes::NoteTasksDeps tasks;
    // These are borrowed pointers into _appServices. _noteTasks is declared last and so destroyed
    // first, before the services it points to.
    tasks.clock = &_appServices->clock();
    tasks.api = &_appServices->apiClient();
    tasks.socket = &_appServices->syncSocket();
    // Looks the configuration up on each call, so one loaded or cleared later counts; without a
    // configuration automatic summaries are off.
    tasks.autoSummaryEnabled = [] {
        const auto& config = UserConfigManager::instance().config();
        return config && config->aiAutoSummaryEnabled;
    };
    _noteTasks = std::make_unique<notes::NoteTasks>(tasks);
    NoteContextProvider::setInstance(&_noteTasks->context());
    _services.setVideoParseInfo(
        [this](const QJsonObject& payload) { _noteTasks->parses().syncVideoParseInfo(payload); });
    // The false result tells the caller that no notes page was open and nothing was reloaded.
    _services.setReloadAppData([this] {
        if (!_views.notesPageOpen()) {
            return false;
        }
        _views.reloadAppData();
        return true;
    });
}

AppSession::~AppSession() {
    // Cleared only while it is still this session's context, so an instance set by someone else
    // since then stays in place.
    if (NoteContextProvider::instance() == &_noteTasks->context()) {
        NoteContextProvider::setInstance(nullptr);
    }
    // The callback reaches into _noteTasks, which is destroyed before _services, so it has to go
    // first.
    _services.setVideoParseInfo({});
    if (SignOut::current() == _signOut.get()) {
        SignOut::setCurrent(nullptr);
    }
    CentrifugeManager::instance().setSignOut({});
}

void AppSession::start() {
    // The display preferences, before any page reads them.
    KeyValueStore& store = _appServices->keyValueStore();
    _controllers.put(std::make_unique<AppService>(store)).init();
    // The reload function is looked up on each call: the notes page may set it after start(), and
    // until then the answer is false.
    _controllers
        .put(std::make_unique<AppStyles>(store,
                                         [this]() { return _notesPageReload ? _notesPageReload() : false; }))
        .init();
    ConnectivityManager::getInstance().initListen();
    OssOfflineMediaUploader::install();
    // A kick-out notice is a local sign-out only: the server already dropped this device.
    CentrifugeManager::instance().setSignOut([] {
        // Asks for the current sign-out when the notice arrives instead of capturing one, so a
        // notice without a current sign-out does nothing.
        if (SignOut* s = SignOut::current()) {
            s->cleanupAndGoLogin();
        }
    });
    _syncData->initializeSocketListener();
    // The listener goes through _pendingKept, so setPendingKeptListener() can change or empty the
    // target without installing the handlers again.
    installStoreSyncHandlers(*_syncData, _services, _views)
        ->setPendingKeptListener([this](const QString& uid) {
            if (_pendingKept) {
                _pendingKept(uid);
            }
        });
    // A token the sync socket's server refused signs the session out once.
    QObject::connect(&SocketManagerUtil::instance(), &SocketManagerUtil::tokenRejected, this,
                     [] { emitEvent(bus::tokenInvalid); });
    SocketServers::followEnvironment(Environment::instance(), SocketManagerUtil::instance(),
                                     SocketStreamManagerUtil::instance(), CentrifugeManager::instance());
}

QString AppSession::initialRoute() {
    UserInfoManager& users = UserInfoManager::instance();
    std::optional<UserInfo> user = users.getUserInfo();
    // The old entry is consulted only when a user is stored without a token; a token already in
    // the record wins.
    if (user && users.getToken().isEmpty()) {
        // An older build kept the token apart under "authToken"; it joins the record (and so
        // moves into protected storage).
        const QString legacy = AppStorageUtil::store().getString(QStringLiteral("authToken"));
        if (!legacy.isEmpty()) {
            user->setToken(legacy);
            // Saved before the old entry is removed, so a stop between the two steps leaves a
            // duplicate, not a lost token.
            users.saveUserInfo(*user);
            AppStorageUtil::store().remove(QStringLiteral("authToken"));
        }
    }
    // Reads the token again because the step above may just have stored it. A stored user whose
    // token is still empty goes to "/login".
    const bool signedIn = user.has_value() && !users.getToken().isEmpty();
    SignOut::globalLoginFlag() = !signedIn;
    return signedIn ? kHomeRoute : kLoginRoute;
}

void AppSession::onHomeEntered(const std::function<void(std::function<void()>)>& later) {
    _signOut->listenForInvalidToken();
    _syncData->initializeSocketListener();
    // Captures nothing of the session, so `later` may run it at any time, even after this object
    // is gone.
    const auto registerDevice = [] { (void)LoginDeviceManager::instance().start(); };
    if (later) {
        later(registerDevice);
    } else {
        registerDevice();
    }
}

}  // namespace vorlen
