#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include "local_service/local_service.h"

namespace vorlen::local {

/// Switches and records of the speech stream socket peer at "/stream/ws".
struct StreamSocketState {
    QString validToken = QStringLiteral("token-ok");
    int refuseOpenings = 0;  // the next this many openings get HTTP 403 instead of an upgrade
    bool omitGreeting = false;
    int greetingDelayMs = 0;
    bool binaryGreeting = false;          // greet with a binary Respond of code 200 instead of JSON
    QList<HeaderList> connectionHeaders;  // opening headers of every opening, refused ones included
    QList<QByteArray> binaryReceived;     // every binary frame received, in order
    QList<QByteArray> textReceived;       // every text frame received, in order
    QList<QPointer<QWebSocket>> sockets;

    /// Writes a binary `Respond` on every open connection.
    void respond(const QString& requestId, const QString& event, int code, const QString& message,
                 const QString& content);
    void sendText(const QByteArray& frame);
    void sendBinary(const QByteArray& frame);
    void dropAll();
    [[nodiscard]] int openCount() const;
};

}  // namespace vorlen::local
