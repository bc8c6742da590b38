/*
 * Hands transfer records to an installed sink or, without one, to RemoteErrorModel, and offers
 * helpers that strip credentials from headers and URLs. send() passes its content on unchanged, so
 * redaction has to happen before the call.
 */
#include "transfer/transfer_records.h"

#include <QUrl>

#include "foundation/remote_log/remote_error_model.h"

namespace vorlen {

namespace {

TransferRecords::Sink& sink() {
    static TransferRecords::Sink s;
    return s;
}

// The name is lowered first, and the substring tests also catch variants such as X-Access-Token.
bool isCredentialHeader(const QByteArray& name) {
    const QByteArray n = name.toLower();
    return n == "token" || n == "authorization" || n == "x-oss-security-token" || n == "cookie" ||
           n == "set-cookie" || n.contains("token") || n.contains("secret");
}

}  // namespace

void TransferRecords::setSink(Sink s) {
    sink() = std::move(s);
}

void TransferRecords::send(const QString& kind, const QString& method, const std::optional<QString>& title,
                           const QString& content) {
    // An empty function counts as no sink, so setting one brings back the remote path.
    if (sink()) {
        sink()(kind, method, title, content);
        return;
    }
    RemoteErrorModel::sendError(kind, method, title, content, LogSubject::bug);
}

QString TransferRecords::redactedHeaders(const HttpHeaders& headers) {
    QStringList lines;
    for (const auto& [k, v] : headers) {
        lines.append(QString::fromLatin1(k) + QStringLiteral(": ") +
                     (isCredentialHeader(k) ? QStringLiteral("***") : QString::fromUtf8(v)));
    }
    return lines.join(QStringLiteral(", "));
}

QString TransferRecords::loggableUrl(const QString& url) {
    QUrl u(url);
    if (!u.isValid()) {
        return QStringLiteral("<invalid url>");
    }
    // A null query drops the question mark too, so a path /a?x=1 is logged as /a.
    u.setQuery(QString());
    u.setUserInfo(QString());
    return u.toString();
}

}  // namespace vorlen
