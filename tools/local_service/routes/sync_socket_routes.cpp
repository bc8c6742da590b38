// The note-sync socket peer at "/ws": checks the opening headers, greets, answers "ping",
// "subscribe" and scripted requests, and sends scripted pushes and malformed frames.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/sync_socket_state.h"

namespace vorlen::local {

// Plays the server end of a socket. An opening is recorded, then greeted or rejected, in `accept`;
// after that each text frame goes through `onFrame`, which records it, picks a scripted or default
// reply and writes it with `answer`. The methods of `SyncSocketState` write to the same sockets
// from outside that path. Nothing here removes an entry from `sockets`, so a connection's index
// serves as its identity for handles and writes. The entries are QPointers that turn null when a
// socket is destroyed, hence the null test before each use.
void SyncSocketState::sendText(const QByteArray& frame) {
    for (const auto& s : sockets) {
        if (s) {
            s->sendTextMessage(QString::fromUtf8(frame));
        }
    }
}

void SyncSocketState::sendBinary(const QByteArray& frame) {
    for (const auto& s : sockets) {
        if (s) {
            s->sendBinaryMessage(frame);
        }
    }
}

// The code is fixed at 100, and the frame goes to every live socket, whoever sent the request with
// that id.
void SyncSocketState::push(const QString& event, const QString& content, const QString& requestId,
                           const QString& message) {
    const QJsonObject frame{{"request_id", requestId},
                            {"event", event},
                            {"code", 100},
                            {"message", message},
                            {"content", content}};
    sendText(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

void SyncSocketState::sendOversized(qsizetype bytes) {
    // A space is one byte in UTF-8, so the payload keeps exactly `bytes` bytes through the
    // conversion to QString and back.
    sendText(QByteArray(bytes, ' '));
}

// The entries stay in `sockets` after closing, so the indices of other connections and the handles
// made from them do not shift.
void SyncSocketState::dropAll() {
    for (const auto& s : sockets) {
        if (s) {
            s->close();
        }
    }
}

int SyncSocketState::openCount() const {
    int n = 0;
    for (const auto& s : sockets) {
        // The list also holds destroyed and closing sockets, so its size would count openings, not
        // live connections.
        n += (s && s->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    }
    return n;
}

QList<QJsonObject> SyncSocketState::framesOf(const QString& event) const {
    QList<QJsonObject> out;
    for (const QByteArray& f : received) {
        // Text that is not a JSON object parses to an empty object, whose event is the empty
        // string; such a frame matches only an empty `event`.
        const QJsonObject o = QJsonDocument::fromJson(f).object();
        if (o.value("event").toString() == event) {
            out.append(o);
        }
    }
    return out;
}

namespace {

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void answer(QPointer<QWebSocket> socket, const QByteArray& frame, int delayMs) {
    // The lambda holds its own copies of the pointer and the frame, since a delayed write runs
    // after the caller has returned.
    const auto write = [socket, frame] {
        if (socket) {
            socket->sendTextMessage(QString::fromUtf8(frame));
        }
    };
    if (delayMs > 0) {
        // With the socket as context object, the pending write is dropped if the socket is
        // destroyed first.
        QTimer::singleShot(delayMs, socket, write);
    } else {
        // Without a delay the frame is written within the call, so successive calls keep their
        // order.
        write();
    }
}

/// The notes a test placed for pulls follow an accepted move into or out of a folder, as the
/// server's next pull would bring it.
void moveServedNotes(LocalService& s, const QJsonObject& body) {
    // Action 2 puts the notes in folder 0 whatever the id; with id 7, any other action puts them
    // in folder 7.
    const qint64 folder =
        body.value(QStringLiteral("action")).toInt() == 2 ? 0 : body.value(QStringLiteral("id")).toInteger();
    // Skipping empty parts makes an empty "unique_ids" an empty list; otherwise it would hold one
    // empty id and match notes that have none.
    const QStringList ids =
        body.value(QStringLiteral("unique_ids")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (auto& item : s.state<NoteServiceState>().pullStore) {
        if (ids.contains(QString::fromStdString(item.unique_id()))) {
            item.set_folder_id(static_cast<uint32_t>(folder));
            item.set_update_time(s.state<CoherentState>().nextUpdateTime());
        }
    }
}

void onFrame(LocalService& s, QPointer<QWebSocket> socket, const QString& text) {
    auto& st = s.state<SyncSocketState>();
    // Recorded before parsing, so malformed frames and those left unanswered appear in `received`
    // too.
    st.received.append(text.toUtf8());
    const QJsonObject req = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString id = req.value("request_id").toString();
    const QString event = req.value("event").toString();
    // Pings are settled before `answers` is consulted: an entry scripted for "ping" has no effect,
    // and `withholdPing` alone decides.
    if (event == QLatin1String("ping")) {
        if (!st.withholdPing) {
            answer(socket, compact({{"request_id", id}, {"event", "ping"}, {"code", 200}}), 0);
        }
        return;
    }
    // An event without a script gets a default `SyncAnswer`: code 200, message "success" and the
    // request echoed as content.
    SyncAnswer a = st.answers.value(event);
    // The first connection has index 0 and is told "fd-1". A scripted "subscribe" keeps its own
    // content.
    if (event == QLatin1String("subscribe") && !st.answers.contains(event)) {
        a.content = SyncSocketState::handleOf(st.sockets.indexOf(socket));
    }
    // Leaving here also skips `changed()` and the follow-up push, so an event marked `never` gets
    // no frame at all.
    if (a.never) {
        return;
    }
    // A tag, folder or batch change the service applies (when it is asked to) and pushes on.
    if (!st.answers.contains(event)) {
        // "request" is JSON text inside the frame's JSON, so it needs a second parse. A returned
        // string becomes the answer's message; without one the message stays "success". Scripted
        // events do not come here, so a scripted refusal changes no stored data.
        const std::optional<QString> applied = s.state<CoherentState>().acceptSocketWrite(
            s, st.sockets.indexOf(socket), event,
            QJsonDocument::fromJson(req.value("request").toString().toUtf8()).object());
        if (applied) {
            a.message = *applied;
        }
        if (event == QLatin1String("batch_move_in_or_out")) {
            moveServedNotes(s, QJsonDocument::fromJson(req.value("request").toString().toUtf8()).object());
        }
    }
    const QString content = a.content.isEmpty() ? req.value("request").toString() : a.content;
    QJsonObject reply{{"request_id", id},
                      {"event", event},
                      {"code", a.code},
                      {"message", a.message.isEmpty() ? QStringLiteral("success") : a.message},
                      {"content", content}};
    if (a.omitMessage) {
        reply.remove(QStringLiteral("message"));
    }
    // What the frame changed is kept before the sender hears that it was accepted.
    s.changed();
    answer(socket, compact(reply), a.delayMs);
    const auto& coherent = s.state<CoherentState>();
    if (event == QLatin1String("get_relates") && !st.answers.contains(event) && coherent.enabled &&
        coherent.answerRelates) {
        // The server's search ends after its answer: the related notes under the request's id.
        const QStringList related =
            coherent.relatesOf(s, st.sockets.indexOf(socket),
                               QJsonDocument::fromJson(req.value("request").toString().toUtf8()).object());
        // Only unscripted events reach this block, so `a.delayMs` is 0: the answer has already
        // been written, and this frame follows from a 1 ms timer.
        answer(socket,
               compact({{"request_id", id},
                        {"event", "sync_relates"},
                        {"code", 100},
                        {"message", QString::number(QDateTime::currentSecsSinceEpoch())},
                        {"content", QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(related))
                                                          .toJson(QJsonDocument::Compact))}}),
               a.delayMs + 1);
    }
    // Timed one millisecond behind the answer: with `delayMs` 50 the answer is due at 50 and the
    // push at 51. The request's id is reused so the client can match the later result.
    if (!a.thenPushEvent.isEmpty()) {
        answer(socket,
               compact({{"request_id", id},
                        {"event", a.thenPushEvent},
                        {"code", a.thenPushCode},
                        {"message",
                         a.thenPushMessage.isEmpty() ? QStringLiteral("1700000000") : a.thenPushMessage},
                        {"content", a.thenPushContent}}),
               a.delayMs + 1);
    }
}

void accept(LocalService& s, QWebSocket* socket, const Request& upgrade) {
    auto& st = s.state<SyncSocketState>();
    st.connectionHeaders.append(upgrade.headers);
    QPointer<QWebSocket> guard(socket);
    st.sockets.append(guard);
    // `sockets` and `identities` grow together and before any check, so the same index names the
    // same connection in both, rejected ones included.
    st.identities.append({upgrade.header("token"), upgrade.header("Device-Id")});
    // The socket is also the context object, so the connection to `onFrame` ends with it; the
    // lambda holds the guard rather than the raw pointer.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [&s, guard](const QString& text) { onFrame(s, guard, text); });
    const bool headersOk = upgrade.header("Source") == "windows" && !upgrade.header("Device-Id").isEmpty() &&
                           !upgrade.header("Version").isEmpty();
    // The scripted token, or one the sign-in routes issued.
    const QString token = QString::fromUtf8(upgrade.header("token"));
    const bool known = token == st.validToken || s.state<SignInState>().userOf(token).has_value();
    // The upgrade has already happened, so the rejection is a JSON frame with code 401 in place of
    // the greeting, not an HTTP status.
    if (!headersOk || !known) {
        answer(guard, compact({{"code", 401}, {"message", "token invalid"}}), 0);
        return;
    }
    // Tested after the token, so a bad token gets 401 even while the notice is switched on. The
    // notice replaces the greeting and ignores `greetingDelayMs`.
    if (st.upgradeNotice) {
        answer(guard,
               compact({{"code", 403}, {"message", "upgrade"}, {"content", "{\"version\":\"9.9.9\"}"}}), 0);
        return;
    }
    if (!st.omitGreeting) {
        answer(guard, compact({{"code", 200}, {"message", "success"}}), st.greetingDelayMs);
    }
}

const RouteRegistrar reg([](LocalService& s) {
    s.webSocket(QStringLiteral("/ws"),
                [&s](QWebSocket* socket, const Request& upgrade) { accept(s, socket, upgrade); });
});

}  // namespace
}  // namespace vorlen::local
