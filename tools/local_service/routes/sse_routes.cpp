// Server-sent-event streams: each chunk of the current script is written as it stands.
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "local_service/local_service.h"
#include "local_service/routes/server_state.h"

namespace vorlen::local {
namespace {

void writeChunks(LocalService* s, Responder responder, QPointer<QTcpSocket> socket, QList<QByteArray> chunks,
                 int delayMs) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;  // the client went away (a cancelled stream)
    }
    // HTTP chunked framing, so that the client sees the end of the stream after the last one.
    if (chunks.isEmpty()) {
        responder->writeBody("0\r\n\r\n");
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    if (!chunk.isEmpty()) {
        responder->writeBody(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    }
    QTimer::singleShot(delayMs, s, [s, responder, socket, chunks, delayMs]() {
        writeChunks(s, responder, socket, chunks, delayMs);
    });
}

void stream(LocalService& s, const Request&, Responder responder) {
    const SseScript script = s.state<SseState>().script;
    if (script.status != 200) {
        responder->write(Reply::envelope(script.status, QJsonValue(), QStringLiteral("error")).body,
                         "application/json", static_cast<QHttpServerResponder::StatusCode>(script.status));
        return;
    }
    responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder->writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    responder->writeHeader("Cache-Control", "no-cache");
    responder->writeHeader("Transfer-Encoding", "chunked");
    for (const auto& [k, v] : s.commonHeaders()) {
        responder->writeHeader(k, v);
    }
    QPointer<QTcpSocket> socket = responder->socket();
    writeChunks(&s, std::move(responder), socket, script.chunks, script.chunkDelayMs);
}

const RouteRegistrar reg([](LocalService& s) {
    for (const char* path : {"/v1/ai-assistant/sse-chat", "/v1/block/generate-rewrite",
                             "/v1/summary/generate-perspetive-summary"}) {
        s.streamRoute("GET", QString::fromLatin1(path),
                      [&s](const Request& r, Responder responder) { stream(s, r, std::move(responder)); });
    }
});

}  // namespace
}  // namespace vorlen::local
