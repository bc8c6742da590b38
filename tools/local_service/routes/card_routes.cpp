// The note card's server calls: the streamed image recognition and the file-summary retry and close.
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "local_service/local_service.h"
#include "local_service/routes/card_state.h"

namespace vorlen::local {
namespace {

// Sends one chunk per call and passes the rest to itself through a timer, so the event loop keeps
// serving other requests between chunks. An empty list ends the body, or leaves it open when
// `stall` is set.
void writeChunks(LocalService* s, Responder responder, QPointer<QTcpSocket> socket, QList<QByteArray> chunks,
                 int delayMs, bool stall) {
    // Checked on every turn, because the client can leave during the delay; the QPointer is null
    // once the socket has been destroyed.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (chunks.isEmpty()) {
        if (stall) {
            // Keeps the responder (and so the connection) alive until the client gives up.
            QObject::connect(socket, &QTcpSocket::disconnected, s, [responder] {});
            return;
        }
        // A chunk of length zero is what ends a chunked HTTP body.
        responder->writeBody("0\r\n\r\n");
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    // An empty chunk would be framed as "0\r\n\r\n", the end mark itself, and cut the body short.
    // It is skipped but still costs one delay.
    if (!chunk.isEmpty()) {
        // The length is written in hexadecimal: 26 bytes are announced as "1a".
        responder->writeBody(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    }
    // With the service as context object, a pending turn is dropped when the service is destroyed.
    QTimer::singleShot(delayMs, s, [s, responder, socket, chunks, delayMs, stall]() {
        writeChunks(s, responder, socket, chunks, delayMs, stall);
    });
}

void ocrStream(LocalService& s, const Request& request, Responder responder) {
    // A copy, so a script changed while this answer is running affects only later requests.
    const OcrStreamScript script = s.state<CardServiceState>().ocr;
    // Tested before the scripted status: a request without file_ids gets 400 whatever the script
    // says.
    if (request.queryValue(QStringLiteral("file_ids")).isEmpty()) {
        responder->write(Reply::envelope(400, QJsonValue(), QStringLiteral("file_ids required")).body,
                         "application/json", QHttpServerResponder::StatusCode::BadRequest);
        return;
    }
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
    // Fetched first, because the call below moves the responder away in the same argument list.
    QPointer<QTcpSocket> socket = responder->socket();
    writeChunks(&s, std::move(responder), socket, script.chunks, script.chunkDelayMs,
                script.stallAfterChunks);
}

// The id must be a non-empty JSON string; a number reads as empty here and gets 400, even when
// `code` would refuse with another code.
Reply summaryCall(const Request& request, int code, const QString& failMessage) {
    if (request.jsonBody().value(QStringLiteral("unique_id")).toString().isEmpty()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("unique_id required"));
    }
    return code == 200 ? Reply::ok(true) : Reply::envelope(code, QJsonValue(), failMessage);
}

const RouteRegistrar reg([](LocalService& s) {
    s.streamRoute("GET", QStringLiteral("/v1/ocr/ocr-stream-batch"),
                  [&s](const Request& r, Responder responder) { ocrStream(s, r, std::move(responder)); });
    s.route("POST", QStringLiteral("/v1/file/retry-file-ai-summary"), [&s](const Request& r) {
        const CardServiceState& st = s.state<CardServiceState>();
        return summaryCall(r, st.retrySummaryCode, st.failMessage);
    });
    s.route("POST", QStringLiteral("/v1/file/close-file-summary"), [&s](const Request& r) {
        const CardServiceState& st = s.state<CardServiceState>();
        return summaryCall(r, st.closeSummaryCode, st.failMessage);
    });
});

}  // namespace
}  // namespace vorlen::local
