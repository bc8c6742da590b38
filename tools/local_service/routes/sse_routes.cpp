// Server-sent-event streams: each chunk of the current script is written as it stands.
#include <QHttpServerResponder>

#include "local_service/local_service.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sse_writer.h"
#include "local_service/routes/template_rewrite.h"

namespace vorlen::local {
namespace {

// Tries the answers in a fixed order: a rewrite built from the stored detail, then a plain error,
// then the whole stream at once, then paced chunks. The detail rewrite yields to a script set for
// this exact path, so such a script still decides the answer while `writeRewrites` is on.
void stream(LocalService& s, const Request& request, Responder responder) {
    if (request.path == QLatin1String("/v1/block/generate-rewrite") && s.state<DetailState>().writeRewrites &&
        !s.state<SseState>().byPath.contains(request.path)) {
        writeRewrite(s, request, std::move(responder));
        return;
    }
    const SseScript script = s.state<SseState>().scriptFor(request.path);
    // Must come before `beginSseAnswer`, which writes a 200 status line that can't be taken back.
    // The script's status serves as both the HTTP status and the envelope code.
    if (script.status != 200) {
        responder->write(Reply::envelope(script.status, QJsonValue(), QStringLiteral("error")).body,
                         "application/json", static_cast<QHttpServerResponder::StatusCode>(script.status));
        return;
    }
    beginSseAnswer(s, responder);
    // This way of sending ignores `chunkDelayMs` and `cut`: the body always gets its proper end.
    if (script.atOnceHoldMs > 0) {
        writeSseAtOnce(std::move(responder), script.chunks, script.atOnceHoldMs);
        return;
    }
    writeSseChunks(&s, std::move(responder), script.chunks, script.chunkDelayMs, {}, script.cut);
}

const RouteRegistrar reg([](LocalService& s) {
    // The assistant's stream (assistant_routes.cpp) falls back to this script.
    for (const char* path : {"/v1/block/generate-rewrite", "/v1/summary/generate-perspetive-summary"}) {
        s.streamRoute("GET", QString::fromLatin1(path),
                      [&s](const Request& r, Responder responder) { stream(s, r, std::move(responder)); });
    }
});

}  // namespace
}  // namespace vorlen::local
