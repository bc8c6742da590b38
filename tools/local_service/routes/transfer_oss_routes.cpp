// Object storage and its CDN: appends signed with the temporary credentials, and ranged reads
// through signed CDN addresses. Faults are switched on in TransferState.
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerResponder>
#include <QImage>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/transfer_state.h"

namespace vorlen::local {
namespace {

// Plays the storage side of transfers: signed appends build up objects in TransferState, and
// signed CDN addresses read the same objects back. An append passes the redirect switch, the
// bucket and query check, the signature and the drop switch before its position is compared with
// the stored length. A read has its address verified first, then meets the forced statuses, and
// ends as a rendered picture or as bytes sent in chunks across event loop turns. The order of
// these checks decides which requests use up a test switch or raise a counter.
constexpr int kMaxKeySegments = 10;

// Builds the key part of a route pattern with one placeholder per segment: 3 gives
// "{k0}/{k1}/{k2}".
QString keySegments(int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i) {
        parts.append(QStringLiteral("{k%1}").arg(i));
    }
    return parts.join(QLatin1Char('/'));
}

// The encoded path after the first `skip` segments, with its leading "/".
QString tailOf(const QString& path, int skip) {
    // Empty parts are dropped, so doubled slashes collapse: "/oss/b/a//c" with `skip` 2 gives
    // "/a/c". Percent escapes stay as they are, and callers decode afterwards.
    QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QLatin1Char('/') + segments.mid(skip).join(QLatin1Char('/'));
}

Reply plain(int status, const QByteArray& text) {
    return Reply::raw(status, text, "application/xml");
}

// Rebuilds the signed text from the request itself and compares its base64 HMAC-SHA1 with what
// follows the "OSS <access key>:" prefix. `key` must be the decoded object key, since that form
// enters the text.
bool signatureValid(const TransferState& st, const Request& r, const QString& key, qint64 position) {
    const QByteArray auth = r.header("authorization");
    const QByteArray prefix = "OSS " + st.accessKey.toUtf8() + ':';
    if (!auth.startsWith(prefix) || r.header("x-oss-security-token") != st.stsToken.toUtf8()) {
        return false;
    }
    QList<QPair<QByteArray, QByteArray>> oss;
    for (const auto& [k, v] : r.headers) {
        if (k.toLower().startsWith("x-oss-")) {
            oss.append({k.toLower(), v.trimmed()});
        }
    }
    // Names are lowercased and the pairs sorted so that neither the order nor the case in which
    // the client sent its headers changes the signature. The security token is among them and is
    // therefore signed too.
    std::sort(oss.begin(), oss.end());
    QByteArray toSign =
        "POST\n" + r.header("content-md5") + '\n' + r.header("content-type") + '\n' + r.header("date") + '\n';
    for (const auto& [k, v] : oss) {
        toSign += k + ':' + v + '\n';
    }
    // The position is written from the parsed number, so leading zeros in the query are not part
    // of the signed text.
    toSign +=
        '/' + st.bucket.toUtf8() + '/' + key.toUtf8() + "?append&position=" + QByteArray::number(position);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(toSign, st.accessSecret.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    return auth.mid(prefix.size()) == expected;
}

void append(LocalService& s, const Request& r, Responder responder) {
    TransferState& st = s.state<TransferState>();
    // Counts each arrival, including those redirected, refused or dropped below.
    ++st.appends;
    const QString bucket = r.params.value(QStringLiteral("bucket"));
    // Skips "oss" and the bucket, removes the leading slash and only then decodes:
    // "/oss/b/a%20b/c.md" becomes "a b/c.md".
    const QString key = QUrl::fromPercentEncoding(tailOf(r.path, 2).mid(1).toUtf8());
    // Anchored on the raw query, so another parameter or a different order is answered with 400.
    static const QRegularExpression query(QStringLiteral("^append&position=(\\d+)$"));
    const auto m = query.match(r.rawQuery);
    auto answer = [&](const Reply& reply) {
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        for (const auto& [k, v] : reply.headers) {
            responder->writeHeader(k, v);
        }
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
    };
    // Comes before the signature check, so a redirected append never counts as rejected. Path and
    // query are passed on unchanged, and the signature covers no host, so the same signed request
    // still verifies at the new origin.
    if (st.appendRedirects > 0) {
        --st.appendRedirects;
        const QString origin = st.appendRedirectOrigin.isEmpty() ? s.baseUrl() : st.appendRedirectOrigin;
        Reply moved = plain(307, QByteArray());
        moved.headers.append({"Location", (origin + r.path + QLatin1Char('?') + r.rawQuery).toUtf8()});
        answer(moved);
        return;
    }
    if (bucket != st.bucket || !m.hasMatch()) {
        answer(plain(400, "<Error><Code>InvalidArgument</Code></Error>"));
        return;
    }
    const qint64 position = m.captured(1).toLongLong();
    // A forbidden append skips verification but still raises the rejected counter, even when its
    // signature is right.
    if (st.appendForbidden || !signatureValid(st, r, key, position)) {
        ++st.rejectedSignatures;
        answer(plain(403, "<Error><Code>AccessDenied</Code></Error>"));
        return;
    }
    // Only correctly signed appends use up this switch. The socket is aborted before the object is
    // touched, so the client gets no answer and nothing is stored.
    if (st.dropAppends > 0) {
        --st.dropAppends;
        if (QTcpSocket* socket = responder->socket()) {
            socket->abort();
        }
        return;
    }
    // A key not seen before starts as an empty object, so its first append has to come with
    // position 0.
    QByteArray& object = st.objects[key];
    if (position != object.size()) {
        Reply conflict = plain(409, "<Error><Code>PositionNotEqualToLength</Code></Error>");
        // Tells the client where to resume: an append at 40 to an object of 100 bytes gets 409 and
        // a next position of 100.
        conflict.headers.append({"x-oss-next-append-position", QByteArray::number(object.size())});
        answer(conflict);
        return;
    }
    // Doubling the room keeps a long run of small appends from copying the object each time: 1000
    // bytes plus 100 reserve 2000, while 100 plus 500 reserve 600.
    if (object.capacity() < object.size() + r.body.size()) {
        object.reserve(std::max<qsizetype>(2 * object.size(), object.size() + r.body.size()));
    }
    object.append(r.body);
    // Only the reported number is skewed, not the object. With 100 bytes stored and a skew of 5
    // the answer says 105, and an append at 105 then gets a 409 naming 100.
    qint64 next = object.size() + st.skewNextPosition;
    st.skewNextPosition = 0;
    Reply ok = plain(200, QByteArray());
    ok.headers.append({"x-oss-next-append-position", QByteArray::number(next)});
    answer(ok);
}

// The key of a signed CDN address, or nothing when its signature or stamp is wrong.
std::optional<QString> cdnKey(const TransferState& st, const Request& r) {
    const QString stamp = r.params.value(QStringLiteral("stamp"));
    const QString sig = r.params.value(QStringLiteral("sig"));
    // Skips "cdn", the stamp and the signature. The path is hashed while still encoded and with
    // its leading slash; decoding it first would change the digest for keys with escapes.
    const QString signedPath = tailOf(r.path, 3);
    const QByteArray expected =
        QCryptographicHash::hash((st.signKey + stamp + signedPath).toUtf8(), QCryptographicHash::Md5).toHex();
    const QDateTime until = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmm"));
    // The digest is lowercase hex and must match exactly. The stamp is read as local time without
    // seconds, and a minute of grace is added: one for 12:30 works until 12:31.
    if (sig.toLatin1() != expected || !until.isValid() || until < QDateTime::currentDateTime().addSecs(-60)) {
        return std::nullopt;
    }
    return QUrl::fromPercentEncoding(signedPath.mid(1).toUtf8());
}

// The socket is watched from the first chunk on: the server deletes it when the client goes away,
// and the responder keeps only a plain pointer to it.
void writeStream(LocalService* s, Responder responder, QPointer<QTcpSocket> socket, QByteArray body,
                 qint64 from, qint64 to, qint64 dropAt, int chunk) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // Stops queueing once four chunks wait in the socket, so a slow reader does not make the whole
    // body pile up in its write buffer.
    while (from < to && socket->bytesToWrite() < 4 * chunk) {
        // Checked between chunks, so the cut falls on the first chunk boundary at or after
        // `dropAt`: with 64 KiB chunks and a mark at 100 KiB, 128 KiB go out.
        if (dropAt >= 0 && from >= dropAt) {
            socket->disconnectFromHost();  // what was written still goes out, then the connection ends
            return;
        }
        const qint64 n = std::min<qint64>(chunk, to - from);
        responder->writeBody(body.mid(from, n));
        from += n;
    }
    if (from >= to) {
        return;
    }
    // Returning to the event loop lets the socket drain. With `s` as context the timer does not
    // fire after the service is gone, and the captured responder carries the answer to the next
    // turn.
    QTimer::singleShot(1, s, [s, responder, socket, body, from, to, dropAt, chunk] {
        writeStream(s, responder, socket, body, from, to, dropAt, chunk);
    });
}

// The image service: "image/resize,w_N" scales a stored picture down to N wide (never up);
// "video/snapshot,..." answers a still frame (the stored picture when the object is one, else a
// dark frame, since this service decodes no video). Anything else is a 400, as the service does.
void processedAnswer(const QByteArray& object, const QString& process, Responder responder, bool head) {
    QImage picture = QImage::fromData(object);
    static const QRegularExpression resize(QStringLiteral("^image/resize,w_(\\d+)$"));
    const auto m = resize.match(process);
    bool ok = false;
    if (m.hasMatch() && !picture.isNull()) {
        const int width = m.captured(1).toInt();
        // A picture 800 wide becomes 200 wide for "w_200", its height in proportion; one 150 wide
        // keeps its size.
        if (width > 0 && picture.width() > width) {
            picture = picture.scaledToWidth(width, Qt::SmoothTransformation);
        }
        // Zero is refused, and so is a number too large for an int, which toInt() turns into 0.
        ok = width > 0;
    } else if (process.startsWith(QLatin1String("image/quality,q_")) && !picture.isNull()) {
        // A quality rendition: the picture itself, encoded again.
        ok = true;
    } else if (process.startsWith(QLatin1String("video/snapshot,"))) {
        if (picture.isNull()) {
            picture = QImage(320, 180, QImage::Format_RGB32);
            picture.fill(Qt::darkGray);
        }
        ok = true;
    }
    QByteArray body;
    if (ok) {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        // Renditions are PNG whatever the stored format was.
        picture.save(&buffer, "PNG");
    }
    responder->writeStatusLine(ok ? QHttpServerResponder::StatusCode::Ok
                                  : QHttpServerResponder::StatusCode::BadRequest);
    responder->writeHeader("Content-Type", ok ? "image/png" : "application/xml");
    responder->writeHeader("Content-Length", QByteArray::number(body.size()));
    // HEAD renders the picture as well, so its Content-Length equals that of the GET.
    responder->writeBody(head ? QByteArray() : body);
}

void cdn(LocalService& s, const Request& r, Responder responder, bool head) {
    TransferState& st = s.state<TransferState>();
    const auto key = cdnKey(st, r);
    const auto status = [&](int code) {
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(code));
        responder->writeHeader("Content-Length", "0");
        responder->writeBody(QByteArray());
    };
    if (!key) {
        ++st.cdnRejected;
        status(403);
        return;
    }
    // Forced statuses come after the address check, so a badly signed read still gets 403 and
    // leaves the 404 countdown alone.
    if (st.cdnStatus != 0) {
        status(st.cdnStatus);
        return;
    }
    if (st.cdnNotFoundTimes > 0) {
        --st.cdnNotFoundTimes;
        status(404);
        return;
    }
    if (!st.objects.contains(*key)) {
        status(404);
        return;
    }
    const QString process = r.query.queryItemValue(QStringLiteral("x-oss-process"), QUrl::FullyDecoded);
    // Renditions leave here, before ranges and `cdnFault` are looked at, so neither affects them.
    if (!process.isEmpty()) {
        st.processed.append(process);
        processedAnswer(st.objects.value(*key), process, std::move(responder), head);
        return;
    }
    // This copy shares its bytes with the stored object until one of them changes. An append that
    // arrives while the body is still streaming therefore does not alter what this reader gets.
    const QByteArray body = st.objects.value(*key);
    const qint64 size = body.size();
    qint64 from = 0;
    bool ranged = false;
    static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = range.match(QString::fromLatin1(r.header("range")));
    // A ranged answer runs from the requested start to the end of the object: "bytes=100-" on 1000
    // bytes gives 206 with "bytes 100-999/1000". HEAD ignores the range and reports the full size.
    if (!head && m.hasMatch() && st.cdnFault != TransferState::CdnFault::ignoreRange) {
        from = m.captured(1).toLongLong();
        ranged = true;
        // Also reached when a client resumes a download it already has in full, and for any range
        // on an empty object.
        if (from >= size) {
            responder->writeStatusLine(QHttpServerResponder::StatusCode::RequestRangeNotSatisfiable);
            responder->writeHeader("Content-Range", "bytes */" + QByteArray::number(size));
            responder->writeHeader("Content-Length", "0");
            responder->writeBody(QByteArray());
            return;
        }
    }
    responder->writeStatusLine(ranged ? QHttpServerResponder::StatusCode::PartialContent
                                      : QHttpServerResponder::StatusCode::Ok);
    responder->writeHeader("Content-Type", "application/octet-stream");
    responder->writeHeader("x-oss-next-append-position", QByteArray::number(size));
    if (ranged) {
        // Only the header lies: a read from 100 announces 101, while the body still starts at 100.
        const qint64 shown = st.cdnFault == TransferState::CdnFault::wrongContentRange ? from + 1 : from;
        responder->writeHeader("Content-Range", "bytes " + QByteArray::number(shown) + '-' +
                                                    QByteArray::number(size - 1) + '/' +
                                                    QByteArray::number(size));
    }
    const qint64 length = size - from;
    if (st.cdnFault == TransferState::CdnFault::noLength) {
        responder->writeHeader("Connection", "close");
    } else {
        const qint64 promised = st.cdnFault == TransferState::CdnFault::lengthMismatch ? length - 1 : length;
        responder->writeHeader("Content-Length", QByteArray::number(promised));
    }
    if (head) {
        responder->writeBody(QByteArray());
        return;
    }
    qint64 to = size;
    // The body is cut by the same byte as the announced length, so the HTTP exchange itself stays
    // consistent. From 100 of 1000 bytes, 899 are promised and sent, while Content-Range still
    // tells of 900.
    if (st.cdnFault == TransferState::CdnFault::lengthMismatch) {
        to = size - 1;
    }
    // The headers have promised the full length by now, so the client sees the connection end
    // early. From 100 of 1000 bytes the mark is 550; -1 means no drop.
    const qint64 dropAt = st.cdnFault == TransferState::CdnFault::dropMidBody ? from + length / 2 : -1;
    if (st.cdnFault == TransferState::CdnFault::noLength) {
        // The end of the body is the end of the connection.
        QPointer<QTcpSocket> socket = responder->socket();
        responder->writeBody(body.mid(from));
        if (socket) {
            socket->disconnectFromHost();
        }
        return;
    }
    // Fetched in its own statement because the responder is moved away in the next one.
    QPointer<QTcpSocket> socket = responder->socket();
    writeStream(&s, std::move(responder), socket, body, from, to, dropAt, st.cdnChunk);
}

const RouteRegistrar reg([](LocalService& s) {
    // A plain object write without signing, as a baseline for transfer measurements.
    s.route("PUT", "/plain/{key}", [&s](const Request& r) {
        // Replaces the whole object under "plain/<key>", where the CDN route can read it like an
        // appended one.
        s.state<TransferState>().objects.insert(
            QStringLiteral("plain/") + r.params.value(QStringLiteral("key")), r.body);
        return Reply::raw(200, QByteArray());
    });
    // Each key depth gets its own patterns, so a key may have one to ten segments. The handlers
    // ignore the placeholders and take the key from the request path.
    for (int n = 1; n <= kMaxKeySegments; ++n) {
        s.streamRoute("POST", QStringLiteral("/oss/{bucket}/") + keySegments(n),
                      [&s](const Request& r, Responder responder) { append(s, r, std::move(responder)); });
        const QString cdnPattern = QStringLiteral("/cdn/{stamp}/{sig}/") + keySegments(n);
        s.streamRoute("GET", cdnPattern, [&s](const Request& r, Responder responder) {
            cdn(s, r, std::move(responder), false);
        });
        // HEAD goes through the same function as GET, so address checks and forced statuses apply
        // to both and use up the same countdown.
        s.streamRoute("HEAD", cdnPattern,
                      [&s](const Request& r, Responder responder) { cdn(s, r, std::move(responder), true); });
    }
});

}  // namespace
}  // namespace vorlen::local
