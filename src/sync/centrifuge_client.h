#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "foundation/clock.h"

class QWebSocket;

namespace centrifugal::centrifuge::protocol {
class Command;
class Reply;
class Publication;
}  // namespace centrifugal::centrifuge::protocol

namespace vorlen {

class CentrifugeClient;

/// Delay of the next retry: min * 2^attempt capped at max, then jittered into [half, full].
[[nodiscard]] qint64 centrifugeBackoffMs(int attempt, qint64 minMs, qint64 maxMs);

/// One channel subscription of a `CentrifugeClient`: positioned and recoverable, so the
/// publications missed while disconnected arrive on resubscription.
class CentrifugeSubscription final : public QObject {
    Q_OBJECT

public:
    enum class State { unsubscribed, subscribing, subscribed };
    static constexpr qint64 kMinResubscribeMs = 500;
    static constexpr qint64 kMaxResubscribeMs = 20000;

    [[nodiscard]] QString channel() const { return _channel; }
    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] QString epoch() const { return _epoch; }
    [[nodiscard]] quint64 offset() const { return _offset; }

    void subscribe();
    void unsubscribe();

Q_SIGNALS:
    void publication(const QByteArray& data, quint64 offset);
    void subscribed(bool recovered);
    void error(const QString& message);

private:
    friend class CentrifugeClient;
    CentrifugeSubscription(CentrifugeClient& client, const QString& channel);
    void sendSubscribe();
    void onReply(const centrifugal::centrifuge::protocol::Reply& reply);
    void onPublication(const centrifugal::centrifuge::protocol::Publication& pub);
    void onDisconnected();
    void scheduleResubscribe();

    CentrifugeClient& _client;
    QString _channel;
    State _state = State::unsubscribed;
    bool _recoverable = false;
    QString _epoch;
    quint64 _offset = 0;
    int _attempt = 0;
    quint64 _retryGen = 0;
};

/// Client side of the notification server's protocol over one web socket ("centrifuge-
/// protobuf"): varint-length-delimited `Command`/`Reply` frames, connect with a token from the
/// token callback, server pings answered with pongs, token refresh before expiry, and
/// reconnection with capped, jittered back-off. Timers run on the process clock.
class CentrifugeClient final : public QObject {
    Q_OBJECT

public:
    enum class State { disconnected, connecting, connected };
    /// Yields a token, or absent after the callback logged why it has none.
    using TokenCallback = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr qint64 kCommandTimeoutMs = 10000;
    static constexpr qint64 kMinReconnectMs = 1000;
    static constexpr qint64 kMaxReconnectMs = 10000;
    static constexpr qint64 kMaxServerPingDelayMs = 10000;
    static constexpr int kTokenExpired = 109;
    /// Notifications are small JSON envelopes; a larger message is refused before it is held.
    static constexpr qint64 kMaxIncomingMessageBytes = 4 * 1024 * 1024;

    CentrifugeClient(const QString& url, TokenCallback getToken, QObject* parent = nullptr);
    ~CentrifugeClient() override;

    /// Starts connecting; the first attempt's end is reported by `firstAttemptEnded`.
    void connect();
    /// Closes the connection and stops reconnecting.
    void disconnect();
    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] bool firstAttemptDone() const { return _firstAttemptDone; }

    /// A new subscription to `channel` (owned by the client); nullptr when one already exists.
    CentrifugeSubscription* newSubscription(const QString& channel);
    [[nodiscard]] CentrifugeSubscription* getSubscription(const QString& channel) const;
    void removeSubscription(CentrifugeSubscription* subscription);

    /// Frame codec: each message preceded by its varint length.
    [[nodiscard]] static QByteArray encodeCommand(const centrifugal::centrifuge::protocol::Command& command);
    /// Every reply of one frame; absent when the frame is malformed.
    [[nodiscard]] static std::optional<QList<std::shared_ptr<centrifugal::centrifuge::protocol::Reply>>>
    decodeReplies(const QByteArray& frame);

Q_SIGNALS:
    void connected(const QString& clientId);
    void disconnected(int code, const QString& reason);
    void error(const QString& message);
    void firstAttemptEnded();

private:
    friend class CentrifugeSubscription;
    using ReplyHandler = std::function<void(const centrifugal::centrifuge::protocol::Reply&)>;

    QCoro::Task<> startConnecting(quint64 gen);
    void openSocket();
    void onOpened();
    void onFrame(const QByteArray& frame);
    void onReply(const centrifugal::centrifuge::protocol::Reply& reply);
    void onConnectReply(const centrifugal::centrifuge::protocol::Reply& reply);
    void onPush(const centrifugal::centrifuge::protocol::Reply& reply);
    void onServerPing();
    void restartPingWatch();
    void scheduleRefresh(quint32 ttlSeconds);
    QCoro::Task<> refreshToken(quint64 gen);
    void lost(int code, const QString& reason, bool reconnect);
    void scheduleReconnect();
    void endFirstAttempt();
    /// Sends a command with a fresh id; `handler` gets the reply, or a made-up error on time-out.
    void send(centrifugal::centrifuge::protocol::Command& command, ReplyHandler handler);
    void sendRaw(const QByteArray& frame);
    void dropSocket(bool graceful = false);

    QString _url;
    TokenCallback _getToken;
    std::optional<QString> _token;
    QWebSocket* _socket = nullptr;
    State _state = State::disconnected;
    bool _wantConnected = false;
    bool _firstAttemptDone = false;
    quint64 _gen = 0;  // bumped on every (re)connect or disconnect; stale work checks it
    quint32 _nextId = 0;
    struct Pending {
        ReplyHandler handler;
        Clock::TimerId timer = 0;
    };
    std::map<quint32, Pending> _pending;
    int _attempt = 0;
    quint32 _pingIntervalS = 0;
    bool _sendPong = false;
    Clock::TimerId _pingWatch = 0;
    Clock::TimerId _refreshTimer = 0;
    Clock::TimerId _reconnectTimer = 0;
    QList<CentrifugeSubscription*> _subscriptions;
};

}  // namespace vorlen
