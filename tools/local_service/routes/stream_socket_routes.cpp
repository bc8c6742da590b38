// The speech stream socket peer at "/stream/ws": checks the opening headers, greets with a JSON
// frame without "event", answers every binary audio request with a recognition result and can
// refuse openings to exercise the client's retry path.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include "local_service/local_service.h"
#include "local_service/routes/stream_socket_state.h"
#include "websocket.pb.h"

namespace vorlen::local {

namespace {

QByteArray respondBytes(const QString& requestId, const QString& event, int code, const QString& message,
                        const QString& content) {
    websocket::Respond r;
    r.set_request_id(requestId.toStdString());
    r.set_event(event.toStdString());
    r.set_code(static_cast<quint32>(code));
    r.set_message(message.toStdString());
    r.set_content(content.toStdString());
    const std::string bytes = r.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

void StreamSocketState::respond(const QString& requestId, const QString& event, int code,
                                const QString& message, const QString& content) {
    sendBinary(respondBytes(requestId, event, code, message, content));
}

void StreamSocketState::sendText(const QByteArray& frame) {
    for (const auto& s : sockets) {
        if (s) {
            s->sendTextMessage(QString::fromUtf8(frame));
        }
    }
}

void StreamSocketState::sendBinary(const QByteArray& frame) {
    for (const auto& s : sockets) {
        if (s) {
            s->sendBinaryMessage(frame);
        }
    }
}

void StreamSocketState::dropAll() {
    for (const auto& s : sockets) {
        if (s) {
            s->close();
        }
    }
}

int StreamSocketState::openCount() const {
    int n = 0;
    for (const auto& s : sockets) {
        n += (s && s->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    }
    return n;
}

namespace {

void onBinary(StreamSocketState& st, QPointer<QWebSocket> socket, const QByteArray& frame) {
    st.binaryReceived.append(frame);
    websocket::Request req;
    if (!socket || !req.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) {
        return;
    }
    const QString content = compact({{"text", QStringLiteral("识别结果")},
                                     {"index", static_cast<int>(st.binaryReceived.size())},
                                     {"bytes", static_cast<int>(req.data().size())}});
    socket->sendBinaryMessage(respondBytes(QString::fromStdString(req.request_id()),
                                           QString::fromStdString(req.event()), 100,
                                           QStringLiteral("success"), content));
}

void onText(StreamSocketState& st, QPointer<QWebSocket> socket, const QString& text) {
    st.textReceived.append(text.toUtf8());
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (socket && o.value("event").toString() == QLatin1String("ping")) {
        socket->sendTextMessage(QString::fromUtf8(
            compact({{"request_id", o.value("request_id")}, {"event", "ping"}, {"code", 200}})));
    }
}

void accept(LocalService& s, QWebSocket* socket, const Request& upgrade) {
    auto& st = s.state<StreamSocketState>();
    st.connectionHeaders.append(upgrade.headers);
    QPointer<QWebSocket> guard(socket);
    st.sockets.append(guard);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [&st, guard](const QByteArray& b) { onBinary(st, guard, b); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [&st, guard](const QString& t) { onText(st, guard, t); });
    const bool headersOk = upgrade.header("Source") == "windows" && !upgrade.header("Device-Id").isEmpty() &&
                           !upgrade.header("Version").isEmpty();
    if (!headersOk || QString::fromUtf8(upgrade.header("token")) != st.validToken) {
        socket->sendTextMessage(QString::fromUtf8(compact({{"code", 401}, {"message", "token invalid"}})));
        return;
    }
    if (st.omitGreeting) {
        return;
    }
    const bool binary = st.binaryGreeting;
    QTimer::singleShot(st.greetingDelayMs, socket, [guard, binary] {
        if (!guard) {
            return;
        }
        if (binary) {
            guard->sendBinaryMessage(
                respondBytes(QString(), QString(), 200, QStringLiteral("success"), QString()));
        } else {
            guard->sendTextMessage(QString::fromUtf8(compact({{"code", 200}, {"message", "success"}})));
        }
    });
}

const RouteRegistrar reg([](LocalService& s) {
    const QString path = QStringLiteral("/stream/ws");
    s.webSocketGate(path, [&s](const Request& upgrade) -> std::optional<int> {
        auto& st = s.state<StreamSocketState>();
        if (st.refuseOpenings <= 0) {
            return std::nullopt;
        }
        --st.refuseOpenings;
        st.connectionHeaders.append(upgrade.headers);
        return 403;
    });
    s.webSocket(path, [&s](QWebSocket* socket, const Request& upgrade) { accept(s, socket, upgrade); });
    s.onlyOn(path, {Role::stream});
});

}  // namespace
}  // namespace vorlen::local
