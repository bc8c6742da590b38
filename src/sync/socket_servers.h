#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vorlen {

class CentrifugeManager;
class Environment;
class SocketManagerUtil;
class SocketStreamManagerUtil;

/// The static front of the sockets: the device id, starting and restarting the note-sync
/// socket for the current environment, and closing every socket at sign-out.
class SocketServers final {
public:
    SocketServers() = delete;

    /// The host's own id source ("getMacAddress"); none is installed by default.
    static void setHostDeviceId(std::function<QString()> source);
    /// The stored "WEBSCOKET_ID", else the host's answer, else a new ULID followed by the
    /// user's namespace; stored and kept as the global device id. Never fails.
    static QString getDeviceId();
    /// Starts the note-sync socket on the current environment's socket host with the user's token.
    static void initScoket(SocketManagerUtil& socket);
    /// Closes the note-sync socket and connects it again (a fresh connection in every case).
    static QCoro::Task<> connectScoket(SocketManagerUtil& socket);
    static void closeSocket(SocketManagerUtil& socket);
    /// On every switch of `env` the open sockets move to the new environment's hosts: the sync
    /// socket reconnects to its socket host, a running stream socket to its streaming host, and
    /// a connected notification client starts again. Sockets that were closed stay closed.
    static QMetaObject::Connection followEnvironment(Environment& env, SocketManagerUtil& sync,
                                                     SocketStreamManagerUtil& stream,
                                                     CentrifugeManager& notify);

    /// Sign-out: closes the note-sync socket, disconnects the notification client and closes the
    /// stream socket thoroughly, without waiting.
    static void closeForSignOut(SocketManagerUtil& sync, SocketStreamManagerUtil& stream,
                                CentrifugeManager& notify);
    /// The same on the process-wide instances.
    static void closeForSignOut();

    static inline const QString kSignOutReason = QStringLiteral("退出登录");
};

}  // namespace vorlen
