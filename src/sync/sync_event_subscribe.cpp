/*
 * Registers and removes the callback of a short-lived event on either the sync or the stream
 * socket. The event's wire name is the subscription key, so adding and removing must use the same
 * type and the same isStreamSocket flag to meet the same entry.
 */
#include "sync/sync_event_subscribe.h"

#include "sync/socket_manager_util.h"
#include "sync/socket_stream_manager_util.h"

namespace vorlen {

// Both process-wide sockets are fetched whatever the flag says; the overload taking references
// makes the choice.
void SyncEventNoAlwaysTypeExt::addSubscribe(SyncEventNoAlwaysType type, SocketCallback callback,
                                            bool isStreamSocket) {
    addSubscribe(type, std::move(callback), SocketManagerUtil::instance(),
                 SocketStreamManagerUtil::instance(), isStreamSocket);
}

void SyncEventNoAlwaysTypeExt::removeSubscribe(SyncEventNoAlwaysType type, bool isStreamSocket) {
    removeSubscribe(type, SocketManagerUtil::instance(), SocketStreamManagerUtil::instance(), isStreamSocket);
}

void SyncEventNoAlwaysTypeExt::addSubscribe(SyncEventNoAlwaysType type, SocketCallback callback,
                                            SocketManagerUtil& sync, SocketStreamManagerUtil& stream,
                                            bool isStreamSocket) {
    const QString key = syncEventNoAlwaysWireName(type);
    // The wrapper makes an empty callback harmless: calling an empty std::function would throw
    // std::bad_function_call.
    SocketCallback pass = [callback = std::move(callback)](const SendResponseModel& answer) {
        if (callback) {
            callback(answer);
        }
    };
    if (isStreamSocket) {
        stream.addPermanentSubscribe(key, std::move(pass));
    } else {
        sync.addPermanentSubscribe(key, std::move(pass));
    }
}

// No owner is passed, so on the stream socket this removes whichever handler holds the key, even
// one registered later by other code.
void SyncEventNoAlwaysTypeExt::removeSubscribe(SyncEventNoAlwaysType type, SocketManagerUtil& sync,
                                               SocketStreamManagerUtil& stream, bool isStreamSocket) {
    const QString key = syncEventNoAlwaysWireName(type);
    if (isStreamSocket) {
        stream.removeSubscribe(key);
    } else {
        sync.removeSubscribe(key);
    }
}

}  // namespace vorlen
