#include "local_service/routes/sse_writer.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace vorlen::local {
namespace {

void writeNext(LocalService* s, Responder responder, QPointer<QTcpSocket> socket, QList<QByteArray> chunks,
               int delayMs, std::function<void(bool delivered)> onEnd, bool cut) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        if (onEnd) {
            onEnd(false);
        }
        return;
    }
    // HTTP chunked framing, so that the client sees the end of the stream after the last one.
    if (chunks.isEmpty() && cut) {
        socket->flush();
        socket->disconnectFromHost();
        if (onEnd) {
            onEnd(true);
        }
        return;
    }
    if (chunks.isEmpty()) {
        responder->writeBody("0\r\n\r\n");
        if (onEnd) {
            onEnd(true);
        }
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    if (!chunk.isEmpty()) {
        responder->writeBody(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    }
    QTimer::singleShot(delayMs, s, [s, responder, socket, chunks, delayMs, onEnd, cut]() {
        writeNext(s, responder, socket, chunks, delayMs, onEnd, cut);
    });
}

}  // namespace

void beginSseAnswer(LocalService& s, const Responder& responder) {
    responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder->writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    responder->writeHeader("Cache-Control", "no-cache");
    responder->writeHeader("Transfer-Encoding", "chunked");
    // The connection closes with the responder: said here, so that a client never sends its next
    // request on a connection that is going away.
    responder->writeHeader("Connection", "close");
    for (const auto& [k, v] : s.commonHeaders()) {
        responder->writeHeader(k, v);
    }
}

void writeSseChunks(LocalService* s, Responder responder, QList<QByteArray> chunks, int delayMs,
                    std::function<void(bool delivered)> onEnd, bool cut) {
    QPointer<QTcpSocket> socket = responder->socket();
    writeNext(s, std::move(responder), socket, std::move(chunks), delayMs, std::move(onEnd), cut);
}

void writeSseAtOnce(Responder responder, const QList<QByteArray>& chunks, int holdMs,
                    const std::function<void(bool delivered)>& onEnd) {
    QByteArray body;
    for (const QByteArray& chunk : chunks) {
        if (!chunk.isEmpty()) {
            body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
    }
    responder->writeBody(body + "0\r\n\r\n");
    if (QPointer<QTcpSocket> socket = responder->socket()) {
        socket->flush();
    }
    // The service shares its thread with the client in tests: holding it is a busy UI thread,
    // which then finds the head, the events and the end waiting together.
    if (holdMs > 0) {
        QThread::msleep(holdMs);
    }
    if (onEnd) {
        onEnd(true);
    }
}

}  // namespace vorlen::local
