/*
 * Keeps one web socket to the sync server alive and routes its frames to subscribers. A repeating
 * timer reconnects when needed, expires overdue requests and sends a ping. A new socket is held in
 * _opening until it opens and then becomes _channel, but the status turns to connected only when a
 * success frame arrives. Request ids, event names and connection-event names share one callback
 * map, while _pending holds the send times used for timeouts. Status changes run through the same
 * frame dispatch as server answers.
 */
#include "sync/socket_manager_util.h"

#include <utility>

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include "foundation/app_globals.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace {

const QString kCatchAll = QStringLiteral("codeFun");
const QString kPing = QStringLiteral("ping");

}  // namespace

SocketManagerUtil& SocketManagerUtil::instance() {
    // Allocated on the heap and never deleted, so the destructor does not run for this instance at
    // program exit.
    static SocketManagerUtil* util = new SocketManagerUtil();
    return *util;
}

SocketManagerUtil::SocketManagerUtil(QObject* parent) : QObject(parent) {}

SocketManagerUtil::~SocketManagerUtil() {
    if (_timerRunning) {
        Clock::instance().cancel(_timerId);
    }
    dropSocket(_opening);
    dropSocket(_channel);
}

// The host, device id and token source have to be set before connect(), which reads them while
// opening the socket.
void SocketManagerUtil::init(const QString& deviceId, const QString& socketUrl, TokenCall tokenCall) {
    _deviceId = deviceId;
    _tokenCall = std::move(tokenCall);
    _socketHost = socketUrl;
    ensureTimer();
    connect();
}

// Both init and connect come through here, and the flag keeps a second chain of ticks from
// starting.
void SocketManagerUtil::ensureTimer() {
    if (_timerRunning) {
        return;
    }
    LogUtils::d(QStringLiteral("socket timer ===>>> timer create"));
    _timerRunning = true;
    scheduleTick();
}

void SocketManagerUtil::scheduleTick() {
    _timerId = Clock::instance().schedule(kHeartbeatMs, this, [this] {
        ++_tick;
        // The next tick is booked before this one does its work, so _timerId already names the
        // upcoming shot while tick() runs.
        scheduleTick();
        tick();
    });
}

void SocketManagerUtil::tick() {
    sentHeart(true);
}

// A token handed to connect takes precedence over the token source. The result is empty when
// neither supplies one.
QString SocketManagerUtil::currentToken() const {
    if (_cachedToken && !_cachedToken->isEmpty()) {
        return *_cachedToken;
    }
    return _tokenCall ? _tokenCall() : QString();
}

// An empty result means that opening has begun, not that the connection stands. "success" is
// returned when the status is already connected, and an error text when there is no usable token.
QCoro::Task<QString> SocketManagerUtil::connect(std::optional<QString> socketHost,
                                                std::optional<QString> token) {
    ensureTimer();
    if (socketHost && !socketHost->isEmpty()) {
        // Has to come before the token is stored below, because closing clears the cached token.
        closeSocket();
        _socketHost = *socketHost;
    }
    if (token && !token->isEmpty()) {
        _cachedToken = *token;
    }
    const QString use = currentToken();
    // A token the server has refused is not tried again. A different token, or a close that clears
    // the refusal, opens the way.
    if (use.isEmpty() || use == _rejectedToken) {
        setStatus(SocketStatus::socketStatusClosed);
        co_return QStringLiteral("error： token not null or empty！");
    }
    if (_socketStatus == SocketStatus::socketStatusConnected) {
        co_return QStringLiteral("success");
    }
    LogUtils::d(QStringLiteral("socket connect ===>>> status: %1 url: %2")
                    .arg(socketStatusName(_socketStatus), _socketHost));
    openChannel(use);
    co_return QString();
}

// The current channel stays in use while the new socket opens; onOpened swaps them.
void SocketManagerUtil::openChannel(const QString& token) {
    // A newer attempt replaces one that is still opening.
    dropSocket(_opening);
    QNetworkRequest request{QUrl(_socketHost)};
    request.setRawHeader("token", token.toUtf8());
    request.setRawHeader("Source", "windows");
    request.setRawHeader("Device-Id", _deviceId.toUtf8());
    request.setRawHeader("Version", AppGlobals::appVersion().toUtf8());
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    _opening = socket;
    // The handlers capture the socket they belong to and compare it with _channel or _opening, so
    // a late signal from a replaced socket has no effect.
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { onOpened(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        if (socket == _channel) {
            onData(text);
        }
    });
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, this, [socket, this](const QByteArray& bytes) {
            if (socket == _channel) {
                LogUtils::d(QStringLiteral(
                                "socket phone receive error ===>>> binary frame of %1 bytes is not an object")
                                .arg(bytes.size()));
            }
        });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { onDone(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket] { onError(socket); });
    socket->open(request);
}

// The status is left alone here. The server still has to accept the token, and its first success
// frame, such as the answer to a ping, sets connected.
void SocketManagerUtil::onOpened(QWebSocket* socket) {
    if (socket != _opening) {
        return;
    }
    _opening = nullptr;
    dropSocket(_channel);
    _channel = socket;
}

// The caller's pointer is cleared and the signals are cut before the abort, so the abort cannot
// re-enter onDone or onError. Deletion is deferred because this can run inside one of the socket's
// own signals.
void SocketManagerUtil::dropSocket(QWebSocket*& socket) {
    if (!socket) {
        return;
    }
    QWebSocket* s = socket;
    socket = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void SocketManagerUtil::closeSocket() {
    dropSocket(_opening);
    dropSocket(_channel);
    _cachedToken.reset();
    // A deliberate close (sign-out, a new connection asked for) ends the refusal too.
    _rejectedToken.clear();
    // The handle names this connection only; the next "subscribe" answer sets it again.
    AppGlobals::instance().syncConnectionId.clear();
    LogUtils::d(QStringLiteral("socket status set close ====>>> close socket"));
    // Comes last because leaving the connected state notifies subscribers, who should find the
    // sockets and the connection handle already cleared.
    setStatus(SocketStatus::socketStatusClosed);
}

void SocketManagerUtil::endPendingRequests() {
    const auto pending = std::exchange(_pending, {});
    for (const auto& [id, request] : pending) {
        if (const SocketCallback cb = _callbacks.take(id)) {
            cb(SendResponseModel::socketNotConnect(id, request.event));
        }
    }
}

void SocketManagerUtil::onDone(QWebSocket* socket) {
    // A socket that never opened is just dropped; a later tick makes the next attempt.
    if (socket == _opening) {
        dropSocket(_opening);
        return;
    }
    if (socket != _channel) {
        return;
    }
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        LogUtils::w(
            QStringLiteral("socket message too big, dropped (limit %1 bytes)").arg(kMaxIncomingMessageBytes));
    }
    dropSocket(_channel);
    AppGlobals::instance().syncConnectionId.clear();
    // The status still reads connected at this point. The ping queued here cannot be written
    // without a channel, so it runs into its timeout, heartCallback sets the status to failed, and
    // a later tick reconnects.
    sentHeart(false);
}

void SocketManagerUtil::onError(QWebSocket* socket) {
    if (socket != _channel && socket != _opening) {
        return;
    }
    LogUtils::d(QStringLiteral("socket error ===>>> ") + socket->errorString());
    // An error on either socket closes both, and the cached token goes too, so the next attempt
    // asks the token source.
    closeSocket();
}

// With isConnect false no connection attempt is made; overdue requests are still expired and a
// ping is still queued.
void SocketManagerUtil::sentHeart(bool isConnect) {
    const qint64 now = Clock::instance().nowMs();
    if (isConnect && _socketStatus != SocketStatus::socketStatusConnected && now >= _nextAttemptMs) {
        // Attempts that find no greeting back off, so a refusing server is not hammered.
        if (const QString token = currentToken(); !token.isEmpty() && token != _rejectedToken) {
            // The first failure yields a delay of 0, so the next tick may try again at once;
            // waiting begins with the second. Attempts without a usable token do not count, as
            // connect() returns before opening anything.
            _nextAttemptMs = now + _backoff.nextDelayMs();
        }
        connect();
    }
    expireOverdue();
    const SendRequestModel ping =
        SendRequestModel::ping(QString::number(Clock::instance().nowMs()) + QString::number(_tick));
    // Pings bypass sendMessage, which refuses everything until the status is connected. The answer
    // to a ping is one of the things that bring that status about.
    addSingleSubscribe(ping, [this](const SendResponseModel& a) { heartCallback(a); });
    sendText(ping.toJsonText());
}

// Success promotes and a timeout demotes; other codes leave the status as it is. A timed-out ping
// during an attempt therefore does not mark it failed.
void SocketManagerUtil::heartCallback(const SendResponseModel& answer) {
    if (answer.code == socket_code::kSuccess && _socketStatus != SocketStatus::socketStatusConnected) {
        setStatus(SocketStatus::socketStatusConnected);
    } else if (answer.code == socket_code::kTimeout && _socketStatus == SocketStatus::socketStatusConnected) {
        setStatus(SocketStatus::socketStatusFailed);
    }
}

void SocketManagerUtil::expireOverdue() {
    const qint64 now = Clock::instance().nowMs();
    // Iterates over a copy, since the callbacks below can add or remove pending requests.
    const auto pending = _pending;
    for (const auto& [id, request] : pending) {
        const qint64 limit = request.event == kPing ? kPingTimeoutMs : kRequestTimeoutMs;
        if (now - request.sendTime <= limit) {
            continue;
        }
        // The request leaves both containers before its callback runs, so it is answered once even
        // if the callback re-enters this class. The callback is empty when an earlier one in this
        // loop already removed it.
        const auto cb = _callbacks.take(id);
        std::erase_if(_pending, [&id](const auto& p) { return p.first == id; });
        if (cb) {
            if (request.event != kPing) {
                LogUtils::i(QStringLiteral("socket request timed out: event=%1 request_id=%2")
                                .arg(request.event, id));
            }
            cb(SendResponseModel::socketTimeoutCall(id, request.event));
        }
    }
}

// The send time is stamped on a copy, and that copy is what the timeout is measured from. A
// request with the same id replaces the earlier one along with its callback.
void SocketManagerUtil::addSingleSubscribe(const SendRequestModel& request, SocketCallback callback) {
    SendRequestModel stamped = request;
    stamped.createTime();
    _callbacks.insert(request.requestId, std::move(callback));
    std::erase_if(_pending, [&request](const auto& p) { return p.first == request.requestId; });
    _pending.emplace_back(request.requestId, stamped);
}

// When there is no connection, the callback runs before this method returns, so callers must have
// their state ready beforehand. Nothing is queued for a later connection.
void SocketManagerUtil::sendMessage(const SendRequestModel& request, SocketCallback callback) {
    if (!_channel || _socketStatus != SocketStatus::socketStatusConnected) {
        callback(SendResponseModel::socketNotConnect(request.requestId, request.event));
        return;
    }
    if (request.requestId.isEmpty()) {
        LogUtils::e(QStringLiteral("requestId cannot be empty or null (event %1)").arg(request.event));
        callback(SendResponseModel::socketNotConnect(request.requestId, request.event));
        return;
    }
    addSingleSubscribe(request, std::move(callback));
    sendText(request.toJsonText());
}

void SocketManagerUtil::sendText(const QByteArray& text) {
    if (!_channel) {
        return;
    }
    // The byte count written is compared with the UTF-8 size. A short write is just logged; the
    // request stays pending until its timeout answers it.
    if (_channel->sendTextMessage(QString::fromUtf8(text)) != text.size()) {
        LogUtils::d(
            QStringLiteral("socket send error ===>>> frame of %1 bytes not written").arg(text.size()));
    }
}

// Stays registered after each frame, because dispatch copies the callback for an event instead of
// taking it out. A second subscription to the same event replaces the first.
void SocketManagerUtil::addPermanentSubscribe(const QString& event, SocketCallback callback) {
    _callbacks.insert(event, std::move(callback));
}

// The tag is appended to the status name, so several listeners can wait for one status. Two with
// the same status and tag share a key, and the later one wins.
void SocketManagerUtil::addIssueSubscribe(SocketIssueStatus status, const QString& tag,
                                          SocketCallback callback) {
    _callbacks.insert(socketIssueName(status) + tag, std::move(callback));
}

// The pending entry goes as well, so a removed request gets no timeout call.
void SocketManagerUtil::removeSubscribe(const QString& key) {
    _callbacks.remove(key);
    std::erase_if(_pending, [&key](const auto& p) { return p.first == key; });
}

void SocketManagerUtil::removeIssueSubscribe() {
    _callbacks.remove(QStringLiteral("socketConnectedVoiceTransitionController"));
}

void SocketManagerUtil::setConnectionHandle(const QString& handle) {
    AppGlobals::instance().syncConnectionId = handle;
}

QString SocketManagerUtil::connectionHandle() {
    return AppGlobals::instance().syncConnectionId;
}

// A frame that cannot be decoded is logged by size, not by content, and dropped. A request it was
// meant to answer stays pending until it times out.
void SocketManagerUtil::onData(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) {
        LogUtils::d(QStringLiteral("socket phone receive error ===>>> %1 (frame of %2 chars)")
                        .arg(error.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                     : error.errorString())
                        .arg(text.size()));
        return;
    }
    const auto answer = SendResponseModel::fromJson(doc.object());
    if (!answer) {
        LogUtils::d(
            QStringLiteral("socket phone receive error ===>>> a key has the wrong type (frame of %1 chars)")
                .arg(text.size()));
        return;
    }
    handleCallback(*answer);
}

// The catch-all listener sees each frame first, including the local ones made by setStatus. A
// refused token is handled next, before normal routing, because it ends all subscriptions.
void SocketManagerUtil::handleCallback(const SendResponseModel& answer) {
    if (const auto catchAll = _callbacks.value(kCatchAll)) {
        catchAll(answer);
    }
    if (answer.code == socket_code::kTokenInvalid) {
        LogUtils::w(QStringLiteral("socket token rejected: ") + answer.summary());
        // Read before the cached token is cleared; afterwards this would return the token source's
        // value, which may be a different token.
        const QString rejected = currentToken();
        _cachedToken.reset();
        const auto callbacks = _callbacks;
        const SendResponseModel failure = SendResponseModel::socketFailure(answer.code, answer.message);
        // The map is emptied before the copies are called, so a subscription made inside a
        // callback survives. Permanent subscriptions are lost too and have to be made again.
        _callbacks.clear();
        for (const auto& cb : callbacks) {
            cb(failure);
        }
        closeSocket();
        // Set after closeSocket, which clears this field. The other way round, the next tick would
        // try the refused token again.
        _rejectedToken = rejected;
        Q_EMIT tokenRejected();
        return;
    }
    if (dispatchFixed(answer)) {
        return;
    }
    // A success frame that no subscriber claimed serves as the server's greeting. Pings still
    // waiting are discarded, since one that timed out later would mark the fresh connection as
    // failed.
    if (answer.code == socket_code::kSuccess && _socketStatus != SocketStatus::socketStatusConnected) {
        const auto pending = _pending;
        for (const auto& [id, request] : pending) {
            if (request.event == kPing) {
                _callbacks.remove(id);
            }
        }
        std::erase_if(_pending, [](const auto& p) { return p.second.event == kPing; });
        setStatus(SocketStatus::socketStatusConnected);
    }
}

// Routes by push event, request id, event and connection-event name; false when none applies.
bool SocketManagerUtil::dispatchFixed(const SendResponseModel& answer) {
    const QString id = answer.requestIdOrEmpty();
    const QString event = answer.eventOrEmpty();
    if (answer.code == socket_code::kPush) {
        // A push that answers a waiting request goes to that requester only. Once the request
        // was acknowledged its callback is spent, and the result goes to the event's handler,
        // which hands it to the requester by request id.
        const bool waiting =
            !id.isEmpty() && _pending.end() != std::find_if(_pending.begin(), _pending.end(),
                                                            [&id](const auto& p) { return p.first == id; });
        SocketCallback cb = waiting ? _callbacks.take(id) : SocketCallback{};
        if (cb) {
            std::erase_if(_pending, [&id](const auto& p) { return p.first == id; });
        } else {
            cb = _callbacks.value(event);
        }
        if (cb) {
            cb(answer);
        } else {
            LogUtils::d(QStringLiteral("socket push without receiver: ") + answer.summary());
        }
        return true;
    }
    // The request id is checked before the event, so an answer carrying both goes to the
    // requester. Taking the callback out first makes it single-use.
    if (!id.isEmpty() && _callbacks.contains(id)) {
        std::erase_if(_pending, [&id](const auto& p) { return p.first == id; });
        _callbacks.take(id)(answer);
        return true;
    }
    if (!event.isEmpty() && _callbacks.contains(event)) {
        _callbacks.value(event)(answer);
        return true;
    }
    if (isSocketIssueName(event)) {
        // Copied because a listener may subscribe or unsubscribe while being called. Matching is
        // by prefix: the key socketConnectedVoiceTransitionController receives an event named
        // socketConnected.
        const auto callbacks = _callbacks;
        for (auto it = callbacks.cbegin(); it != callbacks.cend(); ++it) {
            if (it.key().startsWith(event)) {
                it.value()(answer);
            }
        }
        // Counts as handled even when no listener matched.
        return true;
    }
    return false;
}

// The field is assigned before anyone is told, so code called from here sees the new status.
// Setting the same status again notifies no one.
void SocketManagerUtil::setStatus(SocketStatus status) {
    const SocketStatus old = _socketStatus;
    _socketStatus = status;
    if (old == status) {
        return;
    }
    if (status == SocketStatus::socketStatusConnected) {
        // A connection that was really accepted wipes the failure count, so the next loss starts
        // again with an immediate retry.
        _backoff.reset();
        _nextAttemptMs = 0;
    }
    Q_EMIT statusChanged(status);
    // Only entering or leaving connected produces a frame for subscribers. A change from closed to
    // failed, for instance, emits just the signal.
    if (old == SocketStatus::socketStatusConnected) {
        handleCallback(SendResponseModel::socketClosed());
    } else if (status == SocketStatus::socketStatusConnected) {
        handleCallback(SendResponseModel::socketConnected());
    }
}

}  // namespace vorlen

namespace vorlen {

// Wraps a typed send in a request with its own id. The callback may be empty here, as it is tested
// before the call.
void sendModel(SocketManagerUtil& socket, SocketSend value, const QJsonObject& body,
               SocketCallback callback) {
    SendRequestModel request;
    // The microsecond time goes into the id so that repeated sends of the same kind get different
    // ids; equal ids would replace each other in the callback map.
    request.requestId =
        ScoketHepper::uniqueId(socketSendName(value) + QString::number(ScoketHepper::nowMicros()));
    request.event = socketSendEvent(value);
    request.request = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.createTime();
    request.timeout = 1000;
    LogUtils::d(QStringLiteral("socket send：event=%1 request_id=%2 size=%3")
                    .arg(request.event, request.requestId)
                    .arg(request.request->size()));
    socket.sendMessage(request, [callback = std::move(callback)](const SendResponseModel& answer) {
        LogUtils::d(QStringLiteral("socket resp：") + answer.summary());
        if (callback) {
            callback(answer);
        }
    });
}

}  // namespace vorlen
