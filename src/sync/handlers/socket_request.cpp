/*
 * Builds requests with process-unique ids and turns the socket's callback reply into a result that
 * a coroutine can await.
 */
#include "sync/handlers/socket_request.h"

#include <qcoro/qcorosignal.h>

#include <QPointer>

#include <algorithm>
#include <memory>

#include "foundation/clock.h"
#include "sync/socket_manager_util.h"

namespace vorlen {

SendRequestModel timedRequest(const QString& event, const QByteArray& body) {
    static qint64 last = 0;
    // Moves on even when the clock stalls or steps back: with last at 1000 and the clock at 990,
    // the next value is 1001.
    last = std::max(Clock::instance().nowMs(), last + 1);
    SendRequestModel request;
    request.requestId = QString::number(last) + event;
    request.event = event;
    request.request = QString::fromUtf8(body);
    request.createTime();
    return request;
}

QCoro::Task<SendResponseModel> sendAndWait(SocketManagerUtil& socket, const SendRequestModel& request) {
    struct State {
        std::optional<SendResponseModel> answer;
        detail::ReplyWaiter waiter;
    };
    auto state = std::make_shared<State>();
    const SendRequestModel copy = request;
    socket.sendMessage(copy, [state](const SendResponseModel& answer) {
        state->answer = answer;
        Q_EMIT state->waiter.answered();
    });
    // A reply delivered inside sendMessage has already emitted the signal, so awaiting it now
    // would never finish.
    if (!state->answer) {
        co_await qCoro(&state->waiter, &detail::ReplyWaiter::answered);
    }
    co_return *state->answer;
}

}  // namespace vorlen
