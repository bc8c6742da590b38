/*
 * Keeps one WebSocket to the stream server open and routes its answers to callbacks held by key.
 * connect() opens a channel, but the state becomes connected once dispatch() sees the server's
 * greeting; until then no ping or request is written. A periodic checker retries with a growing
 * delay while the state is not connected, and a separate heartbeat timer pings while it is. Binary
 * and text frames are both decoded into a SendResponseModel and meet in dispatch(), which also
 * receives the connect and close events that setStatus() produces. init() has to run first, since
 * it supplies the host and the token source.
 */
#include "sync/socket_stream_manager_util.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include "foundation/app_globals.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "websocket.pb.h"

namespace vorlen {

namespace {

const QString kCatchAll = QStringLiteral("codeFun");
const QString kPing = QStringLiteral("ping");
const QString kTag = QStringLiteral("WebSocket");
const QString kErrorReason = QStringLiteral("WebSocket连接错误 ");

}  // namespace

// Created on first use and not deleted, so its destructor does not run during static teardown at
// exit.
SocketStreamManagerUtil& SocketStreamManagerUtil::instance() {
    static SocketStreamManagerUtil* util = new SocketStreamManagerUtil();
    return *util;
}

SocketStreamManagerUtil::SocketStreamManagerUtil(QObject* parent) : QObject(parent) {}

// The timers stop first, then dropChannel() cuts the signal connections before aborting, so no
// socket callback reaches a half-destroyed object.
SocketStreamManagerUtil::~SocketStreamManagerUtil() {
    _checkerGen = 0;
    stopHeartbeat();
    Clock::instance().cancel(_checkerTimer);
    dropChannel();
}

void SocketStreamManagerUtil::init(const QString& deviceId, const QString& socketUrl, TokenCall tokenCall) {
    _deviceId = deviceId;
    _socketHost = socketUrl;
    _tokenCall = std::move(tokenCall);
    _backoff.reset();
    _nextAttemptMs = 0;
    _initialising = true;
    // connect() finishes its work before it first suspends, so the flag ends with it.
    connect();
    _initialising = false;
    startConnectionChecker();
}

// Every start takes a new generation number, so a tick belonging to an earlier checker sees a
// mismatch and ends without rescheduling itself.
void SocketStreamManagerUtil::startConnectionChecker() {
    Clock::instance().cancel(_checkerTimer);
    _checkerGen = ++_nextGen;
    scheduleChecker(_checkerGen);
}

void SocketStreamManagerUtil::scheduleChecker(quint64 gen) {
    _checkerTimer = Clock::instance().schedule(kCheckMs, this, [this, gen] {
        if (gen != _checkerGen) {
            return;  // cancelled or replaced
        }
        // The next tick is booked before any work. If a listener closes the socket thoroughly
        // during connect(), the timer id that gets cancelled is then the new one.
        scheduleChecker(gen);
        const qint64 now = Clock::instance().nowMs();
        // If an attempt at 10000 ms draws a delay of 4000, _nextAttemptMs becomes 14000 and the
        // ticks before that do nothing. A channel that is open but not yet greeted still counts as
        // not connected, so the next due attempt replaces it.
        if (_status != SocketStatus::socketStatusConnected && !_initialising && now >= _nextAttemptMs) {
            // Attempts that keep failing back off up to the cap instead of one a second forever.
            _nextAttemptMs = now + _backoff.nextDelayMs();
            connect();
            _initialising = false;
        }
    });
}

// The channel is dropped and the status set to closed before connect(), which would otherwise
// return early on a live connection and stay on the old host. Listeners get the close event if the
// socket was connected. Resetting the backoff lets the checker retry the new host without the
// delay built up on the old one.
void SocketStreamManagerUtil::moveTo(const QString& socketUrl) {
    _socketHost = socketUrl;
    dropChannel();
    stopHeartbeat();
    setStatus(SocketStatus::socketStatusClosed);
    _backoff.reset();
    _nextAttemptMs = 0;
    connect();
}

// Contains no co_await, so it runs to its end inside the call and callers can discard the task. It
// reports failures through the status, and after opening a socket it leaves the status unchanged
// until the greeting arrives.
QCoro::Task<> SocketStreamManagerUtil::connect() {
    const qint64 now = Clock::instance().nowMs();
    // The token is asked for on each attempt, so a reconnect uses whatever the source returns at
    // that moment.
    const QString token = _tokenCall ? _tokenCall() : QString();
    if (token.isEmpty()) {
        setStatus(SocketStatus::socketStatusClosed);
        co_return;
    }
    if (_status == SocketStatus::socketStatusConnected && _channel) {
        co_return;
    }
    // Clears away a channel left from an attempt that was not greeted, so that at most one socket
    // is current.
    dropChannel();
    const QUrl url(_socketHost);
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))) {
        AliLogManager::instance().e(QStringLiteral("stream WebSocket连接错误"), kTag,
                                    QStringLiteral("invalid socket URL"), LogSubject::websocket);
        setStatus(SocketStatus::socketStatusFailed);
        co_return;
    }
    // Each refused upgrade changes the id sent to the server: "abc" becomes "abc_1" after the
    // first refusal and "abc_2" after the second. The stored _deviceId stays as it was, and the
    // count is kept after a successful connection.
    QString deviceId = _deviceId;
    if (_upgradeFailures > 0) {
        deviceId += QLatin1Char('_') + QString::number(_upgradeFailures);
    }
    QNetworkRequest request{url};
    request.setRawHeader("token", token.toUtf8());
    request.setRawHeader("Source", "windows");
    request.setRawHeader("Device-Id", deviceId.toUtf8());
    request.setRawHeader("Version", AppGlobals::appVersion().toUtf8());
    AliLogManager::instance().i(QStringLiteral("stream 连接WebSocket: ") + _socketHost +
                                QStringLiteral(" deviceId: ") + _deviceId + QStringLiteral(" currentTime: ") +
                                QString::number(now) + QStringLiteral(" lastConnectTime: ") +
                                QString::number(_lastConnectTime));
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Both limits are needed: one bounds a single frame, the other a message assembled from
    // several frames. Exceeding them ends the connection with the close code that onDone() looks
    // for.
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    // Each handler captures its own socket and compares it with _channel, so a late signal from a
    // replaced socket cannot act on the current connection.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& b) {
        if (socket == _channel) {
            onBinary(b);
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& t) {
        if (socket == _channel) {
            onText(t);
        }
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket] { onError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { onDone(socket); });
    _channel = socket;
    _lastConnectTime = now;
    socket->open(request);
    startHeartbeat();
}

// _channel is cleared and the signals are disconnected before abort(), because abort() can emit
// disconnected and would lead back into onDone(). Deletion is deferred since this may run inside
// one of the socket's own signal handlers, for example by way of onError().
void SocketStreamManagerUtil::dropChannel() {
    if (!_channel) {
        return;
    }
    QWebSocket* s = _channel;
    _channel = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void SocketStreamManagerUtil::startHeartbeat() {
    stopHeartbeat();
    _heartbeatGen = ++_nextGen;
    scheduleHeartbeat(_heartbeatGen);
}

// Zero marks the heartbeat as stopped. Generations come from ++_nextGen and start at 1, so a
// pending tick cannot match it.
void SocketStreamManagerUtil::stopHeartbeat() {
    _heartbeatGen = 0;
    Clock::instance().cancel(_heartbeatTimer);
}

void SocketStreamManagerUtil::scheduleHeartbeat(quint64 gen) {
    _heartbeatTimer = Clock::instance().schedule(kHeartbeatMs, this, [this, gen] {
        if (gen != _heartbeatGen) {
            return;
        }
        // Rescheduling does not depend on the status, so the heartbeat started by connect() keeps
        // ticking before the greeting and sends its first ping on the first tick after it.
        scheduleHeartbeat(gen);
        if (_status == SocketStatus::socketStatusConnected) {
            sendPing();
        }
    });
}

void SocketStreamManagerUtil::sendPing() {
    if (!_channel) {
        return;
    }
    const QByteArray text = SendRequestModel::ping(QString::number(Clock::instance().nowMs())).toJsonText();
    // sendTextMessage() reports bytes, so the result is compared with the UTF-8 size and not with
    // the length of the QString.
    if (_channel->sendTextMessage(QString::fromUtf8(text)) != text.size()) {
        LogUtils::d(QStringLiteral("🔍 ===>>> webSocket sendStreamContent error: frame not written"));
    }
}

// The buffer gets exactly the serialized size and is left uninitialized because SerializeToArray()
// overwrites all of it.
QByteArray SocketStreamManagerUtil::encodeRequest(const websocket::Request& request) {
    QByteArray out(static_cast<qsizetype>(request.ByteSizeLong()), Qt::Uninitialized);
    request.SerializeToArray(out.data(), static_cast<int>(out.size()));
    return out;
}

// A request made before the greeting or after a close is dropped, not queued, so the caller has to
// send it again if it matters.
void SocketStreamManagerUtil::sendProtoMsg(const websocket::Request& request) {
    if (!_channel || _status != SocketStatus::socketStatusConnected) {
        return;
    }
    const QByteArray frame = encodeRequest(request);
    if (_channel->sendBinaryMessage(frame) != frame.size()) {
        LogUtils::d(
            QStringLiteral("websocket proto error ==>> frame of %1 bytes not written").arg(frame.size()));
    }
}

std::optional<SendResponseModel> SocketStreamManagerUtil::decodeBinary(const QByteArray& frame) {
    websocket::Respond respond;
    if (!respond.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) {
        return std::nullopt;
    }
    return SendResponseModel::proto(respond);
}

std::optional<SendResponseModel> SocketStreamManagerUtil::decodeText(const QString& frame) {
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8());
    // Broken JSON gives a null document, so it is rejected here together with valid non-objects
    // such as "[1]".
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return SendResponseModel::fromJson(doc.object());
}

void SocketStreamManagerUtil::onBinary(const QByteArray& frame) {
    const auto answer = decodeBinary(frame);
    if (!answer) {
        AliLogManager::instance().e(QStringLiteral("stream WebSocket接收消息解析错误"), kTag,
                                    QStringLiteral("binary frame of %1 bytes").arg(frame.size()),
                                    LogSubject::websocket);
        return;
    }
    dispatch(*answer);
}

void SocketStreamManagerUtil::onText(const QString& frame) {
    const auto answer = decodeText(frame);
    if (!answer) {
        AliLogManager::instance().e(QStringLiteral("stream WebSocket接收消息解析错误"), kTag,
                                    QStringLiteral("text frame of %1 chars").arg(frame.size()),
                                    LogSubject::websocket);
        return;
    }
    dispatch(*answer);
}

void SocketStreamManagerUtil::callPrefixed(const QString& event, const SendResponseModel& answer) {
    // Iterates over a copy because a callback may add or remove subscriptions, which would
    // invalidate iterators into the live map.
    const auto callbacks = _recordCallbackMap;
    for (auto it = callbacks.cbegin(); it != callbacks.cend(); ++it) {
        // With the event "socketClosed", keys such as "socketClosed_a" and "socketClosed_b" are
        // both called. dispatch() gets here when no handler sits under the exact event name.
        if (it.key().startsWith(event)) {
            it.value()(answer);
        }
    }
}

// Routes one answer, and the order of the checks is the rule: invalid token, push, ping, request
// id, event name, connection event, greeting. The first match ends the routing, so a handler
// registered under a request id takes an answer ahead of one registered under its event.
void SocketStreamManagerUtil::dispatch(const SendResponseModel& answer) {
    LogUtils::d(QStringLiteral("stream socket frame: ") + answer.summary());
    // The catch-all sees the answer before any routing, whichever branch handles it afterwards.
    // value() returns a copy, so the callback may unsubscribe itself while it runs.
    if (const auto catchAll = _recordCallbackMap.value(kCatchAll)) {
        catchAll(answer);
    }
    const QString id = answer.requestIdOrEmpty();
    const QString event = answer.eventOrEmpty();
    if (answer.code == socket_code::kTokenInvalid) {
        // The map is emptied before the callbacks run, so a callback can register again without
        // its new entry being wiped. The close that follows is not thorough, so a running checker
        // stays active.
        const auto callbacks = _recordCallbackMap;
        _recordCallbackMap.clear();
        _owners.clear();
        const SendResponseModel failure = SendResponseModel::socketFailure(answer.code, answer.message);
        for (const auto& cb : callbacks) {
            cb(failure);
        }
        closeSocket(kErrorReason + answer.message.value_or(QString()));
        return;
    }
    // A push goes to the handler of its event or nowhere; its request id is not used for routing
    // here.
    if (answer.code == socket_code::kPush) {
        if (const auto cb = _recordCallbackMap.value(event)) {
            cb(answer);
        }
        return;
    }
    if (event == kPing) {
        removeSubscribe(id);
        return;
    }
    if (!id.isEmpty() && _recordCallbackMap.contains(id)) {
        _owners.remove(id);
        // take() removes the entry before the call, which makes a subscription under a request id
        // one-shot and lets the callback register the same id again.
        _recordCallbackMap.take(id)(answer);
        return;
    }
    if (!event.isEmpty() && _recordCallbackMap.contains(event)) {
        _recordCallbackMap.value(event)(answer);
        return;
    }
    if (isSocketIssueName(event)) {
        callPrefixed(event, answer);
        return;
    }
    // The greeting: a JSON frame without "event". A binary frame always has an event (maybe empty).
    if (answer.code == socket_code::kSuccess && !answer.event &&
        _status != SocketStatus::socketStatusConnected) {
        // The connected state starts here and not when the WebSocket opens. setStatus() then calls
        // dispatch() again with the connect event.
        setStatus(SocketStatus::socketStatusConnected);
    }
}

// The new status is stored before the signal and the event go out, so listeners that ask status()
// see the new value. The signal fires on every call, but an event is dispatched only when the
// connected state is entered or left: connected, failed, closed gives two signals and one close
// event.
void SocketStreamManagerUtil::setStatus(SocketStatus status) {
    const SocketStatus old = _status;
    _status = status;
    if (status == SocketStatus::socketStatusConnected) {
        _backoff.reset();
        _nextAttemptMs = 0;
    }
    Q_EMIT socketStatusStream(status);
    if (old == SocketStatus::socketStatusConnected && status != SocketStatus::socketStatusConnected) {
        dispatch(SendResponseModel::socketClosed());
    } else if (old != SocketStatus::socketStatusConnected && status == SocketStatus::socketStatusConnected) {
        dispatch(SendResponseModel::socketConnected());
    }
}

// Without isThoroughClose a running checker carries on and opens a new connection on a later tick.
// A thorough close resets its generation and cancels its timer before listeners hear of the
// change, and init() or startConnectionChecker() is needed to start it again.
void SocketStreamManagerUtil::closeSocket(const QString& reason, bool isThoroughClose) {
    dropChannel();
    if (isThoroughClose) {
        _checkerGen = 0;
        Clock::instance().cancel(_checkerTimer);
    }
    AliLogManager::instance().i(QStringLiteral("stream WebSocket已关闭 - 原因: ") + reason);
    setStatus(SocketStatus::socketStatusClosed);
    stopHeartbeat();
}

bool SocketStreamManagerUtil::isUpgradeRefusal(const QString& errorText) {
    // The server answered the opening with an HTTP status instead of switching protocols.
    return errorText.contains(QLatin1String("cannot upgrade"), Qt::CaseInsensitive) ||
           errorText.contains(QLatin1String("http status code"), Qt::CaseInsensitive);
}

void SocketStreamManagerUtil::onError(QWebSocket* socket) {
    if (socket != _channel) {
        return;
    }
    // The text is read before closeSocket(), which drops the socket and schedules its deletion.
    const QString text = socket->errorString();
    if (isUpgradeRefusal(text)) {
        ++_upgradeFailures;
    }
    AliLogManager::instance().e(QStringLiteral("stream WebSocket错误"), kTag, text, LogSubject::websocket);
    // Listeners see failed first and then closed, which is the state that remains after an error.
    setStatus(SocketStatus::socketStatusFailed);
    closeSocket(kErrorReason + text);
}

void SocketStreamManagerUtil::onDone(QWebSocket* socket) {
    if (socket != _channel) {
        return;
    }
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        LogUtils::w(
            QStringLiteral("stream message too big, dropped (limit %1 bytes)").arg(kMaxIncomingMessageBytes));
    }
    AliLogManager::instance().w(QStringLiteral("stream WebSocket连接关闭"));
    setStatus(SocketStatus::socketStatusClosed);
    closeSocket(QStringLiteral("stream WebSocket连接关闭"));
}

// A second registration under the same key replaces both the callback and its owner. The two maps
// are kept in step, because the owner check in removeSubscribe() relies on it.
void SocketStreamManagerUtil::addPermanentSubscribe(const QString& key, SocketCallback callback,
                                                    const void* owner) {
    _recordCallbackMap.insert(key, std::move(callback));
    _owners.insert(key, owner);
}

void SocketStreamManagerUtil::removeSubscribe(const QString& key) {
    _recordCallbackMap.remove(key);
    _owners.remove(key);
}

// If A registers a key and B then takes it over, a late removal by A returns false and leaves B's
// handler in place. A key that is not registered counts as removed and returns true.
bool SocketStreamManagerUtil::removeSubscribe(const QString& key, const void* owner) {
    if (_recordCallbackMap.contains(key) && _owners.value(key) != owner) {
        return false;
    }
    removeSubscribe(key);
    return true;
}

}  // namespace vorlen
