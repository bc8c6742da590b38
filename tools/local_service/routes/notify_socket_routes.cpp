// The notification server's peer: varint-length-delimited Command/Reply frames at
// "/connection/websocket" (connect with a token, subscribe with recovery from the channel's
// history, refresh, pings and pongs), and "v1/user/ws-jwt", which hands out the tokens.
#include <QJsonObject>
#include <QWebSocket>

#include <memory>

#include "centrifugo.pb.h"
#include "local_service/local_service.h"
#include "local_service/routes/notify_socket_state.h"

namespace vorlen::local {

namespace proto = centrifugal::centrifuge::protocol;

namespace {

// Puts the body's length in front of it as a varint: seven bits a byte, lowest first, with the
// high bit set on all but the last. A body of 300 bytes gets AC 02, as 300 & 0x7f is 0x2C, marked
// to 0xAC, and 300 >> 7 is 2. An empty reply becomes the single byte 0.
QByteArray frameOf(const proto::Reply& reply) {
    const std::string body = reply.SerializeAsString();
    QByteArray out;
    quint64 n = body.size();
    while (n >= 0x80) {
        out.append(static_cast<char>((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.append(static_cast<char>(n));
    out.append(body.data(), static_cast<qsizetype>(body.size()));
    return out;
}

// Splits one binary message into its commands, in order. The result is all or nothing: a cut
// length, a length past the end or a body that does not parse gives an empty list, even after good
// commands. An empty message gives an empty list as well, so the caller handles both alike.
QList<std::shared_ptr<proto::Command>> commandsOf(const QByteArray& frame) {
    QList<std::shared_ptr<proto::Command>> out;
    qsizetype pos = 0;
    while (pos < frame.size()) {
        quint64 len = 0;
        int shift = 0;
        bool done = false;
        // The shift limit allows ten length bytes at most, the last at shift 63. `done` tells a
        // finished length from one that ran out of bytes or of shift.
        while (pos < frame.size() && shift < 64) {
            const auto b = static_cast<quint8>(frame[pos++]);
            len |= static_cast<quint64>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) {
                done = true;
                break;
            }
        }
        // The length is compared with the bytes that remain, not added to `pos`, so a huge value
        // cannot overflow the sum.
        if (!done || len > static_cast<quint64>(frame.size() - pos)) {
            return {};
        }
        auto c = std::make_shared<proto::Command>();
        if (!c->ParseFromArray(frame.constData() + pos, static_cast<int>(len))) {
            return {};
        }
        pos += static_cast<qsizetype>(len);
        out.append(c);
    }
    return out;
}

void setPublication(proto::Publication* pub, quint64 offset, const QByteArray& data) {
    pub->set_offset(offset);
    pub->set_data(data.constData(), static_cast<size_t>(data.size()));
}

// Records the subscription and fills the result from the channel's history. Missed publications
// are sent only when the client's epoch equals the history's; otherwise `recovered` is false and
// the list stays empty, but the client is subscribed all the same and learns the current epoch and
// offset.
void onSubscribe(NotifySocketState& st, NotifySocketState::Client& client, const proto::Command& c,
                 proto::Reply& reply) {
    const auto& req = c.subscribe();
    const QString channel = QString::fromStdString(req.channel());
    st.subscribes.append({channel, req.recover(), QString::fromStdString(req.epoch()), req.offset()});
    // operator[] creates the history of a channel not used before, with "epoch-1" and top 0, so a
    // client may subscribe before the first publish.
    NotifySocketState::History& h = st.history[channel];
    auto* result = reply.mutable_subscribe();
    result->set_recoverable(true);
    result->set_positioned(true);
    result->set_epoch(h.epoch.toStdString());
    result->set_offset(h.top());
    if (req.recover()) {
        result->set_was_recovering(true);
        const bool sameEpoch = QString::fromStdString(req.epoch()) == h.epoch;
        result->set_recovered(sameEpoch);
        if (sameEpoch) {
            for (const auto& [offset, data] : h.publications) {
                // The request's offset is the last one the client has, hence the strict
                // comparison: with offsets 1 to 5 stored and 3 requested, it gets 4 and 5.
                if (offset > req.offset()) {
                    setPublication(result->add_publications(), offset, data);
                }
            }
        }
    }
    if (!client.channels.contains(channel)) {
        client.channels.append(channel);
    }
}

// Answers one command; false when the connection must end.
bool onCommand(NotifySocketState& st, NotifySocketState::Client& client, const proto::Command& c) {
    // A command without an id expects no reply. It is counted as the answer to a ping, even before
    // the client has connected.
    if (c.id() == 0) {
        ++st.pongs;
        return true;
    }
    proto::Reply reply;
    reply.set_id(c.id());
    if (c.has_connect()) {
        const QString token = QString::fromStdString(c.connect().token());
        st.connectTokens.append(token);
        // A refused token still gets a reply and leaves the connection open, so the client can try
        // another one. `connected` keeps its value.
        if (!st.acceptedTokens.contains(token)) {
            reply.mutable_error()->set_code(109);
            reply.mutable_error()->set_message("token expired");
        } else {
            client.connected = true;
            auto* r = reply.mutable_connect();
            // The number counts connect attempts over all connections, refused ones included:
            // after one refusal the next accepted client is "client-2".
            r->set_client(QStringLiteral("client-%1").arg(st.connectTokens.size()).toStdString());
            r->set_version("local");
            r->set_ping(st.pingIntervalS);
            r->set_pong(true);
            r->set_expires(st.tokenTtlS > 0);
            r->set_ttl(st.tokenTtlS);
        }
    } else if (!client.connected) {
        // No reply is sent here; the caller closes the socket and skips the rest of the message's
        // commands.
        return false;
    } else if (c.has_subscribe()) {
        onSubscribe(st, client, c, reply);
    } else if (c.has_unsubscribe()) {
        ++st.unsubscribes;
        client.channels.removeAll(QString::fromStdString(c.unsubscribe().channel()));
        // Calling the mutable accessor is enough to mark the empty result as present in the reply.
        reply.mutable_unsubscribe();
    } else if (c.has_refresh()) {
        const QString token = QString::fromStdString(c.refresh().token());
        st.refreshTokens.append(token);
        if (!st.acceptedTokens.contains(token)) {
            reply.mutable_error()->set_code(109);
            reply.mutable_error()->set_message("token expired");
        } else {
            reply.mutable_refresh()->set_expires(st.tokenTtlS > 0);
            reply.mutable_refresh()->set_ttl(st.tokenTtlS);
        }
    }
    client.socket->sendBinaryMessage(frameOf(reply));
    return true;
}

// Adds the connection as a client that has not connected yet and wires its messages to
// onCommand(). Nothing here takes the entry out again: once the socket is deleted its QPointer
// turns null, which is why the sending methods test `socket` first.
void accept(NotifySocketState& st, QWebSocket* socket, const Request& upgrade) {
    st.subprotocols.append(upgrade.header("Sec-WebSocket-Protocol"));
    st.clients.append({QPointer<QWebSocket>(socket), false, {}});
    QPointer<QWebSocket> guard(socket);
    // The client is looked up by socket for each message, because a reference taken now could
    // dangle when the list grows. The socket is also the context object, so the handler goes away
    // with it; `st` must outlive it.
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, socket, [&st, guard](const QByteArray& frame) {
            for (auto& client : st.clients) {
                if (client.socket != guard) {
                    continue;
                }
                const auto commands = commandsOf(frame);
                if (commands.isEmpty()) {
                    guard->close(QWebSocketProtocol::CloseCode(3501), QStringLiteral("bad request"));
                    return;
                }
                for (const auto& c : commands) {
                    if (!onCommand(st, client, *c)) {
                        guard->close(QWebSocketProtocol::CloseCode(3501), QStringLiteral("bad request"));
                        return;
                    }
                }
                return;
            }
        });
}

}  // namespace

// The counter is raised before use, so the first token is "ws-token-1". Issuing another one leaves
// the earlier tokens accepted.
QString NotifySocketState::issueToken() {
    const QString token = QStringLiteral("ws-token-%1").arg(++issued);
    acceptedTokens.insert(token);
    return token;
}

void NotifySocketState::publish(const QString& channel, const QByteArray& data) {
    History& h = history[channel];
    // An empty history has top 0, so the first offset is 1. The data is stored before it is sent,
    // so a client that is away now can still get it by recovery.
    const quint64 offset = h.top() + 1;
    h.publications.emplace_back(offset, data);
    proto::Reply reply;
    auto* push = reply.mutable_push();
    push->set_channel(channel.toStdString());
    setPublication(push->mutable_pub(), offset, data);
    // One frame serves all receivers. The reply carries no id, since it answers no command.
    const QByteArray frame = frameOf(reply);
    for (const auto& c : clients) {
        if (c.socket && c.connected && c.channels.contains(channel)) {
            c.socket->sendBinaryMessage(frame);
        }
    }
}

// With the publications gone top() is 0 again. Clients stay subscribed and are told nothing; one
// that later recovers with the old epoch gets `recovered` false.
void NotifySocketState::startNewEpoch(const QString& channel, const QString& epoch) {
    History& h = history[channel];
    h.epoch = epoch;
    h.publications.clear();
}

void NotifySocketState::sendOversized(qsizetype bytes) {
    for (const auto& c : clients) {
        if (c.socket && c.connected) {
            // The message is plain zero bytes and does not pass through frameOf().
            c.socket->sendBinaryMessage(QByteArray(bytes, '\0'));
        }
    }
}

void NotifySocketState::ping() {
    const QByteArray frame = frameOf(proto::Reply());
    for (const auto& c : clients) {
        if (c.socket && c.connected) {
            c.socket->sendBinaryMessage(frame);
        }
    }
}

void NotifySocketState::dropAll() {
    for (auto& c : clients) {
        if (c.socket) {
            // Cleared before the close, so that a publish or ping skips this client while the
            // closing handshake is still running.
            c.connected = false;
            c.socket->close();
        }
    }
}

int NotifySocketState::connectedCount() const {
    int n = 0;
    for (const auto& c : clients) {
        // `connected` stays true when the peer closes by itself, so the socket's own state is
        // checked too.
        n += (c.socket && c.connected && c.socket->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    }
    return n;
}

namespace {

const RouteRegistrar reg([](LocalService& s) {
    s.webSocket(QStringLiteral("/connection/websocket"), [&s](QWebSocket* socket, const Request& upgrade) {
        accept(s.state<NotifySocketState>(), socket, upgrade);
    });
    s.route("GET", "/v1/user/ws-jwt", [&s](const Request&) {
        NotifySocketState& st = s.state<NotifySocketState>();
        // With `emptyToken` nothing is issued, so the counter and the accepted tokens stay as they
        // are, and the answer is still a success.
        const QString token = st.emptyToken ? QString() : st.issueToken();
        return Reply::ok(QJsonObject{{"ws-token", token}, {"notify_channel", st.notifyChannel}});
    });
});

}  // namespace
}  // namespace vorlen::local
