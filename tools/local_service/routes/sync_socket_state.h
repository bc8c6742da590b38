#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include "local_service/local_service.h"

namespace vorlen::local {

/// How the sync socket peer answers one request event.
struct SyncAnswer {
    int code = 200;
    QString content;     // the "content" of the answer; empty means the request body is echoed
    int delayMs = 0;     // answer after this long (real time)
    bool never = false;  // keep the request unanswered
    QString message;     // the "message" of the answer; empty means "success"
    // After the answer, a push of this event under the request's id with `thenPushContent`
    // (a result the server delivers later, as related notes and speech results come).
    QString thenPushEvent;
    QString thenPushContent;
    int thenPushCode = 100;    // the push's code (a failed result has another)
    QString thenPushMessage;   // the push's message; empty means "1700000000"
    bool omitMessage = false;  // answer without a "message" (a refusal that gives no reason)
};

/// Switches and records of the sync socket peer at "/ws".
struct SyncSocketState {
    QString validToken = QStringLiteral("token-ok");
    bool withholdPing = false;
    bool omitGreeting = false;
    int greetingDelayMs = 0;
    bool upgradeNotice = false;           // greet with code 403 and an upgrade notice instead
    QHash<QString, SyncAnswer> answers;   // by request event
    QList<HeaderList> connectionHeaders;  // opening headers of every connection, in order
    QList<QByteArray> received;           // every text frame received, in order
    QList<QPointer<QWebSocket>> sockets;  // open connections
    /// Who opened each connection, in the order of `sockets`.
    struct Identity {
        QByteArray token;
        QByteArray device;
    };
    QList<Identity> identities;

    /// The handle "subscribe" answers on the connection at `index` of `sockets` ("fd-1" first):
    /// the client sends it back as "ws-fd" with its requests.
    [[nodiscard]] static QString handleOf(qsizetype index) { return QStringLiteral("fd-%1").arg(index + 1); }

    /// Writes a text frame on every open connection.
    void sendText(const QByteArray& frame);
    void sendBinary(const QByteArray& frame);
    /// A push frame in the server's shape.
    void push(const QString& event, const QString& content,
              const QString& requestId = QStringLiteral("push-1"),
              const QString& message = QStringLiteral("1700000000"));
    /// Writes one text message of `bytes` bytes on every open connection.
    void sendOversized(qsizetype bytes);
    /// Closes every open connection from the server's side.
    void dropAll();
    [[nodiscard]] int openCount() const;
    /// Received frames whose event is `event`.
    [[nodiscard]] QList<QJsonObject> framesOf(const QString& event) const;
};

}  // namespace vorlen::local
