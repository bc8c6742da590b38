/*
 * Keeps one notification connection alive for the signed-in user and turns each message pushed
 * over it into handler calls and signals. Starting tears down the old client, installs the subtype
 * handlers and builds a new client, which asks back for a token whenever it needs one. The answer
 * that carries the token also names the user's channel, so the channel is known by the time the
 * client reports that it is connected and the subscription is made. Publications are then
 * validated, re-emitted to stream listeners from the event loop, checked for device events and
 * handed to the handler stored under their subtype.
 */
#include "sync/centrifuge_manager.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <chrono>

#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "foundation/user_session.h"
#include "sync/centrifuge_block_handlers.h"
#include "sync/centrifuge_client.h"

namespace vorlen {

namespace {

const QString kPrefix = QStringLiteral("[Centrifuge]");
const QString kTag = QStringLiteral("Centrifuge");

// The environment is read once, on the first call, and the reference returned is to the one
// process-wide string that setServerUrl overwrites. Clearing it later therefore leaves no URL at
// all; it doesn't bring the environment's host back.
QString& urlSetting() {
    static QString url = [] {
        const QString host = qEnvironmentVariable("VORLEN_NOTIFY_HOST");
        return host.isEmpty() ? QString()
                              : QStringLiteral("wss://") + host + QStringLiteral("/connection/websocket");
    }();
    return url;
}

// A coroutine so that it yields the same Task type as fetchToken, which lets the token callback
// choose between the two in one conditional expression.
QCoro::Task<std::optional<QString>> noToken() {
    co_return std::nullopt;
}

bool isAcceptedUrl(const QUrl& url) {
    if (url.scheme() == QLatin1String("wss")) {
        return !url.host().isEmpty();
    }
    return url.scheme() == QLatin1String("ws") && url.host() == QLatin1String("127.0.0.1");
}

}  // namespace

// These texts are the keys of the handler table and are matched against a message's subtype, so
// they must equal what the server sends. The switch has no default label, which lets the compiler
// warn when a new enum value lacks a case.
QString centrifugeSubscribeWireText(CentrifugeSubscribeType type) {
    switch (type) {
        case CentrifugeSubscribeType::blockInsert:
            return QStringLiteral("ws_publish_subtype_for_block_insert");
        case CentrifugeSubscribeType::blockCollect:
            return QStringLiteral("ws_publish_subtype_for_block_collect");
        case CentrifugeSubscribeType::blockTodo:
            return QStringLiteral("ws_publish_subtype_for_block_todo");
        case CentrifugeSubscribeType::aiAssistantHintIssue:
            return QStringLiteral("ws_publish_subtype_for_ai_assistant");
        case CentrifugeSubscribeType::syncUpdateTheme:
            return QStringLiteral("ws_publish_subtype_for_theme_todo");
    }
    return {};
}

QString centrifugeEventWireText(CentrifugeEventType type) {
    switch (type) {
        case CentrifugeEventType::urlParserInsertBlock:
            return QStringLiteral("ws_publish_event_type_for_url_parser");
        case CentrifugeEventType::deviceNewLogin:
            return QStringLiteral("device.new_login");
        case CentrifugeEventType::deviceKicked:
            return QStringLiteral("device.kicked");
    }
    return {};
}

// Inverts centrifugeEventWireText by trying each listed value, so "device.kicked" gives
// deviceKicked and unlisted text gives nullopt. A new event type must be added to this list as
// well as to the switch, or it will never be recognised.
std::optional<CentrifugeEventType> centrifugeEventTryParse(const QString& text) {
    for (auto t : {CentrifugeEventType::urlParserInsertBlock, CentrifugeEventType::deviceNewLogin,
                   CentrifugeEventType::deviceKicked}) {
        if (centrifugeEventWireText(t) == text) {
            return t;
        }
    }
    return std::nullopt;
}

// Allocated on first use and never deleted, so its destructor doesn't run during static
// destruction at exit, when other singletons may already be gone.
CentrifugeManager& CentrifugeManager::instance() {
    static CentrifugeManager* manager = new CentrifugeManager();
    return *manager;
}

// Signed in means, by default, that the session holds a non-empty token. The metatype registration
// lets SocketListenData travel as a signal argument over queued connections.
CentrifugeManager::CentrifugeManager(QObject* parent)
    : QObject(parent), _signedIn([] { return !UserSession::instance().token().isEmpty(); }) {
    qRegisterMetaType<SocketListenData>();
}

CentrifugeManager::~CentrifugeManager() = default;

// An empty URL is accepted and switches notifications off, since connectClient then declines to
// connect. A refused URL also clears the previous one. The setting is read when a client is built,
// so a running connection keeps its old address.
void CentrifugeManager::setServerUrl(const QString& url) {
    if (!url.isEmpty() && !isAcceptedUrl(QUrl(url))) {
        LogUtils::w(kPrefix + QStringLiteral(" refused notification URL (wss only, ws for 127.0.0.1)"));
        urlSetting().clear();
        return;
    }
    urlSetting() = url;
}

QString CentrifugeManager::serverUrl() {
    return urlSetting();
}

void CentrifugeManager::registerEventHandler(CentrifugeSubscribeType type, Handler handler) {
    _handlers.insert(centrifugeSubscribeWireText(type), std::move(handler));
}

// Restarts from scratch: the old connection is dropped before handlers are installed and a new one
// is opened. The manager may be destroyed while this is suspended, so self is checked after each
// await before a member is touched.
QCoro::Task<bool> CentrifugeManager::startCentrifuge(const QString& deviceId) {
    QPointer<CentrifugeManager> self(this);
    // Copied before the first await, because the caller's string behind the reference may be gone
    // once the coroutine resumes.
    const QString id = deviceId;
    co_await disconnect();
    if (!self) {
        co_return false;
    }
    _deviceId = id;
    _kicked = false;
    if (_install) {
        _install(*this);
    } else {
        CentrifugeBlockHandlers::install(*this, _http);
        for (auto t : {CentrifugeSubscribeType::blockInsert, CentrifugeSubscribeType::blockCollect,
                       CentrifugeSubscribeType::blockTodo, CentrifugeSubscribeType::aiAssistantHintIssue,
                       CentrifugeSubscribeType::syncUpdateTheme}) {
            if (!_handlers.contains(centrifugeSubscribeWireText(t))) {
                registerEventHandler(t, [t](const QJsonObject&, const QString& eventType) {
                    LogUtils::i(kPrefix + QStringLiteral(" no receiver for ") +
                                centrifugeSubscribeWireText(t) + QStringLiteral(" / ") + eventType);
                });
            }
        }
    }
    const bool ok = co_await connectClient();
    if (!self) {
        co_return false;
    }
    if (ok) {
        LogUtils::i(kPrefix + QStringLiteral(" 启动成功"));
    } else {
        AliLogManager::instance().e(QStringLiteral("Centrifuge启动失败"), kTag);
    }
    co_return ok;
}

// True means that the wait for the first attempt is over and the client still exists, or that a
// connection was already up. Whether the link is really established is told by _state, which the
// client's signals set.
QCoro::Task<bool> CentrifugeManager::connectClient() {
    if (_state == ConnectionState::connected) {
        LogUtils::w(kPrefix + QStringLiteral(" 已在连接中或已连接"));
        co_return true;
    }
    const QString url = serverUrl();
    if (url.isEmpty()) {
        AliLogManager::instance().e(QStringLiteral("Centrifuge连接失败"), kTag,
                                    QStringLiteral("no notification host is configured"));
        co_return false;
    }
    QPointer<CentrifugeManager> self(this);
    // The callback holds a QPointer and not this, since the client can ask for a token on a later
    // reconnect, when the manager may be gone; it then gets no token.
    _centrifuge =
        std::make_unique<CentrifugeClient>(url, [self] { return self ? self->fetchToken() : noToken(); });
    CentrifugeClient* client = _centrifuge.get();
    QObject::connect(client, &CentrifugeClient::connected, this, [this](const QString& clientId) {
        LogUtils::i(kPrefix + QStringLiteral(" 链接成功:") + clientId);
        _state = ConnectionState::connected;
        subscribeChannel();
    });
    QObject::connect(client, &CentrifugeClient::disconnected, this, [this](int code, const QString& reason) {
        LogUtils::i(kPrefix + QStringLiteral(" 链接关闭:") + QString::number(code) + QLatin1Char(' ') +
                    reason);
        _state = ConnectionState::disconnected;
    });
    QObject::connect(client, &CentrifugeClient::error, this, [this](const QString& message) {
        LogUtils::i(kPrefix + QStringLiteral(" 链接错误:") + message);
        _state = ConnectionState::disconnected;
    });
    // Called only after the signals are connected, so an outcome reported during the call isn't
    // missed.
    client->connect();
    // An attempt that ended inside connect() has already emitted its signal, and waiting for it
    // now would last until the time-out. Otherwise the wait is limited to 10000 + 5000 = 15000 ms,
    // longer than the client's own command time-out.
    if (!client->firstAttemptDone()) {
        QPointer<CentrifugeClient> guard(client);
        co_await qCoro(client, &CentrifugeClient::firstAttemptEnded,
                       std::chrono::milliseconds(CentrifugeClient::kCommandTimeoutMs + 5000));
        // A disconnect() during the wait hands this client over for deletion, so guard can be null
        // even though the manager is alive.
        if (!self || !guard) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> CentrifugeManager::fetchToken() {
    QPointer<CentrifugeManager> self(this);
    DioManager* http = _http;
    const APIResponse<> answer = co_await VlApiExt::request(endpoint(VLApi::getWsJwtConfig), std::nullopt,
                                                            QUrlQuery(), RequestOptions(), http);
    if (!self) {
        co_return std::nullopt;
    }
    if (!answer.status && answer.code != 200) {
        AliLogManager::instance().e(QStringLiteral("获取Token失败"), kPrefix,
                                    kPrefix + QStringLiteral(" 获取WebSocket配置失败"));
        co_return std::nullopt;
    }
    // A missing or mistyped level of the answer becomes an empty object, so a malformed body
    // raises nothing here and ends in the empty-token branch below.
    QJsonObject data;
    if (answer.data) {
        data = answer.data->toObject().value(QStringLiteral("data")).toObject();
    }
    const QJsonValue channel = data.value(QStringLiteral("notify_channel"));
    // Reset first so that an answer without a channel can't leave the one from an earlier answer
    // in force.
    _notifyChannel.reset();
    if (channel.isString()) {
        _notifyChannel = channel.toString();
    }
    const QString token = data.value(QStringLiteral("ws-token")).toString();
    if (token.isEmpty()) {
        AliLogManager::instance().e(QStringLiteral("获取Token失败"), kPrefix,
                                    kPrefix + QStringLiteral(" WebSocket Token为空"));
        co_return std::nullopt;
    }
    co_return token;
}

// Runs on every connected signal, reconnects included. Without a channel name the connection stays
// up with no subscription.
void CentrifugeManager::subscribeChannel() {
    if (!_centrifuge || !_notifyChannel || _notifyChannel->isEmpty()) {
        return;
    }
    if (_centrifuge->getSubscription(*_notifyChannel)) {
        return;  // the client resubscribes it by itself
    }
    CentrifugeSubscription* sub = _centrifuge->newSubscription(*_notifyChannel);
    if (!sub) {
        AliLogManager::instance().e(kPrefix + QStringLiteral(" 订阅频道失败"), kPrefix);
        return;
    }
    _subscription = sub;
    const QString channel = *_notifyChannel;
    QObject::connect(sub, &CentrifugeSubscription::publication, this,
                     [this](const QByteArray& data, quint64) { handleMessage(data); });
    QObject::connect(sub, &CentrifugeSubscription::subscribed, this,
                     [channel](bool) { LogUtils::i(kPrefix + QStringLiteral(" 频道订阅成功: ") + channel); });
    QObject::connect(sub, &CentrifugeSubscription::error, this,
                     [](const QString& e) { LogUtils::e(kPrefix + QStringLiteral(" 频道订阅失败: ") + e); });
    sub->subscribe();
}

// Nothing in the body suspends and a QCoro task starts at once, so the teardown is complete when
// the call returns, even if the task isn't awaited. The subscription belongs to the client, so it
// is removed while the client is still held.
QCoro::Task<> CentrifugeManager::disconnect() {
    if (_centrifuge) {
        if (_subscription) {
            _centrifuge->removeSubscription(_subscription);
        }
        _centrifuge->disconnect();
        // Deleted from the event loop: this may run inside one of the client's own signals.
        _centrifuge.release()->deleteLater();
    }
    _subscription = nullptr;
    _kicked = false;
    LogUtils::i(kPrefix + QStringLiteral(" Centrifuge已断开连接"));
    co_return;
}

// Malformed input goes to the remote log and incomplete input to the local one; both are dropped
// before any listener sees them. Fields are checked for type first and presence second: "subtype":
// null is rejected as not text, while a message with no subtype at all passes.
void CentrifugeManager::handleMessage(const QByteArray& data) {
    const auto fail = [](const QString& why) {
        AliLogManager::instance().e(QStringLiteral("处理用户频道消息失败"), kPrefix, why);
    };
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (!doc.isObject()) {
        // Valid JSON such as an array parses without an error, so that case needs a reason of its
        // own.
        fail(parseError.error == QJsonParseError::NoError ? QStringLiteral("message is not an object")
                                                          : parseError.errorString());
        return;
    }
    const QJsonObject msg = doc.object();
    static const QStringList texts{"version", "message_id", "type", "subtype", "event_type"};
    for (const QString& key : texts) {
        if (msg.contains(key) && !msg.value(key).isString()) {
            fail(QStringLiteral("\"%1\" is not text").arg(key));
            return;
        }
    }
    if (msg.contains(QStringLiteral("timestamp")) &&
        !json::isInteger(msg.value(QStringLiteral("timestamp")))) {
        fail(QStringLiteral("\"timestamp\" is not an integer"));
        return;
    }
    if (msg.contains(QStringLiteral("data")) && !msg.value(QStringLiteral("data")).isObject()) {
        fail(QStringLiteral("\"data\" is not an object"));
        return;
    }
    for (const char* key : {"version", "message_id", "timestamp", "type", "event_type", "data"}) {
        if (!msg.contains(QLatin1String(key))) {
            LogUtils::w(kPrefix + QStringLiteral(" 消息格式不完整"));
            return;
        }
    }
    // Queued ahead of the sign-in and handler checks, so msgStream listeners also get messages
    // that are dropped below. They run from the event loop, after the handler called at the end.
    emitAsync(msg);
    const QString eventType = msg.value(QStringLiteral("event_type")).toString();
    const QJsonObject body = msg.value(QStringLiteral("data")).toObject();
    LogUtils::i(kPrefix + QStringLiteral(" message: id=%1 event_type=%2 size=%3")
                              .arg(msg.value(QStringLiteral("message_id")).toString(), eventType)
                              .arg(data.size()));
    const auto known = centrifugeEventTryParse(eventType);
    if (known == CentrifugeEventType::deviceNewLogin && body.value(QStringLiteral("device")).isObject()) {
        LogUtils::i(kPrefix + QStringLiteral(" 新设备登录: ") +
                    QString::fromUtf8(json::compact(body.value(QStringLiteral("device")))));
    } else if (known == CentrifugeEventType::deviceKicked) {
        // Handled before the sign-in check, so a kick takes effect whatever _signedIn says. The
        // check that follows then sees the state the sign-out left behind.
        kickOut();
    }
    const QString subtype = msg.value(QStringLiteral("subtype")).toString();
    if (!_signedIn()) {
        LogUtils::i(kPrefix + QStringLiteral(" message dropped, nobody signed in: ") + subtype);
        return;
    }
    const auto it = _handlers.constFind(subtype);
    if (it == _handlers.constEnd() || !it.value()) {
        LogUtils::w(kPrefix + QStringLiteral(" 未找到事件处理器: ") + subtype);
        return;
    }
    it.value()(body, eventType);
}

void CentrifugeManager::kickOut() {
    if (_kicked) {
        return;
    }
    // Set before the sign-out runs, so a repeated notice doesn't sign out twice. disconnect() and
    // startCentrifuge() clear it again.
    _kicked = true;
    LogUtils::w(kPrefix + QStringLiteral(" 收到本机设备被下线通知，清理本地登录状态"));
    if (_signOut) {
        _signOut();
    } else {
        LogUtils::e(kPrefix + QStringLiteral(" no sign-out is installed"));
    }
}

// The lambda owns a copy of the message, and this is the context object, so an emission still
// queued when the manager is destroyed is discarded.
void CentrifugeManager::emitAsync(const QJsonObject& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT msgStream(message); }, Qt::QueuedConnection);
}

void CentrifugeManager::publish(const SocketListenData& data) {
    QMetaObject::invokeMethod(
        this, [this, data] { Q_EMIT dataStream(data); }, Qt::QueuedConnection);
}

// The connection ends by itself when context is destroyed; the returned handle lets the caller end
// it sooner. The filter runs once per message for each listener, comparing the whole subtype text.
QMetaObject::Connection CentrifugeManager::msgStreamForSubType(
    const QString& subtype, QObject* context, std::function<void(const QJsonObject&)> listener) {
    return QObject::connect(this, &CentrifugeManager::msgStream, context,
                            [subtype, listener = std::move(listener)](const QJsonObject& m) {
                                if (m.value(QStringLiteral("subtype")).toString() == subtype) {
                                    listener(m);
                                }
                            });
}

}  // namespace vorlen
