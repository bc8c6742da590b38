/*
 * Watches one QNetworkReply with a single timer, which first bounds the wait until the request is
 * sent and then each silence in the answer. A time-out, a cancel, an oversized body and a failing
 * sink each set their own flag before the reply is aborted. Once the reply has finished, outcome()
 * checks those flags, the status and the network error in a fixed order, and the first match
 * decides the failure; without one, the decoded answer is returned.
 */
#include "foundation/http/reply_watch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include "foundation/local_log.h"

namespace vorlen {

QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

// The texts are kept apart from the enumerator names: connectTimeout gives "connectionTimeout".
const char* kindName(HttpFailureKind kind) {
    switch (kind) {
        case HttpFailureKind::connectTimeout:
            return "connectionTimeout";
        case HttpFailureKind::sendTimeout:
            return "sendTimeout";
        case HttpFailureKind::receiveTimeout:
            return "receiveTimeout";
        case HttpFailureKind::badCertificate:
            return "badCertificate";
        case HttpFailureKind::badResponse:
            return "badResponse";
        case HttpFailureKind::cancel:
            return "cancel";
        case HttpFailureKind::connectionError:
            return "connectionError";
        case HttpFailureKind::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn about a new kind that has no text.
    return "unknown";
}

// The reply's signals are connected before the token is tested, so a token that is already
// cancelled aborts a watched reply, and no timer is started for it.
ReplyWatch::ReplyWatch(QNetworkReply* reply, int connectMs, int receiveMs, CancelToken* cancel)
    : _reply(reply), _connectMs(connectMs), _receiveMs(receiveMs) {
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        _sent = true;
        armReceive();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::onData);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::onData);
    connect(reply, &QNetworkReply::finished, this, [this] { Clock::instance().cancel(_timer); });
    if (cancel) {
        if (cancel->isCancelled()) {
            abort();
        }
        connect(cancel, &CancelToken::cancelled, this, &ReplyWatch::abort);
        // This weaker cancel spares a reply whose head or first bytes have come, so a running
        // stream goes on.
        connect(cancel, &CancelToken::unansweredCancelled, this, [this] {
            if (!_answered) {
                abort();
            }
        });
    }
    if (!_cancelled) {
        armConnect();
    }
}

ReplyWatch::~ReplyWatch() {
    Clock::instance().cancel(_timer);
}

// A reply that has already finished is not aborted, yet the flag is still set, so outcome() then
// reports a cancel even if the whole answer arrived.
void ReplyWatch::abort() {
    _cancelled = true;
    Clock::instance().cancel(_timer);
    if (_reply && _reply->isRunning()) {
        _reply->abort();
    }
}

void ReplyWatch::armConnect() {
    Clock::instance().cancel(_timer);
    _timer =
        Clock::instance().schedule(_connectMs, this, [this] { expire(HttpFailureKind::connectTimeout); });
}

void ReplyWatch::armReceive() {
    Clock::instance().cancel(_timer);
    _timer =
        Clock::instance().schedule(_receiveMs, this, [this] { expire(HttpFailureKind::receiveTimeout); });
}

void ReplyWatch::expire(HttpFailureKind kind) {
    // The timer has fired, so its id is dropped before anything tries to cancel it.
    _timer = 0;
    if (!_reply || !_reply->isRunning()) {
        return;
    }
    // Set before abort(), because abort() emits finished and a handler may ask for the outcome at
    // once.
    _timeout = kind;
    _reply->abort();
}

void ReplyWatch::checkSize() {
    // With a sink the body is not collected here, so no limit applies.
    if (_sink || _refusedSize || !_reply) {
        return;
    }
    bool declaredOk = false;
    const qint64 declared = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declaredOk);
    const qint64 held = _reply->bytesAvailable();
    // The larger of the two counts: a declared 100,000,000 bytes is refused under the 64 MiB
    // default (67,108,864) before the body arrives, while an answer without a length is caught
    // once the held bytes pass the limit. A size equal to the limit is accepted.
    const qint64 size = declaredOk && declared > held ? declared : held;
    if (size <= _bodyLimit) {
        return;
    }
    // Only the size is logged: the body may echo note text.
    _refusedSize = size;
    LogUtils::e(
        QStringLiteral("HTTP answer refused: %1 bytes pass the limit of %2").arg(size).arg(_bodyLimit));
    _reply->abort();
}

void ReplyWatch::onData() {
    if (!_reply || _cancelled || _timeout || _refusedSize) {
        return;
    }
    _answered = true;
    _sent = true;
    // Each signal restarts the wait, so the time-out measures silence and not total duration: with
    // 30 s allowed, chunks at 20 s and 45 s both pass.
    armReceive();
    checkSize();
    if (_refusedSize) {
        return;
    }
    if (_sink && !_sinkFailed && _reply->bytesAvailable() > 0) {
        // A sink that returns false ends the transfer; the flag keeps later chunks from it and
        // lets outcome() tell this abort from a network error.
        if (!_sink(_reply->readAll())) {
            _sinkFailed = true;
            _reply->abort();
        }
    }
}

HttpResponse ReplyWatch::responseOf(QNetworkReply* reply, const QByteArray& body) {
    HttpResponse r;
    r.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status line `status` stays unset, which differs from a status of 0.
    if (status.isValid()) {
        r.status = status.toInt();
    }
    r.statusMessage =
        QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    r.headers = reply->rawHeaderPairs();
    r.bytes = body;
    return r;
}

std::optional<HttpFailure> ReplyWatch::decode(HttpResponse& response) {
    const QByteArray type = response.header("content-type").toLower();
    // A substring test, so "application/problem+json; charset=utf-8" counts as JSON too.
    if (!type.contains("json")) {
        return std::nullopt;
    }
    response.decoded = true;
    // An empty JSON body is not an error: it counts as decoded, with the value null.
    if (response.bytes.trimmed().isEmpty()) {
        response.json = QJsonValue(QJsonValue::Null);
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // Reset before `response` is copied into the failure, so the copy does not claim a decoded
        // body.
        response.decoded = false;
        return HttpFailure{HttpFailureKind::unknown,
                           QStringLiteral("FormatException: ") + error.errorString(), response};
    }
    response.json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    return std::nullopt;
}

// Sets either `response` or `failure`, never both; `sentHeaders` is left for the caller. Call it
// once, after the reply has finished, because reading the body empties the reply.
HttpOutcome ReplyWatch::outcome(bool rawBytes) const {
    HttpOutcome out;
    if (!_reply) {
        out.failure =
            HttpFailure{HttpFailureKind::unknown, QStringLiteral("the request was lost"), std::nullopt};
        return out;
    }
    out.url = _reply->url();
    // The watch's own flags come before the reply's error, since an aborted reply reports only
    // that it was cancelled, not why.
    if (_timeout) {
        const bool connect = *_timeout == HttpFailureKind::connectTimeout;
        out.failure = HttpFailure{
            *_timeout,
            connect ? QStringLiteral("The connection took longer than %1 ms").arg(_connectMs)
                    : QStringLiteral("The answer was silent for longer than %1 ms").arg(_receiveMs),
            std::nullopt};
        return out;
    }
    if (_cancelled) {
        out.failure =
            HttpFailure{HttpFailureKind::cancel, QStringLiteral("The request was cancelled"), std::nullopt};
        return out;
    }
    if (_refusedSize) {
        out.failure = HttpFailure{
            HttpFailureKind::unknown,
            QStringLiteral("The answer of %1 bytes is larger than allowed").arg(*_refusedSize), std::nullopt};
        return out;
    }
    // An unset property gives an invalid URL, so only a marked reply enters here.
    if (const QUrl refused = _reply->property(kRefusedRedirect).toUrl(); refused.isValid()) {
        HttpResponse response = responseOf(_reply, QByteArray());
        out.failure = HttpFailure{HttpFailureKind::badResponse,
                                  QStringLiteral("A redirect to another origin was not followed"), response};
        return out;
    }
    HttpResponse response = responseOf(_reply, _sink || !_reply->isOpen() ? QByteArray() : _reply->readAll());
    response.raw = rawBytes;
    const QNetworkReply::NetworkError error = _reply->error();
    // Tested before the network error, because Qt also reports an error for statuses such as 404,
    // which would otherwise end as connectionError. A 304 fails here as well.
    if (response.status && !response.isSuccessStatus()) {
        if (!rawBytes) {
            // The result is ignored on purpose: the status stays the failure even when its body is
            // not valid JSON.
            decode(response);
        }
        out.failure = HttpFailure{HttpFailureKind::badResponse,
                                  QStringLiteral("The request failed with status %1 %2")
                                      .arg(*response.status)
                                      .arg(response.statusMessage),
                                  response};
        return out;
    }
    // Covers a connection lost after a 200 head too; the partial body is then not handed on.
    if (error != QNetworkReply::NoError || _sinkFailed) {
        HttpFailureKind kind = HttpFailureKind::connectionError;
        if (error == QNetworkReply::SslHandshakeFailedError) {
            kind = HttpFailureKind::badCertificate;
        } else if (_sinkFailed || error == QNetworkReply::UnknownNetworkError) {
            kind = HttpFailureKind::unknown;
        }
        out.failure = HttpFailure{
            kind, _sinkFailed ? QStringLiteral("the body could not be written") : _reply->errorString(),
            std::nullopt};
        return out;
    }
    if (!rawBytes) {
        if (auto failure = decode(response)) {
            out.failure = failure;
            return out;
        }
    }
    out.response = response;
    return out;
}

}  // namespace vorlen
