#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "sync/socket_models.h"

namespace vorlen {

class SocketManagerUtil;

/// Sends one request on the sync socket and completes with its one answer: the server's,
/// -1 when not connected, -2 when none came in time.
QCoro::Task<SendResponseModel> sendAndWait(SocketManagerUtil& socket, const SendRequestModel& request);

/// A request whose id is the current time in milliseconds followed by the event name; the
/// milliseconds never repeat within the process, so no answer can land on another request.
[[nodiscard]] SendRequestModel timedRequest(const QString& event, const QByteArray& body);

namespace detail {
class ReplyWaiter final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered();
};
}  // namespace detail

}  // namespace vorlen
