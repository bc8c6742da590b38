#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <utility>
#include <vector>

#include "local_service/local_service.h"

namespace vorlen::local {

/// The notification server's peer at "/connection/websocket" (its Protocol Buffers protocol)
/// with per-channel history, and the token endpoint "v1/user/ws-jwt".
struct NotifySocketState {
    struct Client {
        QPointer<QWebSocket> socket;
        bool connected = false;
        QStringList channels;
    };
    struct History {
        QString epoch = QStringLiteral("epoch-1");
        std::vector<std::pair<quint64, QByteArray>> publications;  // (offset, data)
        [[nodiscard]] quint64 top() const { return publications.empty() ? 0 : publications.back().first; }
    };
    struct SubscribeRecord {
        QString channel;
        bool recover = false;
        QString epoch;
        quint64 offset = 0;
    };

    QString notifyChannel = QStringLiteral("notify#42");
    bool emptyToken = false;     // "ws-jwt" answers without a token
    quint32 tokenTtlS = 0;       // > 0: connections expire and must refresh after this long
    quint32 pingIntervalS = 25;  // told to clients; pings themselves are sent by ping()
    int issued = 0;
    QSet<QString> acceptedTokens;  // tokens that a connect or refresh may use
    QHash<QString, History> history;
    QList<Client> clients;
    QList<QByteArray> subprotocols;  // "Sec-WebSocket-Protocol" of every opening
    QStringList connectTokens;
    QStringList refreshTokens;
    QList<SubscribeRecord> subscribes;
    int pongs = 0;
    int unsubscribes = 0;

    /// A fresh token, accepted from now on.
    QString issueToken();
    /// Appends to the channel's history and pushes it to every client subscribed to it.
    void publish(const QString& channel, const QByteArray& data);
    /// The channel's history is lost and starts again under `epoch` (offsets from 1), as after a
    /// restart of the server's history store.
    void startNewEpoch(const QString& channel, const QString& epoch);
    /// Sends one binary message of `bytes` bytes to every connected client.
    void sendOversized(qsizetype bytes);
    /// Sends a server ping (an empty reply) to every connected client.
    void ping();
    /// Closes every connection from the server's side.
    void dropAll();
    [[nodiscard]] int connectedCount() const;
};

}  // namespace vorlen::local
