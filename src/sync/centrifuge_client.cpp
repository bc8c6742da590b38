#include "sync/centrifuge_client.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>

#include "centrifugo.pb.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace proto = centrifugal::centrifuge::protocol;

namespace {

const QString kSubProtocol = QStringLiteral("centrifuge-protobuf");
// The server's disconnect codes 3500..3999 and 4500..4999 mean "do not reconnect".
bool isTerminalDisconnect(quint32 code) {
    return (code >= 3500 && code < 4000) || (code >= 4500 && code < 5000);
}

void appendVarint(QByteArray& out, quint64 value) {
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

std::optional<quint64> readVarint(const QByteArray& in, qsizetype& pos) {
    quint64 value = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const auto byte = static_cast<quint8>(in[pos++]);
        value |= static_cast<quint64>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

qint64 centrifugeBackoffMs(int attempt, qint64 minMs, qint64 maxMs) {
    const int shift = std::clamp(attempt, 0, 20);
    const qint64 full = std::min(maxMs, minMs << shift);
    const qint64 half = std::max<qint64>(minMs / 2, full / 2);
    return half +
           static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<double>(full - half + 1)));
}

// ---- frames ----

QByteArray CentrifugeClient::encodeCommand(const proto::Command& command) {
    const std::string body = command.SerializeAsString();
    QByteArray out;
    out.reserve(static_cast<qsizetype>(body.size()) + 5);
    appendVarint(out, body.size());
    out.append(body.data(), static_cast<qsizetype>(body.size()));
    return out;
}

std::optional<QList<std::shared_ptr<proto::Reply>>> CentrifugeClient::decodeReplies(const QByteArray& frame) {
    QList<std::shared_ptr<proto::Reply>> out;
    qsizetype pos = 0;
    while (pos < frame.size()) {
        const auto len = readVarint(frame, pos);
        if (!len || *len > static_cast<quint64>(frame.size() - pos)) {
            return std::nullopt;
        }
        auto reply = std::make_shared<proto::Reply>();
        if (!reply->ParseFromArray(frame.constData() + pos, static_cast<int>(*len))) {
            return std::nullopt;
        }
        pos += static_cast<qsizetype>(*len);
        out.append(std::move(reply));
    }
    return out;
}

// ---- connection ----

CentrifugeClient::CentrifugeClient(const QString& url, TokenCallback getToken, QObject* parent)
    : QObject(parent), _url(url), _getToken(std::move(getToken)) {}

CentrifugeClient::~CentrifugeClient() {
    _wantConnected = false;
    ++_gen;
    for (auto& [id, p] : _pending) {
        Clock::instance().cancel(p.timer);
    }
    Clock::instance().cancel(_pingWatch);
    Clock::instance().cancel(_refreshTimer);
    Clock::instance().cancel(_reconnectTimer);
    dropSocket();
}

void CentrifugeClient::connect() {
    if (_state != State::disconnected && _wantConnected) {
        return;
    }
    _wantConnected = true;
    _state = State::connecting;
    startConnecting(++_gen);
}

void CentrifugeClient::disconnect() {
    _wantConnected = false;
    dropSocket(true);
    lost(0, QStringLiteral("disconnect called"), false);
}

QCoro::Task<> CentrifugeClient::startConnecting(quint64 gen) {
    QPointer<CentrifugeClient> self(this);
    if (!_token) {
        const std::optional<QString> token = co_await _getToken();
        if (!self || gen != _gen) {
            co_return;
        }
        if (!token || token->isEmpty()) {
            Q_EMIT error(QStringLiteral("token unavailable"));
            lost(0, QStringLiteral("no token"), true);
            co_return;
        }
        _token = *token;
    }
    openSocket();
}

void CentrifugeClient::openSocket() {
    dropSocket();
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QWebSocket* s = _socket;
    QObject::connect(s, &QWebSocket::connected, this, [this, s] {
        if (s == _socket) {
            onOpened();
        }
    });
    QObject::connect(s, &QWebSocket::binaryMessageReceived, this, [this, s](const QByteArray& frame) {
        if (s == _socket) {
            onFrame(frame);
        }
    });
    s->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    s->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    QObject::connect(s, &QWebSocket::disconnected, this, [this, s] {
        if (s == _socket) {
            if (s->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
                LogUtils::w(QStringLiteral("notification message too big, dropped (limit %1 bytes)")
                                .arg(kMaxIncomingMessageBytes));
            }
            lost(s->closeCode(), QStringLiteral("connection closed"), true);
        }
    });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, s] {
        if (s == _socket) {
            Q_EMIT error(s->errorString());
            lost(0, s->errorString(), true);
        }
    });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({kSubProtocol});
    s->open(QNetworkRequest(QUrl(_url)), options);
}

void CentrifugeClient::onOpened() {
    proto::Command command;
    auto* req = command.mutable_connect();
    req->set_token(_token.value_or(QString()).toStdString());
    req->set_name("vorlen-desktop");
    req->set_version("");
    send(command, [this](const proto::Reply& reply) { onConnectReply(reply); });
}

void CentrifugeClient::onConnectReply(const proto::Reply& reply) {
    if (reply.has_error()) {
        const auto& err = reply.error();
        if (err.code() == kTokenExpired) {
            _token.reset();  // the next attempt asks the callback again
        }
        Q_EMIT error(QStringLiteral("connect error %1: %2")
                         .arg(err.code())
                         .arg(QString::fromStdString(err.message())));
        lost(err.code(), QString::fromStdString(err.message()), true);
        return;
    }
    const auto& result = reply.connect();
    _state = State::connected;
    _attempt = 0;
    _pingIntervalS = result.ping();
    _sendPong = result.pong();
    restartPingWatch();
    if (result.expires()) {
        scheduleRefresh(result.ttl());
    }
    // Resubscribe the existing ones first: listeners of `connected` may add new subscriptions,
    // which subscribe by themselves.
    const auto subs = _subscriptions;
    for (CentrifugeSubscription* sub : subs) {
        if (sub->state() == CentrifugeSubscription::State::subscribing) {
            sub->sendSubscribe();
        }
    }
    Q_EMIT connected(QString::fromStdString(result.client()));
    endFirstAttempt();
}

void CentrifugeClient::endFirstAttempt() {
    if (!_firstAttemptDone) {
        _firstAttemptDone = true;
        Q_EMIT firstAttemptEnded();
    }
}

void CentrifugeClient::send(proto::Command& command, ReplyHandler handler) {
    const quint32 id = ++_nextId;
    command.set_id(id);
    const quint64 gen = _gen;
    Pending p;
    p.handler = std::move(handler);
    p.timer = Clock::instance().schedule(kCommandTimeoutMs, this, [this, id, gen] {
        const auto it = _pending.find(id);
        if (it == _pending.end() || gen != _gen) {
            return;
        }
        _pending.erase(it);
        LogUtils::w(QStringLiteral("[Centrifuge] command %1 timed out").arg(id));
        lost(0, QStringLiteral("command timeout"), true);
    });
    _pending.emplace(id, std::move(p));
    sendRaw(encodeCommand(command));
}

void CentrifugeClient::sendRaw(const QByteArray& frame) {
    if (_socket) {
        _socket->sendBinaryMessage(frame);
    }
}

void CentrifugeClient::onFrame(const QByteArray& frame) {
    const auto replies = decodeReplies(frame);
    if (!replies) {
        LogUtils::w(QStringLiteral("[Centrifuge] malformed frame of %1 bytes").arg(frame.size()));
        lost(0, QStringLiteral("bad frame"), true);
        return;
    }
    const quint64 gen = _gen;
    for (const auto& reply : *replies) {
        if (gen != _gen) {
            return;  // an earlier reply of the frame ended this connection
        }
        onReply(*reply);
    }
}

void CentrifugeClient::onReply(const proto::Reply& reply) {
    if (reply.id() != 0) {
        const auto it = _pending.find(reply.id());
        if (it == _pending.end()) {
            return;  // late answer after its time-out
        }
        Pending p = std::move(it->second);
        _pending.erase(it);
        Clock::instance().cancel(p.timer);
        p.handler(reply);
        return;
    }
    if (reply.has_push()) {
        onPush(reply);
        return;
    }
    onServerPing();
}

void CentrifugeClient::onServerPing() {
    restartPingWatch();
    if (_sendPong) {
        sendRaw(encodeCommand(proto::Command()));
    }
}

void CentrifugeClient::restartPingWatch() {
    Clock::instance().cancel(_pingWatch);
    if (_pingIntervalS == 0) {
        return;
    }
    const quint64 gen = _gen;
    _pingWatch =
        Clock::instance().schedule(_pingIntervalS * 1000LL + kMaxServerPingDelayMs, this, [this, gen] {
            if (gen == _gen && _state == State::connected) {
                lost(0, QStringLiteral("no ping"), true);
            }
        });
}

void CentrifugeClient::onPush(const proto::Reply& reply) {
    const auto& push = reply.push();
    if (push.has_disconnect()) {
        const quint32 code = push.disconnect().code();
        lost(static_cast<int>(code), QString::fromStdString(push.disconnect().reason()),
             !isTerminalDisconnect(code));
        return;
    }
    CentrifugeSubscription* sub = getSubscription(QString::fromStdString(push.channel()));
    if (!sub) {
        return;
    }
    if (push.has_pub()) {
        sub->onPublication(push.pub());
    } else if (push.has_unsubscribe()) {
        sub->_state = CentrifugeSubscription::State::subscribing;
        sub->scheduleResubscribe();
    }
}

void CentrifugeClient::scheduleRefresh(quint32 ttlSeconds) {
    Clock::instance().cancel(_refreshTimer);
    const quint64 gen = _gen;
    _refreshTimer = Clock::instance().schedule(std::max<qint64>(1, ttlSeconds) * 1000LL, this, [this, gen] {
        if (gen == _gen && _state == State::connected) {
            refreshToken(gen);
        }
    });
}

QCoro::Task<> CentrifugeClient::refreshToken(quint64 gen) {
    QPointer<CentrifugeClient> self(this);
    _token.reset();
    const std::optional<QString> token = co_await _getToken();
    if (!self || gen != _gen) {
        co_return;
    }
    if (!token || token->isEmpty()) {
        Q_EMIT error(QStringLiteral("token refresh failed"));
        lost(0, QStringLiteral("refresh failed"), true);
        co_return;
    }
    _token = *token;
    proto::Command command;
    command.mutable_refresh()->set_token(token->toStdString());
    send(command, [this](const proto::Reply& reply) {
        if (reply.has_error()) {
            _token.reset();
            lost(static_cast<int>(reply.error().code()), QStringLiteral("refresh refused"), true);
        } else if (reply.refresh().expires()) {
            scheduleRefresh(reply.refresh().ttl());
        }
    });
}

void CentrifugeClient::dropSocket(bool graceful) {
    if (!_socket) {
        return;
    }
    QWebSocket* s = _socket;
    _socket = nullptr;
    s->disconnect(this);
    if (!graceful || s->state() != QAbstractSocket::ConnectedState) {
        s->abort();
        s->deleteLater();
        return;
    }
    // Frames written just before (an unsubscribe) still reach the server ahead of the close;
    // the socket outlives this client until the close completes.
    s->setParent(nullptr);
    QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
    QTimer::singleShot(5000, s, &QObject::deleteLater);
    s->close();
}

void CentrifugeClient::lost(int code, const QString& reason, bool reconnect) {
    const bool wasConnected = _state == State::connected;
    ++_gen;
    for (auto& [id, p] : _pending) {
        Clock::instance().cancel(p.timer);
    }
    _pending.clear();
    Clock::instance().cancel(_pingWatch);
    Clock::instance().cancel(_refreshTimer);
    Clock::instance().cancel(_reconnectTimer);
    dropSocket();
    _state = State::disconnected;
    for (CentrifugeSubscription* sub : std::as_const(_subscriptions)) {
        sub->onDisconnected();
    }
    if (wasConnected) {
        Q_EMIT disconnected(code, reason);
    }
    endFirstAttempt();
    if (reconnect && _wantConnected) {
        scheduleReconnect();
    }
}

void CentrifugeClient::scheduleReconnect() {
    const qint64 delay = centrifugeBackoffMs(_attempt++, kMinReconnectMs, kMaxReconnectMs);
    const quint64 gen = _gen;
    _state = State::connecting;
    _reconnectTimer = Clock::instance().schedule(delay, this, [this, gen] {
        if (gen == _gen && _wantConnected) {
            startConnecting(++_gen);
        }
    });
}

// ---- subscriptions ----

CentrifugeSubscription* CentrifugeClient::newSubscription(const QString& channel) {
    if (getSubscription(channel)) {
        return nullptr;
    }
    auto* sub = new CentrifugeSubscription(*this, channel);
    _subscriptions.append(sub);
    return sub;
}

CentrifugeSubscription* CentrifugeClient::getSubscription(const QString& channel) const {
    for (CentrifugeSubscription* sub : _subscriptions) {
        if (sub->channel() == channel) {
            return sub;
        }
    }
    return nullptr;
}

void CentrifugeClient::removeSubscription(CentrifugeSubscription* subscription) {
    if (_subscriptions.removeOne(subscription)) {
        subscription->unsubscribe();
        subscription->deleteLater();
    }
}

CentrifugeSubscription::CentrifugeSubscription(CentrifugeClient& client, const QString& channel)
    : QObject(&client), _client(client), _channel(channel) {}

void CentrifugeSubscription::subscribe() {
    if (_state != State::unsubscribed) {
        return;
    }
    _state = State::subscribing;
    if (_client.state() == CentrifugeClient::State::connected) {
        sendSubscribe();
    }
}

void CentrifugeSubscription::unsubscribe() {
    const bool wasSubscribed = _state == State::subscribed;
    _state = State::unsubscribed;
    ++_retryGen;
    if (wasSubscribed && _client.state() == CentrifugeClient::State::connected) {
        proto::Command command;
        command.mutable_unsubscribe()->set_channel(_channel.toStdString());
        _client.send(command, [](const proto::Reply&) {});
    }
}

void CentrifugeSubscription::sendSubscribe() {
    proto::Command command;
    auto* req = command.mutable_subscribe();
    req->set_channel(_channel.toStdString());
    req->set_positioned(true);
    req->set_recoverable(true);
    req->set_join_leave(false);
    if (_recoverable) {
        req->set_recover(true);
        req->set_epoch(_epoch.toStdString());
        req->set_offset(_offset);
    }
    QPointer<CentrifugeSubscription> self(this);
    _client.send(command, [self](const proto::Reply& reply) {
        if (self) {
            self->onReply(reply);
        }
    });
}

void CentrifugeSubscription::onReply(const proto::Reply& reply) {
    if (_state != State::subscribing) {
        return;
    }
    if (reply.has_error()) {
        Q_EMIT error(QStringLiteral("subscribe error %1: %2")
                         .arg(reply.error().code())
                         .arg(QString::fromStdString(reply.error().message())));
        scheduleResubscribe();
        return;
    }
    const auto& result = reply.subscribe();
    const QString epoch = QString::fromStdString(result.epoch());
    const bool asked = _recoverable;
    _state = State::subscribed;
    _attempt = 0;
    _recoverable = result.recoverable();
    // A new epoch or a failed recovery starts a new stream whose offsets begin again, so the
    // old position would drop every later publication.
    if (epoch != _epoch || (asked && !result.recovered())) {
        if (asked) {
            LogUtils::i(QStringLiteral("通知频道位置重置: epoch_changed=%1 recovered=%2")
                            .arg(epoch != _epoch)
                            .arg(result.recovered()));
        }
        _offset = 0;
    }
    _epoch = epoch;
    Q_EMIT subscribed(result.recovered());
    for (const auto& pub : result.publications()) {
        onPublication(pub);
    }
    if (result.offset() > _offset) {
        _offset = result.offset();
    }
}

void CentrifugeSubscription::onPublication(const proto::Publication& pub) {
    if (pub.offset() > 0) {
        if (pub.offset() <= _offset) {
            return;  // already delivered before the reconnect
        }
        _offset = pub.offset();
    }
    const std::string& data = pub.data();
    Q_EMIT publication(QByteArray(data.data(), static_cast<qsizetype>(data.size())), pub.offset());
}

void CentrifugeSubscription::onDisconnected() {
    ++_retryGen;
    if (_state != State::unsubscribed) {
        _state = State::subscribing;  // resubscribed with recovery on the next connect
    }
}

void CentrifugeSubscription::scheduleResubscribe() {
    const qint64 delay = centrifugeBackoffMs(_attempt++, kMinResubscribeMs, kMaxResubscribeMs);
    const quint64 gen = ++_retryGen;
    Clock::instance().schedule(delay, this, [this, gen] {
        if (gen == _retryGen && _state == State::subscribing &&
            _client.state() == CentrifugeClient::State::connected) {
            sendSubscribe();
        }
    });
}

}  // namespace vorlen
