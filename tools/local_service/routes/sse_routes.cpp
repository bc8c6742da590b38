// Server-sent-event streams: each chunk of the current script is written as it stands.
#include <QHttpServerResponder>
#include <QTimer>

#include "local_service/local_service.h"
#include "local_service/routes/server_state.h"

namespace vorlen::local {
namespace {

void writeChunks(LocalService* s, Responder responder, QList<QByteArray> chunks, int delayMs) {
    if (chunks.isEmpty()) {
        return;  // the connection closes with the last owner of the responder
    }
    responder->writeBody(chunks.takeFirst());
    QTimer::singleShot(delayMs, s,
                       [s, responder, chunks, delayMs]() { writeChunks(s, responder, chunks, delayMs); });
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
    responder->writeHeader("Connection", "close");
    for (const auto& [k, v] : s.commonHeaders()) {
        responder->writeHeader(k, v);
    }
    writeChunks(&s, std::move(responder), script.chunks, script.chunkDelayMs);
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
