#pragma once

#include "sync/socket_models.h"
#include "sync/sync_event_type.h"

namespace vorlen {

class SocketManagerUtil;
class SocketStreamManagerUtil;

/// Temporary subscriptions of a `SyncEventNoAlwaysType`, under its wire name, on the sync socket
/// or (with `isStreamSocket`) on the stream socket. A later one replaces the earlier one.
class SyncEventNoAlwaysTypeExt final {
public:
    SyncEventNoAlwaysTypeExt() = delete;
    static void addSubscribe(SyncEventNoAlwaysType type, SocketCallback callback,
                             bool isStreamSocket = false);
    static void removeSubscribe(SyncEventNoAlwaysType type, bool isStreamSocket = false);
    /// The same on given sockets.
    static void addSubscribe(SyncEventNoAlwaysType type, SocketCallback callback, SocketManagerUtil& sync,
                             SocketStreamManagerUtil& stream, bool isStreamSocket);
    static void removeSubscribe(SyncEventNoAlwaysType type, SocketManagerUtil& sync,
                                SocketStreamManagerUtil& stream, bool isStreamSocket);
};

}  // namespace vorlen
