#include "transfer/oss_client.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "transfer/oss_request_signer.h"
#include "transfer/transfer_reply_guard.h"

namespace vorlen {

namespace {

QString& override() {
    static QString origin;
    return origin;
}

bool acceptableOrigin(const QUrl& url) {
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") &&
           (host.isLoopback() || url.host() == QLatin1String("localhost"));
}

}  // namespace

OssClient::OssClient(QNetworkAccessManager& nam, StsModel credentials)
    : _nam(nam), _credentials(std::move(credentials)) {}

void OssClient::setOriginOverride(const QString& origin) {
    if (!origin.isEmpty() && !acceptableOrigin(QUrl(origin))) {
        override().clear();
        return;
    }
    override() = origin;
}

QString OssClient::originOverride() {
    return override();
}

QUrl OssClient::appendUrl(const QString& key, qint64 position) const {
    const QString base = override().isEmpty()
                             ? QStringLiteral("https://") + _credentials.bucket + QLatin1Char('.') +
                                   _credentials.region + QLatin1String(kDomainSuffix)
                             : override() + QLatin1Char('/') + _credentials.bucket;
    const QString url =
        base + QLatin1Char('/') + key + QStringLiteral("?append&position=") + QString::number(position);
    return QUrl::fromEncoded(OssRequestSigner::reencodeUrl(url).toLatin1(), QUrl::StrictMode);
}

QCoro::Task<AppendOutcome> OssClient::appendObject(const QString& key, qint64 position,
                                                   const QByteArray& chunk, CancelToken* cancel,
                                                   const std::function<void(qint64)>& onSent, int connectMs,
                                                   int inactivityMs) {
    const std::function<void(qint64)> progress = onSent;
    const QByteArray contentType = OssRequestSigner::contentTypeFor(key);
    const QByteArray date = OssRequestSigner::httpDate(QDateTime::currentDateTimeUtc());
    const OssRequestSigner::Headers ossHeaders{{"x-oss-object-acl", "default"},
                                               {"x-oss-security-token", _credentials.stsToken.toUtf8()},
                                               {"x-oss-storage-class", "Standard"}};
    const QByteArray toSign =
        OssRequestSigner::stringToSign("POST", QByteArray(), contentType, date, ossHeaders,
                                       OssRequestSigner::appendResource(_credentials.bucket, key, position));
    QNetworkRequest request(appendUrl(key, position));
    request.setRawHeader("Content-Type", contentType);
    request.setRawHeader("Date", date);
    for (const auto& [k, v] : ossHeaders) {
        request.setRawHeader(k, v);
    }
    request.setRawHeader("Authorization", OssRequestSigner::authorization(_credentials.accessKey,
                                                                          _credentials.accessSecret, toSign));
    QNetworkReply* reply = _nam.post(request, chunk);
    TransferReplyGuard guard(reply, connectMs, inactivityMs, cancel);
    if (progress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, &guard,
                         [progress](qint64 sent, qint64) { progress(sent); });
    }
    co_await reply;
    AppendOutcome out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (guard.cancelled()) {
        out.cancelled = true;
    } else if (guard.timedOut() || !status.isValid()) {
        out.error = guard.failureText();
    } else {
        out.status = status.toInt();
        bool whole = false;
        const qint64 next = reply->rawHeader("x-oss-next-append-position").toLongLong(&whole);
        if (whole) {
            out.nextPosition = next;
        }
        if (*out.status < 200 || *out.status >= 300) {
            out.error = QStringLiteral("OSS append refused: status=%1").arg(*out.status);
        }
    }
    reply->deleteLater();
    co_return out;
}

}  // namespace vorlen
