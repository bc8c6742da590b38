/*
 * Turns the socket enums into text and checks whether an incoming event name is a connection
 * event. Connection states carry a "SocketStatus." prefix, while event names are bare because they
 * are compared with event strings and subscription keys.
 */
#include "sync/socket_status.h"

namespace vorlen {

// The last enumerator breaks out to the final return, so a value outside the enum also reads as
// closed.
QString socketStatusName(SocketStatus status) {
    switch (status) {
        case SocketStatus::socketStatusConnected:
            return QStringLiteral("SocketStatus.socketStatusConnected");
        case SocketStatus::socketStatusFailed:
            return QStringLiteral("SocketStatus.socketStatusFailed");
        case SocketStatus::socketStatusClosed:
            break;
    }
    return QStringLiteral("SocketStatus.socketStatusClosed");
}

QString socketIssueName(SocketIssueStatus status) {
    switch (status) {
        case SocketIssueStatus::socketConnected:
            return QStringLiteral("socketConnected");
        case SocketIssueStatus::socketClosed:
            return QStringLiteral("socketClosed");
        case SocketIssueStatus::userLogout:
            return QStringLiteral("userLogout");
        case SocketIssueStatus::codeFun:
            break;
    }
    return QStringLiteral("codeFun");
}

// The match is exact and case-sensitive. These literals must stay equal to those in
// socketIssueName().
bool isSocketIssueName(const QString& event) {
    return event == QLatin1String("socketConnected") || event == QLatin1String("socketClosed") ||
           event == QLatin1String("userLogout") || event == QLatin1String("codeFun");
}

}  // namespace vorlen
