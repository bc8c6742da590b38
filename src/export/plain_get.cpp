/*
 * Performs one size-limited HTTP download as a coroutine, reporting failures through an empty body
 * instead of an exception.
 */
#include "export/plain_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace vorlen::exporting {

QCoro::Task<PlainGetResult> plainGet(QNetworkAccessManager* network, QUrl url) {
    const QString scheme = url.scheme().toLower();
    if (!network || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        co_return PlainGetResult{};
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    // The reply can be destroyed during the wait, for instance together with its manager; the
    // QPointer then turns null and is tested after the wait.
    QPointer<QNetworkReply> reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [r = reply.data()](qint64 received, qint64) {
                         if (received > kMaxPlainGetBytes) {
                             // Aborting finishes the reply with an error, which ends the wait
                             // below and leaves the body empty.
                             r->abort();
                         }
                     });
    auto waiting = qCoro(reply.data()).waitForFinished();
    co_await waiting;
    if (!reply) {
        co_return PlainGetResult{};
    }
    reply->deleteLater();
    PlainGetResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is kept even when the body is refused, so callers can tell a 404 from no answer.
    if (reply->error() == QNetworkReply::NoError && result.status == 200) {
        QByteArray body = reply->readAll();
        if (body.size() <= kMaxPlainGetBytes) {
            result.body = std::move(body);
        }
    }
    co_return result;
}

}  // namespace vorlen::exporting
