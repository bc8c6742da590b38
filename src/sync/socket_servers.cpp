/*
 * Ties the sockets to the app's session, stored device id and environment. Start-up settles the
 * device id and hands the sync socket its host and a token source; later an environment change
 * moves the connections in use, and a sign-out closes them all. The functions keep no connection
 * state of their own and work on the managers passed in.
 */
#include "sync/socket_servers.h"

#include <QJsonObject>

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/environment.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "foundation/user_session.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_stream_manager_util.h"

namespace vorlen {

namespace {

// Built on first use, so it is ready whatever the order of static initialisation; it stays empty
// until a source is set.
std::function<QString()>& hostSource() {
    static std::function<QString()> source;
    return source;
}

// Passed to `init` as a function, so the token is read from the session at each call and not
// frozen at start-up.
QString userToken() {
    return UserSession::instance().token();
}

}  // namespace

void SocketServers::setHostDeviceId(std::function<QString()> source) {
    hostSource() = std::move(source);
}

// Tries the stored id, then the host's source, then a new ULID followed by the user's namespace,
// if any. A stored id wins, so a source set after the first call has no effect while that id
// remains.
QString SocketServers::getDeviceId() {
    QString id = AppStorageUtil::get(QStringLiteral("WEBSCOKET_ID"), QString()).toString();
    // Calling an empty std::function throws, hence the check before the call.
    if (id.isEmpty() && hostSource()) {
        id = hostSource()();
    }
    if (id.isEmpty()) {
        const auto info = UserSession::instance().userInfo();
        const QString ns = info ? info->value(QStringLiteral("namespace")).toString() : QString();
        id = Ulid::generate() + ns;
    }
    LogUtils::i(QStringLiteral("最终获取的设备id===> ") + id);
    // Storing the result keeps a generated id the same on later calls; the global copy is what the
    // environment switch below reads.
    AppStorageUtil::put(QStringLiteral("WEBSCOKET_ID"), id);
    AppGlobals::instance().deviceId = id;
    return id;
}

void SocketServers::initScoket(SocketManagerUtil& socket) {
    socket.init(getDeviceId(), Environment::instance().socketHost(), userToken);
    ConnectivityManager::getInstance().setOnStatusChanged(
        [](bool online) { emitEvent(bus::netRecover, online); });
}

QCoro::Task<> SocketServers::connectScoket(SocketManagerUtil& socket) {
    LogUtils::d(QStringLiteral("connectScoket----->"));
    // Closing first also drops the cached token. The manager is held by reference and must outlive
    // the suspended coroutine.
    socket.closeSocket();
    const QString host = Environment::instance().socketHost();
    const QString token = userToken();
    co_await socket.connect(host, token);
}

void SocketServers::closeSocket(SocketManagerUtil& socket) {
    socket.closeSocket();
}

// Using `sync` as context ends the connection when it is destroyed, but `env`, `stream` and
// `notify` are captured by reference and must live as long as the connection does.
QMetaObject::Connection SocketServers::followEnvironment(Environment& env, SocketManagerUtil& sync,
                                                         SocketStreamManagerUtil& stream,
                                                         CentrifugeManager& notify) {
    return QObject::connect(&env, &Environment::currentChanged, &sync,
                            [&env, &sync, &stream, &notify](AppEnvironment now, AppEnvironment before) {
                                LogUtils::i(QStringLiteral("环境切换，重连 socket: %1 -> %2")
                                                .arg(Environment::name(before), Environment::name(now)));
                                // Each branch first checks that its connection is in use, so a
                                // switch does not start idle ones. QCoro tasks begin running when
                                // called, so dropping the result does not cancel them.
                                if (!sync.socketHost().isEmpty()) {
                                    (void)sync.connect(env.socketHost());
                                }
                                if (stream.checkerRunning()) {
                                    stream.moveTo(env.streamingHost());
                                }
                                if (notify.state() == CentrifugeManager::ConnectionState::connected) {
                                    (void)notify.startCentrifuge(AppGlobals::instance().deviceId);
                                }
                            });
}

void SocketServers::closeForSignOut(SocketManagerUtil& sync, SocketStreamManagerUtil& stream,
                                    CentrifugeManager& notify) {
    sync.closeSocket();
    // Closed first: a waiter that sends again on its answer is refused at once.
    sync.endPendingRequests();
    stream.closeSocket(kSignOutReason, true);
    notify.disconnect();
}

void SocketServers::closeForSignOut() {
    closeForSignOut(SocketManagerUtil::instance(), SocketStreamManagerUtil::instance(),
                    CentrifugeManager::instance());
}

}  // namespace vorlen
