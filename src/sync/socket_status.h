#pragma once

#include <QString>

namespace vorlen {

/// State of a socket connection, shared by the sync and the stream socket.
enum class SocketStatus { socketStatusConnected, socketStatusFailed, socketStatusClosed };

/// Connection events callers subscribe to; `codeFun` names the catch-all.
enum class SocketIssueStatus { socketConnected, socketClosed, userLogout, codeFun };

[[nodiscard]] QString socketStatusName(SocketStatus status);
[[nodiscard]] QString socketIssueName(SocketIssueStatus status);
/// Whether `event` is one of the connection-event names.
[[nodiscard]] bool isSocketIssueName(const QString& event);

}  // namespace vorlen
