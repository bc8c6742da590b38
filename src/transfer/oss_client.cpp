/*
 * Sends one signed append to object storage and turns the HTTP reply into a Result. appendObject
 * signs once, then loops over hops: it sends the request, waits under a TransferReplyGuard, and
 * then fails, follows a redirect or returns the answer. appendUrl chooses between the bucket's own
 * host name and a process-wide origin override, which followEnvironment keeps in step with the
 * environment. The override is shared by the clients of the process, while the credentials are
 * fixed when a client is built.
 */
#include "transfer/oss_client.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/environment.h"
#include "transfer/oss_request_signer.h"
#include "transfer/transfer_address.h"
#include "transfer/transfer_reply_guard.h"

namespace vorlen {

namespace {

// A static shared by the whole process. appendObject reads it once, through appendUrl, so a change
// reaches later appends but not one already under way.
QString& override() {
    static QString origin;
    return origin;
}

bool isCredential(const QByteArray& header) {
    return header.compare("Authorization", Qt::CaseInsensitive) == 0 ||
           header.compare("x-oss-security-token", Qt::CaseInsensitive) == 0;
}

// Other 3xx codes, such as 304, are not followed and end in appendObject as a refusal.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

OssClient::OssClient(QNetworkAccessManager& nam, StsModel credentials)
    : _nam(nam), _credentials(std::move(credentials)) {}

void OssClient::setOriginOverride(const QString& origin) {
    // A rejected origin clears the override instead of leaving the earlier one, so requests go
    // back to the https form. An empty string skips the check because it means no override.
    if (!origin.isEmpty() && !TransferAddress::isSecureOrLoopback(QUrl(origin))) {
        override().clear();
        return;
    }
    override() = origin;
}

QString OssClient::originOverride() {
    return override();
}

void OssClient::followEnvironment(Environment& environment) {
    setOriginOverride(environment.storageHost());
    // The environment is also the connection's context, so the connection ends with it and the
    // captured reference cannot outlive it.
    QObject::connect(&environment, &Environment::currentChanged, &environment,
                     [&environment] { setOriginOverride(environment.storageHost()); });
}

QUrl OssClient::appendUrl(const QString& key, qint64 position) const {
    // The bucket is part of the host name in the first form and the leading path segment under an
    // override. The signed resource is "/bucket/key" either way, so signing does not depend on the
    // choice.
    const QString base = override().isEmpty()
                             ? QStringLiteral("https://") + _credentials.bucket + QLatin1Char('.') +
                                   _credentials.region + QLatin1String(kDomainSuffix)
                             : override() + QLatin1Char('/') + _credentials.bucket;
    const QString url =
        base + QLatin1Char('/') + key + QStringLiteral("?append&position=") + QString::number(position);
    // The text is already percent-encoded, so it is parsed as such; strict mode yields an invalid
    // URL on malformed input instead of repairing it.
    return QUrl::fromEncoded(OssRequestSigner::reencodeUrl(url).toLatin1(), QUrl::StrictMode);
}

QCoro::Task<Result<AppendAnswer>> OssClient::appendObject(const QString& key, qint64 position,
                                                          const QByteArray& chunkGiven, CancelToken* cancel,
                                                          const std::function<void(qint64)>& onSent,
                                                          int connectMs, int inactivityMs) {
    // The callback and the chunk are needed after the first co_await, when the caller's references
    // may be gone, so both are copied before it. key is read only before that point. The client
    // and cancel are used again on later hops and must live until the task ends.
    const std::function<void(qint64)> progress = onSent;
    const QByteArray chunk = chunkGiven;
    const QByteArray contentType = OssRequestSigner::contentTypeFor(key);
    const QByteArray date = OssRequestSigner::httpDate(QDateTime::currentDateTimeUtc());
    const OssRequestSigner::Headers ossHeaders{{"x-oss-object-acl", "default"},
                                               {"x-oss-security-token", _credentials.stsToken.toUtf8()},
                                               {"x-oss-storage-class", "Standard"}};
    // The date, type and x-oss- values signed here are the same variables that go into the headers
    // below; reading the clock again for the header could give another second and break the
    // signature.
    const QByteArray toSign =
        OssRequestSigner::stringToSign("POST", QByteArray(), contentType, date, ossHeaders,
                                       OssRequestSigner::appendResource(_credentials.bucket, key, position));
    OssRequestSigner::Headers headers{{"Content-Type", contentType}, {"Date", date}};
    headers += ossHeaders;
    headers.append({"Authorization", OssRequestSigner::authorization(_credentials.accessKey,
                                                                     _credentials.accessSecret, toSign)});
    const QUrl first = appendUrl(key, position);
    QUrl url = first;
    bool post = true;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        // Left to itself, Qt could follow a redirect without a chance to check the target or hold
        // back the credentials.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The comparison is with the first address, not the previous hop, so a chain that returns
        // to the signed origin carries the credentials again.
        for (const auto& [k, v] : headers) {
            // The credentials belong to the storage origin the request was signed for.
            if (TransferAddress::sameOrigin(url, first) || !isCredential(k)) {
                request.setRawHeader(k, v);
            }
        }
        QNetworkReply* reply = post ? _nam.post(request, chunk) : _nam.get(request);
        TransferReplyGuard guard(reply, connectMs, inactivityMs, cancel);
        if (progress && post) {
            // With the guard as context, no progress arrives once this hop is over. A hop that
            // repeats the POST reports from the start again.
            QObject::connect(reply, &QNetworkReply::uploadProgress, &guard,
                             [progress](qint64 sent, qint64) { progress(sent); });
        }
        co_await reply;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A cancelled request may also lack a status, so this test comes before the transport one
        // to keep its own error code.
        if (guard.cancelled()) {
            co_return Result<AppendAnswer>::failure(ErrorCode::kCancelled, guard.failureText());
        }
        if (guard.timedOut() || !status.isValid()) {
            co_return Result<AppendAnswer>::failure(ErrorCode::kTransport, guard.failureText());
        }
        const int code = status.toInt();
        if (isRedirect(code)) {
            // hop starts at 0: with a limit of 5, redirects on hops 0 to 4 are followed and one on
            // the sixth request fails.
            if (hop >= kMaxRedirects) {
                co_return Result<AppendAnswer>::failure(ErrorCode::kBadAnswer,
                                                        QStringLiteral("OSS append redirected too often"));
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("location")));
            if (!next.isValid() || !TransferAddress::isSecureOrLoopback(next)) {
                co_return Result<AppendAnswer>::failure(
                    ErrorCode::kBadAnswer,
                    QStringLiteral("OSS append redirected to an address that is not https"));
            }
            // 307 and 308 repeat the request; the older codes turn it into a plain read.
            post = post && (code == 307 || code == 308);
            url = next;
            continue;
        }
        AppendAnswer answer;
        answer.status = code;
        bool whole = false;
        // An absent or non-numeric header leaves whole false and nextPosition empty, so a missing
        // value is not mistaken for position 0.
        const qint64 nextPosition = reply->rawHeader("x-oss-next-append-position").toLongLong(&whole);
        if (whole) {
            answer.nextPosition = nextPosition;
        }
        if (code < 200 || code >= 300) {
            co_return Result<AppendAnswer>::failure(
                code, QStringLiteral("OSS append refused: status=%1").arg(code));
        }
        co_return Result<AppendAnswer>::success(answer);
    }
}

}  // namespace vorlen
