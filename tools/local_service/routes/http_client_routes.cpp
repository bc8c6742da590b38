// Answers for the API client's own tests: redirects, bodies of a chosen size, speed and end.
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "local_service/local_service.h"
#include "local_service/routes/http_client_state.h"

namespace vorlen::local {
namespace {

struct BodyPlan {
    qint64 size = 0;       // bytes of body to send
    qint64 chunk = 65536;  // bytes a write
    int delayMs = 0;       // pause between writes
    qint64 cutAfter = -1;  // close the connection after this many bytes
    bool declared = true;  // send Content-Length (else chunked framing)
    int status = 200;
    QByteArray type = "application/json";
    char fill = 'x';
};

// The body is a JSON envelope whose data object is padded to the asked size, so it reads as a
// normal answer when the client takes it. Each piece is made as it is written: a body of tens of
// megabytes is never built whole (that alone stalled the thread the service shares with tests).
class PaddedBody {
public:
    PaddedBody(qint64 size, char fill)
        : _pad(std::max<qint64>(0, size - kHead.size() - kTail.size())), _fill(fill) {}
    [[nodiscard]] qint64 size() const { return kHead.size() + _pad + kTail.size(); }
    [[nodiscard]] QByteArray piece(qint64 offset, qint64 length) const {
        QByteArray out;
        out.reserve(length);
        const qint64 end = std::min(size(), offset + length);
        for (qint64 at = offset; at < end;) {
            if (at < kHead.size()) {
                const qint64 n = std::min<qint64>(kHead.size() - at, end - at);
                out.append(kHead.mid(at, n));
                at += n;
            } else if (at < kHead.size() + _pad) {
                const qint64 n = std::min(kHead.size() + _pad - at, end - at);
                out.append(n, _fill);
                at += n;
            } else {
                const qint64 n = end - at;
                out.append(kTail.mid(at - kHead.size() - _pad, n));
                at += n;
            }
        }
        return out;
    }

private:
    static inline const QByteArray kHead = R"({"code":200,"msg":"ok","data":{"pad":")";
    static inline const QByteArray kTail = R"("}})";
    qint64 _pad;
    char _fill;
};

// Bytes queued on the socket before the next piece waits for the peer to read: a server streams
// at the pace of its reader.
constexpr qint64 kQueuedBytes = 1 << 20;

void writeFrom(LocalService* s, Responder responder, QPointer<QTcpSocket> socket,
               std::shared_ptr<const PaddedBody> body, qint64 offset, BodyPlan plan, qsizetype answer) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const qint64 end = plan.cutAfter >= 0 ? std::min<qint64>(plan.cutAfter, body->size()) : body->size();
    if (offset >= end) {
        if (plan.cutAfter >= 0) {
            socket->abort();
        } else if (!plan.declared) {
            responder->writeBody("0\r\n\r\n");
        }
        return;
    }
    const auto next = [s, responder, socket, body, plan, answer](qint64 at) {
        writeFrom(s, responder, socket, body, at, plan, answer);
    };
    if (socket->bytesToWrite() > kQueuedBytes) {
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = QObject::connect(socket, &QTcpSocket::bytesWritten, s, [waiting, next, offset](qint64) {
            QObject::disconnect(*waiting);
            next(offset);
        });
        return;
    }
    const QByteArray part = body->piece(offset, std::min(plan.chunk, end - offset));
    responder->writeBody(plan.declared ? part : QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
    s->state<HttpClientState>().bodyParts[answer].append(part.size());
    QTimer::singleShot(plan.delayMs, s, [next, offset, n = part.size()]() { next(offset + n); });
}

void streamBody(LocalService& s, const Request& r, Responder responder) {
    BodyPlan plan;
    plan.size = r.queryValue(QStringLiteral("size")).toLongLong();
    if (r.query.hasQueryItem(QStringLiteral("chunk"))) {
        plan.chunk = std::max<qint64>(1, r.queryValue(QStringLiteral("chunk")).toLongLong());
    }
    plan.delayMs = r.queryValue(QStringLiteral("delayMs")).toInt();
    if (r.query.hasQueryItem(QStringLiteral("cutAfter"))) {
        plan.cutAfter = r.queryValue(QStringLiteral("cutAfter")).toLongLong();
    }
    plan.declared = r.queryValue(QStringLiteral("declared")) != QLatin1String("0");
    if (r.query.hasQueryItem(QStringLiteral("status"))) {
        plan.status = r.queryValue(QStringLiteral("status")).toInt();
    }
    if (r.query.hasQueryItem(QStringLiteral("type"))) {
        plan.type = r.queryValue(QStringLiteral("type")).toUtf8();
    }
    if (r.query.hasQueryItem(QStringLiteral("fill"))) {
        const QByteArray fill = r.queryValue(QStringLiteral("fill")).toLatin1();
        plan.fill = fill.isEmpty() ? 'x' : fill.front();
    }
    auto body = std::make_shared<const PaddedBody>(plan.size, plan.fill);
    responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(plan.status));
    responder->writeHeader("Content-Type", plan.type);
    if (plan.declared) {
        responder->writeHeader("Content-Length", QByteArray::number(body->size()));
    } else {
        responder->writeHeader("Transfer-Encoding", "chunked");
    }
    for (const auto& [k, v] : s.commonHeaders()) {
        responder->writeHeader(k, v);
    }
    QPointer<QTcpSocket> socket = responder->socket();
    QList<QList<qint64>>& answers = s.state<HttpClientState>().bodyParts;
    answers.append(QList<qint64>());
    writeFrom(&s, std::move(responder), socket, body, 0, plan, answers.size() - 1);
}

Reply redirect(const Request& r) {
    const int status =
        r.query.hasQueryItem(QStringLiteral("status")) ? r.queryValue(QStringLiteral("status")).toInt() : 302;
    Reply reply = Reply::raw(status, QByteArray());
    reply.headers.append({"Location", r.queryValue(QStringLiteral("to")).toUtf8()});
    return reply;
}

const RouteRegistrar reg([](LocalService& s) {
    // "/v1/test/body?size=N&chunk=&delayMs=&cutAfter=&declared=0&status=&type=&fill=": a padded
    // envelope of N bytes, written in chunks, optionally slow, unframed or cut short.
    for (const char* method : {"GET", "POST"}) {
        s.streamRoute(
            QString::fromLatin1(method), QStringLiteral("/v1/test/body"),
            [&s](const Request& r, Responder responder) { streamBody(s, r, std::move(responder)); });
        // "/v1/test/redirect?to=URL&status=302": sends the client elsewhere.
        s.route(QString::fromLatin1(method), QStringLiteral("/v1/test/redirect"), redirect);
    }
});

}  // namespace
}  // namespace vorlen::local
