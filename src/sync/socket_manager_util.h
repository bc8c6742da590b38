#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "foundation/clock.h"
#include "sync/reconnect_backoff.h"
#include "sync/socket_models.h"
#include "sync/socket_status.h"

class QWebSocket;

namespace vorlen {

/// The one client of the note-sync socket: authenticated by its opening headers, kept alive by
/// a 3000 ms heartbeat, answers matched to requests by id, requests expired after 30 s, every
/// frame routed through one callback table. Everything runs on the UI thread.
class SocketManagerUtil final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHeartbeatMs = 3000;
    static constexpr qint64 kRequestTimeoutMs = 30000;
    static constexpr qint64 kPingTimeoutMs = 1000;
    static constexpr qint64 kBackoffCapMs = 30000;
    /// Sync frames carry one note's JSON; 16 MiB holds the largest note the server accepts and
    /// refuses a runaway message before it is held in memory.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    using TokenCall = std::function<QString()>;

    static SocketManagerUtil& instance();
    explicit SocketManagerUtil(QObject* parent = nullptr);
    ~SocketManagerUtil() override;

    /// Stores the three values, starts the heartbeat and a connection attempt. An open
    /// connection stays open on its old URL; the next connection uses the new one.
    void init(const QString& deviceId, const QString& socketUrl, TokenCall tokenCall);
    /// "success" when connected, "error： token not null or empty！" without a token, empty while
    /// a new connection is opening (it becomes connected with the server's greeting).
    QCoro::Task<QString> connect(std::optional<QString> socketHost = std::nullopt,
                                 std::optional<QString> token = std::nullopt);
    /// Drops the connection, the cached token and the connection handle ("ws-fd").
    void closeSocket();
    /// Answers every request still waiting with -1 now and forgets it: at a sign-out, so that
    /// none of them is answered (or runs out) in the next user's session.
    void endPendingRequests();

    /// Writes the request while connected; otherwise calls back at once with -1. Every request
    /// gets exactly one call: the answer, -1, or -2 when no answer came in time.
    void sendMessage(const SendRequestModel& request, SocketCallback callback);
    void addPermanentSubscribe(const QString& event, SocketCallback callback);
    void addIssueSubscribe(SocketIssueStatus status, const QString& tag, SocketCallback callback);
    void removeSubscribe(const QString& key);
    void removeIssueSubscribe();

    [[nodiscard]] SocketStatus status() const { return _socketStatus; }
    [[nodiscard]] QString socketHost() const { return _socketHost; }
    [[nodiscard]] bool hasCallback(const QString& key) const { return _callbacks.contains(key); }
    [[nodiscard]] int pendingCount() const { return static_cast<int>(_pending.size()); }
    /// The handle of the current connection as the "subscribe" answer gave it.
    void setConnectionHandle(const QString& handle);
    [[nodiscard]] static QString connectionHandle();

    /// Runs one heartbeat tick now (the timer calls it every 3000 ms).
    void tick();

Q_SIGNALS:
    void statusChanged(vorlen::SocketStatus status);
    /// The server refused the token (code 401); it is not offered again.
    void tokenRejected();

private:
    void ensureTimer();
    void scheduleTick();
    void sentHeart(bool isConnect);
    void expireOverdue();
    void heartCallback(const SendResponseModel& answer);
    void addSingleSubscribe(const SendRequestModel& request, SocketCallback callback);
    void openChannel(const QString& token);
    void onOpened(QWebSocket* socket);
    void onData(const QString& text);
    void onDone(QWebSocket* socket);
    void onError(QWebSocket* socket);
    void handleCallback(const SendResponseModel& answer);
    bool dispatchFixed(const SendResponseModel& answer);
    void setStatus(SocketStatus status);
    void sendText(const QByteArray& text);
    void dropSocket(QWebSocket*& socket);
    [[nodiscard]] QString currentToken() const;

    QWebSocket* _channel = nullptr;
    QWebSocket* _opening = nullptr;
    bool _timerRunning = false;
    Clock::TimerId _timerId = 0;
    quint64 _tick = 0;
    SocketStatus _socketStatus = SocketStatus::socketStatusClosed;
    QHash<QString, SocketCallback> _callbacks;
    std::vector<std::pair<QString, SendRequestModel>> _pending;  // insertion order
    TokenCall _tokenCall;
    QString _deviceId;
    QString _socketHost;
    std::optional<QString> _cachedToken;
    // The token the server refused: not offered again, so a rejected session is not retried
    // every heartbeat; a new sign-in brings another token.
    QString _rejectedToken;
    ReconnectBackoff _backoff{kHeartbeatMs, kBackoffCapMs};
    qint64 _nextAttemptMs = 0;
};

}  // namespace vorlen

namespace vorlen {

/// Sends a short `SocketSend` message: id from the value's name, the microseconds and the
/// per-process counter; body as JSON text; time-out field 1000 (the socket applies its own).
void sendModel(SocketManagerUtil& socket, SocketSend value, const QJsonObject& body,
               SocketCallback callback = nullptr);

}  // namespace vorlen
