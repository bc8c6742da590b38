/*
 * Receives the pushed sync events, filters them and runs their handlers strictly one after
 * another. initializeSocketListener() subscribes dispatch() to the wire name of each sync event;
 * dispatch() checks and decodes a push and queues it, and drain() works through the queue.
 * Separately, code that sent a request can register a callback under its request id, which
 * deliverRequestResult() calls.
 */
#include "sync/web_socket_data.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QPointer>

#include "foundation/clock.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"
#include "sync/socket_manager_util.h"

namespace vorlen {

// The sign-in test is a callable evaluated for each push, so it follows the session token as it
// changes.
WebSocketData::WebSocketData(SocketManagerUtil& socket, QObject* parent)
    : QObject(parent), _socket(socket), _signedIn([] { return !UserSession::instance().token().isEmpty(); }) {
    // Registered so that the type can travel through queued signal connections.
    qRegisterMetaType<SocketListenData>();
}

void WebSocketData::setHandler(SyncEventType event, std::shared_ptr<SyncEventHandler> handler) {
    if (syncEventHasHandler(event)) {
        _handlers[event] = std::move(handler);
    }
}

void WebSocketData::initializeSocketListener() {
    // The socket keeps these callbacks, so they hold a QPointer and do nothing once this object is
    // gone.
    QPointer<WebSocketData> self(this);
    for (int i = 0; i < kSyncEventCount; ++i) {
        _socket.addPermanentSubscribe(syncEventWireName(static_cast<SyncEventType>(i)),
                                      [self](const SendResponseModel& answer) {
                                          if (self) {
                                              self->dispatch(answer);
                                          }
                                      });
    }
}

void WebSocketData::awaitRequestResult(const QString& requestId, QObject* context, RequestResult callback) {
    if (requestId.isEmpty() || !callback) {
        return;
    }
    // A second registration for the same id replaces the first. The context is held weakly; if it
    // is null or destroyed, the callback is not called.
    _requesters.insert(requestId, Requester{QPointer<QObject>(context), std::move(callback)});
}

void WebSocketData::cancelRequestResult(const QString& requestId) {
    _requesters.remove(requestId);
}

// Returns true if a live requester was called. The registration stays in place after delivery
// until it is cancelled or replaced; an entry whose context is gone is removed here.
bool WebSocketData::deliverRequestResult(const QString& requestId, SyncEventType event,
                                         const QJsonValue& payload) {
    const auto it = _requesters.constFind(requestId);
    if (it == _requesters.constEnd() || !it->context) {
        _requesters.remove(requestId);
        LogUtils::i(QStringLiteral("websocket sync result without requester: event=%1 request_id=%2")
                        .arg(syncEventWireName(event), requestId));
        return false;
    }
    // Copied: the callback may cancel its own registration.
    const RequestResult callback = it->callback;
    callback(event, payload);
    return true;
}

void WebSocketData::publish(const SocketListenData& data) {
    // Queued, so dataStream is emitted from the event loop after the caller has finished, not in
    // the middle of its work.
    QMetaObject::invokeMethod(
        this, [this, data] { Q_EMIT dataStream(data); }, Qt::QueuedConnection);
}

void WebSocketData::dispatch(const SendResponseModel& answer) {
    if (answer.code != socket_code::kPush) {
        return;
    }
    const auto event = syncEventFromString(answer.eventOrEmpty());
    if (!event || !answer.content || answer.content->isEmpty()) {
        return;
    }
    const auto decoded = json::parse(answer.content->toUtf8());
    if (!decoded) {
        LogUtils::e(QStringLiteral("WebSocketData initializeSocketListener error: content is not JSON (") +
                    answer.summary() + QLatin1Char(')'));
        return;
    }
    // The message doubles as the push time: "1700000000" is read as that number, and text that is
    // not a number gives 0. With no message the current time is used, in whole seconds, so
    // 1700000123456 ms becomes 1700000123.
    const QString message =
        answer.message ? *answer.message : QString::number(Clock::instance().nowMs() / 1000);
    bool ok = false;
    const qint64 pushTime = message.trimmed().toLongLong(&ok);
    LogUtils::i(QStringLiteral("websocket sync: ") + answer.summary());
    const QJsonValue& v = *decoded;
    // Numbers, booleans and null are dropped; objects, arrays and strings go on.
    if (!v.isObject() && !v.isArray() && !v.isString()) {
        LogUtils::d(QStringLiteral("socket phone receive error ===>>> content without emptiness: ") +
                    answer.summary());
        return;
    }
    const bool empty = (v.isObject() && v.toObject().isEmpty()) || (v.isArray() && v.toArray().isEmpty()) ||
                       (v.isString() && v.toString().isEmpty());
    // An empty value such as {} or [] is dropped, except for syncRelates, whose handler receives
    // it.
    if (empty && *event != SyncEventType::syncRelates) {
        return;
    }
    if (!_signedIn()) {
        LogUtils::i(QStringLiteral("websocket sync dropped, nobody signed in: ") + answer.summary());
        return;
    }
    const auto it = _handlers.find(*event);
    if (it == _handlers.end() || !it->second) {
        return;
    }
    // Counts waiting pushes; the one being handled has already left the queue. At the limit the
    // newest push is the one dropped.
    if (static_cast<int>(_queue.size()) >= kMaxQueuedPushes) {
        LogUtils::w(QStringLiteral("websocket sync queue full (%1), push dropped: ").arg(kMaxQueuedPushes) +
                    answer.summary());
        return;
    }
    _queue.push_back(Job{it->second, *event, v, ok ? pushTime : 0, answer.requestIdOrEmpty()});
    // While a handler is suspended, new pushes just join the queue and the running loop picks them
    // up. A second drain() would let handlers overlap.
    if (!_running) {
        drain();
    }
}

// Applies the queued pushes one at a time, each after the previous one's writes are done.
QCoro::Task<> WebSocketData::drain() {
    // The object can be destroyed while a handler is awaited, so self is checked before members
    // are touched again.
    QPointer<WebSocketData> self(this);
    _running = true;
    while (self && !_queue.empty()) {
        // The job is moved into the coroutine, which keeps its handler and payload alive across
        // the co_await even if the queue goes away.
        Job job = std::move(_queue.front());
        _queue.pop_front();
        // The timer is not cancelled when a handler finishes. The serial tells it whether the same
        // job is still running, so a later job does not set off an earlier job's warning.
        const quint64 serial = ++_jobSerial;
        Clock::instance().schedule(
            kSlowHandlerMs, this, [this, serial, name = syncEventWireName(job.event), id = job.requestId] {
                if (_running && _jobSerial == serial) {
                    LogUtils::w(QStringLiteral("websocket sync handler slow: event=%1 "
                                               "request_id=%2 still running after %3 ms")
                                    .arg(name, id)
                                    .arg(kSlowHandlerMs));
                }
            });
        // A std::exception from one handler is logged and the loop goes on, so the pushes behind
        // it are still applied.
        try {
            co_await job.handler->handle(job.event, job.payload, job.pushTime, job.requestId);
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("websocket sync handler failed: event=%1 request_id=%2 error=%3")
                            .arg(syncEventWireName(job.event), job.requestId, QString::fromUtf8(e.what())));
        }
    }
    if (self) {
        _running = false;
    }
}

}  // namespace vorlen
