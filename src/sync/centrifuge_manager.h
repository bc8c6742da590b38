#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "sync/web_socket_data.h"

namespace vorlen {

class CentrifugeClient;
class CentrifugeSubscription;
class DioManager;

/// Subtypes of the user's channel that have a handler.
enum class CentrifugeSubscribeType {
    blockInsert,
    blockCollect,
    blockTodo,
    aiAssistantHintIssue,
    syncUpdateTheme
};
[[nodiscard]] QString centrifugeSubscribeWireText(CentrifugeSubscribeType type);

/// Event types with a meaning of their own.
enum class CentrifugeEventType { urlParserInsertBlock, deviceNewLogin, deviceKicked };
[[nodiscard]] QString centrifugeEventWireText(CentrifugeEventType type);
[[nodiscard]] std::optional<CentrifugeEventType> centrifugeEventTryParse(const QString& text);

/// The one client of the notification server: token and channel from "v1/user/ws-jwt", one
/// subscription to the user's channel, each publication checked as a JSON envelope, handed to
/// listeners and to the handler of its subtype; a kick-out notice signs the user out once.
class CentrifugeManager final : public QObject {
    Q_OBJECT

public:
    enum class ConnectionState { disconnected, connected };
    /// Takes the message's "data" object and its "event_type".
    using Handler = std::function<void(const QJsonObject& data, const QString& eventType)>;

    static CentrifugeManager& instance();
    explicit CentrifugeManager(QObject* parent = nullptr);
    ~CentrifugeManager() override;

    /// "wss://" + host + "/connection/websocket". The host is configuration: at start it is
    /// $VORLEN_NOTIFY_HOST. Plain "ws" is accepted for 127.0.0.1 only.
    static void setServerUrl(const QString& url);
    [[nodiscard]] static QString serverUrl();

    /// Replaces any earlier client and starts a new one; true once its first attempt ended.
    QCoro::Task<bool> startCentrifuge(const QString& deviceId);
    QCoro::Task<> disconnect();
    void registerEventHandler(CentrifugeSubscribeType type, Handler handler);
    [[nodiscard]] bool hasHandler(const QString& subtype) const { return _handlers.contains(subtype); }

    /// What signs the user out on a kick-out notice; by default the window's sign-out.
    void setSignOut(std::function<void()> signOut) { _signOut = std::move(signOut); }
    /// Whether a user is signed in; handlers get no message otherwise. Defaults to the session token.
    void setSignedIn(std::function<bool()> signedIn) { _signedIn = std::move(signedIn); }
    /// The HTTP client for the token request; the shared one when not set.
    void setHttpClient(DioManager* client) { _http = client; }
    /// Where the five handlers are set up; by default the note handlers, and for the assistant
    /// and theme subtypes a log line until their owners register theirs.
    void setDefaultHandlers(std::function<void(CentrifugeManager&)> install) {
        _install = std::move(install);
    }

    [[nodiscard]] ConnectionState state() const { return _state; }
    [[nodiscard]] std::optional<QString> notifyChannel() const { return _notifyChannel; }
    [[nodiscard]] bool kicked() const { return _kicked; }
    [[nodiscard]] QString deviceId() const { return _deviceId; }

    /// Runs the envelope checks on one publication's data bytes.
    void handleMessage(const QByteArray& data);
    /// Publishes a changed note; listeners get it asynchronously.
    void publish(const SocketListenData& data);
    /// Calls `listener` with every message whose "subtype" is `subtype`, while `context` lives.
    QMetaObject::Connection msgStreamForSubType(const QString& subtype, QObject* context,
                                                std::function<void(const QJsonObject&)> listener);

Q_SIGNALS:
    void dataStream(const vorlen::SocketListenData& data);
    void msgStream(const QJsonObject& message);

private:
    QCoro::Task<bool> connectClient();
    QCoro::Task<std::optional<QString>> fetchToken();
    void subscribeChannel();
    void kickOut();
    void emitAsync(const QJsonObject& message);

    std::unique_ptr<CentrifugeClient> _centrifuge;
    QPointer<CentrifugeSubscription> _subscription;
    QString _deviceId;
    std::optional<QString> _notifyChannel;
    ConnectionState _state = ConnectionState::disconnected;
    QHash<QString, Handler> _handlers;
    bool _kicked = false;
    std::function<void()> _signOut;
    std::function<bool()> _signedIn;
    std::function<void(CentrifugeManager&)> _install;
    DioManager* _http = nullptr;
};

}  // namespace vorlen
