// The speech stream socket peer at "/stream/ws": checks the opening headers, greets with a JSON
// frame without "event", recognises audio frames as scripted sentences, and can refuse openings,
// inject answer codes and drop the connection to exercise the client's failure paths.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdlib>

#include "local_service/local_service.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "websocket.pb.h"

namespace vorlen::local {

namespace {

// Serialized protobuf may contain zero bytes, so the result is built with its explicit length. The
// code field is unsigned, so `code` should not be negative.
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

// Goes to every live socket, unlike the answers to a client's frame, which go only to the socket
// it came from.
void StreamSocketState::respond(const QString& requestId, const QString& event, int code,
                                const QString& message, const QString& content) {
    sendBinary(respondBytes(requestId, event, code, message, content));
}

// The list holds guarded pointers that turn null when a socket is destroyed, hence the check
// before each use.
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

// Closes the sockets but leaves the list as it is; entries turn null once their sockets are
// destroyed.
void StreamSocketState::dropAll() {
    for (const auto& s : sockets) {
        if (s) {
            s->close();
        }
    }
}

// A socket that is closing still exists but is not counted, because only the connected state
// qualifies.
int StreamSocketState::openCount() const {
    int n = 0;
    for (const auto& s : sockets) {
        n += (s && s->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    }
    return n;
}

namespace {

// Gives each UTF-16 unit of the text a word of 200 ms, one after the other. "abc" from 2000 yields
// words at 2000, 2200 and 2400, and a "time" of 2600. Empty text gives no words and a "time" equal
// to the start.
QByteArray recognition(const QString& name, int index, const QString& text, int startMs) {
    QJsonArray words;
    int at = startMs;
    for (const QChar c : text) {
        words.append(QJsonObject{{"startTime", at},
                                 {"endTime", at + 200},
                                 {"text", QString(c)},
                                 {"speakerId", "1"},
                                 {"isTentative", false}});
        at += 200;
    }
    const QJsonObject payload{{"index", index},        {"result", text}, {"words", words},
                              {"begin_time", startMs}, {"time", at},     {"speaker_id", "1"}};
    return compact({{"header", QJsonObject{{"name", name}}}, {"payload", payload}});
}

// The recognition JSON travels as a string inside the protobuf answer, with code 100. The socket
// must not be null.
void sendResult(QWebSocket* socket, const QString& requestId, const QByteArray& content) {
    socket->sendBinaryMessage(respondBytes(requestId, QStringLiteral("sync_transfer"), 100,
                                           QStringLiteral("success"), QString::fromUtf8(content)));
}

// Sends the next sentence twice, as a client sees live speech: first a partial result with the
// first half, rounded up (3 of 5 characters), then the full text. Sentence `i` starts at `i` times
// 2000 ms. Callers must check that a sentence is waiting, since `at` requires a valid index.
void sendSentence(StreamSocketState& st, QWebSocket* socket, const QString& requestId) {
    const int i = st.nextSentence++;
    const QString text = st.sentences.at(i);
    const int startMs = i * 2000;
    sendResult(socket, requestId,
               recognition("TranscriptionResultChanged", i, text.left((text.size() + 1) / 2), startMs));
    sendResult(socket, requestId, recognition("SentenceEnd", i, text, startMs));
}

// Milliseconds of the 16-bit mono frame's audio that are not silence, in steps of 10 ms.
qint64 speechIn(const StreamSocketState& st, const std::string& pcm, int sampleRate) {
    // Samples in 10 ms: 160 at a rate of 16000. The lower bound of 1 keeps the loop below moving
    // when the rate is under 100, zero or negative.
    const int step = std::max(1, sampleRate / 100);
    const auto samples = static_cast<qsizetype>(pcm.size() / 2);
    qint64 heard = 0;
    for (qsizetype from = 0; from < samples; from += step) {
        int loudest = 0;
        for (qsizetype i = from; i < std::min(samples, from + step); ++i) {
            // Little-endian samples, joined from unsigned bytes so that the low byte's sign can't
            // spill into the high one. Bytes 00 80 give -32768, whose magnitude fits only because
            // `abs` works on an `int`.
            const auto lo = static_cast<unsigned char>(pcm[size_t(i * 2)]);
            const auto hi = static_cast<unsigned char>(pcm[size_t(i * 2 + 1)]);
            const auto sample = static_cast<qint16>(static_cast<quint16>(lo | (hi << 8)));
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        // One sample above the level makes the whole step count as speech. A shorter last step
        // also counts as a full 10 ms.
        heard += loudest > st.silenceLevel ? 10 : 0;
    }
    return heard;
}

QString heardSentence(int n) {
    return QStringLiteral("这是听到的第%1句话。").arg(n);
}

// Records every frame, even one it can't parse, then handles two actions: 1 carries audio and 4
// ends the run. The counters live in the shared state and not per socket, so two open connections
// would advance the same script.
void onBinary(StreamSocketState& st, QPointer<QWebSocket> socket, const QByteArray& frame) {
    st.binaryReceived.append(frame);
    websocket::Request req;
    if (!socket || !req.ParseFromArray(frame.constData(), static_cast<int>(frame.size())) ||
        req.event() != "transfer") {
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(req.request())).object();
    const QString requestId = QString::fromStdString(req.request_id());
    const int action = request.value("action").toInt();
    if (action == 4) {
        ++st.closeFrames;
        // Speech too short to have reached `speechMsPerSentence` still becomes a last sentence, so
        // it is not lost at the end.
        if (st.recogniseAudio && st.speechMs > 0) {
            st.sentences << heardSentence(int(st.sentences.size()) + 1);
            st.speechMs = 0;
        }
        // Sends all sentences still waiting, so the client has the full script before the
        // completion message.
        while (st.nextSentence < st.sentences.size()) {
            sendSentence(st, socket, requestId);
        }
        if (st.completeOnClose) {
            sendResult(socket, requestId,
                       recognition("TranscriptionCompleted", st.nextSentence, QString(), 0));
        }
        // Makes the next audio frame count as a first one again, with a new start message.
        // `nextSentence` is not reset, so sentences already sent are not repeated.
        st.audioFrames = 0;
        return;
    }
    if (action != 1) {
        return;
    }
    // The count includes the current frame from here on, so the tests below see 1 for the first
    // frame.
    if (st.audioFrames++ == 0) {
        sendResult(socket, requestId, recognition("TranscriptionStarted", 0, QString(), 0));
    }
    // Compared for equality, so the injection happens once per run; an `injectAfterFrames` of 1
    // means the first frame, right after the start message. Unless the connection is dropped, the
    // frame then goes on to recognition as usual.
    if (st.injectCode && st.audioFrames == st.injectAfterFrames) {
        if (st.badContentAfterInject) {
            sendResult(socket, requestId, "{not json");
        } else {
            socket->sendBinaryMessage(respondBytes(requestId, QStringLiteral("sync_transfer"), *st.injectCode,
                                                   st.injectMessage, QString()));
        }
        if (st.dropAfterInject) {
            socket->close();
            return;
        }
    }
    if (st.recogniseAudio) {
        // A frame that names no sample rate is taken as 16000.
        st.speechMs += speechIn(st, req.data(), request.value("sample_rate").toInt(16000));
        if (st.speechMs >= st.speechMsPerSentence) {
            // Speech beyond the threshold is not carried over, so one frame yields at most one
            // sentence however long it is.
            st.speechMs = 0;
            st.sentences << heardSentence(int(st.sentences.size()) + 1);
            sendSentence(st, socket, requestId);
        }
        return;
    }
    // The first test also keeps the remainder from dividing by zero. With 5 frames per sentence,
    // frames 5 and 10 each send one, until the script runs out.
    if (st.framesPerSentence > 0 && st.audioFrames % st.framesPerSentence == 0 &&
        st.nextSentence < st.sentences.size()) {
        sendSentence(st, socket, requestId);
    }
}

void onText(StreamSocketState& st, QPointer<QWebSocket> socket, const QString& text) {
    st.textReceived.append(text.toUtf8());
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (socket && o.value("event").toString() == QLatin1String("ping")) {
        socket->sendTextMessage(QString::fromUtf8(
            compact({{"request_id", o.value("request_id")}, {"event", "ping"}, {"code", 200}})));
    }
}

// Connects the handlers before checking the headers, so frames from a client that fails the check
// are still recorded and handled. Such a client gets a 401 text frame and the socket is left open.
void accept(LocalService& s, QWebSocket* socket, const Request& upgrade) {
    auto& st = s.state<StreamSocketState>();
    st.connectionHeaders.append(upgrade.headers);
    // Starts a new run for the start message and the injection; the position in the script stays
    // where it was.
    st.audioFrames = 0;
    QPointer<QWebSocket> guard(socket);
    st.sockets.append(guard);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [&st, guard](const QByteArray& b) { onBinary(st, guard, b); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [&st, guard](const QString& t) { onText(st, guard, t); });
    const bool headersOk = upgrade.header("Source") == "windows" && !upgrade.header("Device-Id").isEmpty() &&
                           !upgrade.header("Version").isEmpty();
    // The scripted token, or one the sign-in routes issued (as the sync socket takes them).
    const QString token = QString::fromUtf8(upgrade.header("token"));
    const bool known = token == st.validToken || s.state<SignInState>().userOf(token).has_value();
    if (!headersOk || !known) {
        socket->sendTextMessage(QString::fromUtf8(compact({{"code", 401}, {"message", "token invalid"}})));
        return;
    }
    if (st.omitGreeting) {
        return;
    }
    const bool binary = st.binaryGreeting;
    // The socket is the timer's context, so the greeting is dropped if the socket is destroyed
    // first. The choice of text or binary is copied beforehand, so changing it during the delay
    // has no effect on this connection.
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
    // Refuses as many openings as `refuseOpenings` says: with 2, two attempts get 403 and the
    // third goes through. Their headers are recorded as well, so refused attempts can be counted.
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

    s.route("POST", "/v1/nls/create_nls_task", [&s](const Request& r) {
        auto& nls = s.state<NlsTaskState>();
        // Recorded before the refusal check, so refused requests appear too, while `created`
        // counts only those that pass it.
        nls.createBodies.append(r.jsonBody());
        if (nls.refuseCode) {
            // With a message the refusal is a normal envelope; without one it is a bare object
            // holding only the code, sent with HTTP status 200.
            return nls.refuseMessage
                       ? Reply::envelope(*nls.refuseCode, QJsonValue(), *nls.refuseMessage)
                       : Reply::raw(200, compact({{"code", *nls.refuseCode}}), "application/json");
        }
        const int n = ++nls.created;
        const QJsonObject task{{"task_id", QStringLiteral("nls-task-%1").arg(n)},
                               {"url", QStringLiteral("wss://nls.invalid/task/%1").arg(n)}};
        if (nls.dataOverride) {
            return Reply::ok(*nls.dataOverride);
        }
        // The task goes out either as an object or as a string containing its JSON, so that a
        // client can be tried with both forms.
        return Reply::ok(nls.dataAsText ? QJsonValue(QString::fromUtf8(compact(task))) : QJsonValue(task));
    });
    s.route("POST", "/v1/nls/stop-nls-task", [&s](const Request& r) {
        // A body without "task_id" adds an empty string, so the list still shows that the call was
        // made.
        s.state<NlsTaskState>().stoppedTaskIds.append(r.jsonBody().value("task_id").toString());
        return Reply::ok();
    });
});

}  // namespace
}  // namespace vorlen::local
