#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/clock.h"
#include "sync/reconnect_backoff.h"
#include "sync/socket_models.h"
#include "sync/socket_status.h"

class QWebSocket;

namespace websocket {
class Request;
}

namespace vorlen {

/// The speech stream socket: audio goes out as binary `Request` frames, results come back as
/// binary `Respond` frames or JSON text. A 1 s checker reopens the connection until the server
/// greets it; a thorough close stops every timer until the next `init`.
class SocketStreamManagerUtil final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kCheckMs = 1000;
    static constexpr qint64 kHeartbeatMs = 3000;
    /// Longest wait between reconnect attempts (the dictation gives up connecting after 8 s).
    static constexpr qint64 kBackoffCapMs = 8000;
    /// Speech results are short protobuf frames; 16 MiB leaves room for any answer the service
    /// sends and refuses a runaway message before it is held in memory.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    using TokenCall = std::function<QString()>;

    static SocketStreamManagerUtil& instance();
    explicit SocketStreamManagerUtil(QObject* parent = nullptr);
    ~SocketStreamManagerUtil() override;

    /// Stores the three values, connects and (re)starts the connection checker.
    void init(const QString& deviceId, const QString& socketUrl, TokenCall tokenCall);
    /// Drops the connection and connects to `socketUrl` (an environment switch); the token
    /// source and the checker stay.
    void moveTo(const QString& socketUrl);
    /// Opens a connection unless one is up; completes normally, failures included.
    QCoro::Task<> connect();
    void startConnectionChecker();
    void closeSocket(const QString& reason, bool isThoroughClose = false);
    /// Writes `request` as one binary frame while connected; otherwise nothing is written.
    void sendProtoMsg(const websocket::Request& request);

    /// Registers the one handler under `key`; `owner` marks whose it is (see below).
    void addPermanentSubscribe(const QString& key, SocketCallback callback, const void* owner = nullptr);
    void removeSubscribe(const QString& key);
    /// Removes the handler under `key` only while `owner` is the one that registered it, so that
    /// a late close never removes a newer owner's handler. False when another owner holds it.
    bool removeSubscribe(const QString& key, const void* owner);
    /// Whether `owner` registered the handler under `key`.
    [[nodiscard]] bool ownsSubscribe(const QString& key, const void* owner) const {
        return owner && _recordCallbackMap.contains(key) && _owners.value(key) == owner;
    }
    [[nodiscard]] bool hasCallback(const QString& key) const { return _recordCallbackMap.contains(key); }

    [[nodiscard]] SocketStatus status() const { return _status; }
    [[nodiscard]] QString socketHost() const { return _socketHost; }
    [[nodiscard]] int upgradeFailures() const { return _upgradeFailures; }
    [[nodiscard]] bool checkerRunning() const { return _checkerGen != 0; }
    [[nodiscard]] bool heartbeatRunning() const { return _heartbeatGen != 0; }

    /// The binary wire form of a request.
    [[nodiscard]] static QByteArray encodeRequest(const websocket::Request& request);
    /// A binary `Respond` frame as an answer; absent when the bytes do not decode.
    [[nodiscard]] static std::optional<SendResponseModel> decodeBinary(const QByteArray& frame);
    /// A JSON text frame as an answer; absent when it is no object or a key has the wrong type.
    [[nodiscard]] static std::optional<SendResponseModel> decodeText(const QString& frame);
    /// Whether a connection error means the server refused the upgrade.
    [[nodiscard]] static bool isUpgradeRefusal(const QString& errorText);

Q_SIGNALS:
    /// Every status set, also when it equals the previous one.
    void socketStatusStream(vorlen::SocketStatus status);

private:
    void scheduleChecker(quint64 gen);
    void scheduleHeartbeat(quint64 gen);
    void startHeartbeat();
    void stopHeartbeat();
    void sendPing();
    void onBinary(const QByteArray& frame);
    void onText(const QString& frame);
    void onError(QWebSocket* socket);
    void onDone(QWebSocket* socket);
    void dispatch(const SendResponseModel& answer);
    void callPrefixed(const QString& event, const SendResponseModel& answer);
    void setStatus(SocketStatus status);
    void dropChannel();

    QWebSocket* _channel = nullptr;
    SocketStatus _status = SocketStatus::socketStatusClosed;
    qint64 _lastConnectTime = 0;
    int _upgradeFailures = 0;
    quint64 _checkerGen = 0;  // 0: not running; otherwise the generation of the running checker
    quint64 _heartbeatGen = 0;
    quint64 _nextGen = 0;
    Clock::TimerId _checkerTimer = 0;
    Clock::TimerId _heartbeatTimer = 0;
    TokenCall _tokenCall;
    QString _deviceId;
    QString _socketHost;
    bool _initialising = false;
    ReconnectBackoff _backoff{kCheckMs, kBackoffCapMs};
    qint64 _nextAttemptMs = 0;
    QHash<QString, SocketCallback> _recordCallbackMap;
    QHash<QString, const void*> _owners;
};

}  // namespace vorlen
