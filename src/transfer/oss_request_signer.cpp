/*
 * Builds the parts of a header-signed storage request with functions that keep no state between
 * calls. For an append, contentTypeFor, httpDate and appendResource supply inputs of stringToSign,
 * and authorization turns that text into the header value. The caller must send the same type,
 * date and x-oss- headers that it had signed. The URL encoders stand apart from signing: one
 * encodes a single path segment, the other a whole URL.
 */
#include "transfer/oss_request_signer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace vorlen {

QByteArray OssRequestSigner::stringToSign(const QByteArray& verb, const QByteArray& contentMd5,
                                          const QByteArray& contentType, const QByteArray& date,
                                          const Headers& ossHeaders, const QByteArray& resource) {
    QList<QPair<QByteArray, QByteArray>> oss;
    for (const auto& [k, v] : ossHeaders) {
        // Lower-casing comes before the prefix test and the sort, so "X-OSS-Object-Acl" is signed
        // like its lower-case form; headers without the prefix are left out.
        const QByteArray key = k.toLower().trimmed();
        if (key.startsWith("x-oss-")) {
            oss.append({key, v.trimmed()});
        }
    }
    std::sort(oss.begin(), oss.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // An empty Content-MD5 still takes its line, so the text begins with the verb, a blank line
    // and the content type. Each x-oss- header ends in a newline, the resource does not.
    QByteArray out = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto& [k, v] : oss) {
        out += k + ':' + v + '\n';
    }
    return out + resource;
}

QByteArray OssRequestSigner::authorization(const QString& accessKeyId, const QString& accessSecret,
                                           const QByteArray& toSign) {
    // The raw 20-byte digest is encoded, not its hex form, which gives 28 Base64 characters.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(toSign, accessSecret.toUtf8(), QCryptographicHash::Sha1);
    return "OSS " + accessKeyId.toUtf8() + ':' + mac.toBase64();
}

QByteArray OssRequestSigner::appendResource(const QString& bucket, const QString& key, qint64 position) {
    // The position is part of the signed text, so each append position needs its own signature.
    return '/' + bucket.toUtf8() + '/' + key.toUtf8() + "?append&position=" + QByteArray::number(position);
}

QByteArray OssRequestSigner::httpDate(const QDateTime& utc) {
    // The C locale keeps day and month names in English whatever the system language.
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QString OssRequestSigner::encodeUriComponent(const QString& text) {
    // A slash is encoded too: "a/b c" becomes "a%2Fb%20c", so pass one segment, not a path.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!~*'()"));
}

QString OssRequestSigner::reencodeUrl(const QString& url) {
    // Already-encoded sequences stay as they are ("%" is kept), so encoding twice is harmless.
    QString out = QString::fromLatin1(url.toUtf8().toPercentEncoding("!#$&'()*+,-./:;=?_~@%"));
    // These six are in the keep list above and are still literal here: "a (1).png" ends as
    // "a%20%281%29.png".
    out.replace(QLatin1Char('('), QStringLiteral("%28"));
    out.replace(QLatin1Char(')'), QStringLiteral("%29"));
    out.replace(QLatin1Char('!'), QStringLiteral("%21"));
    out.replace(QLatin1Char('\''), QStringLiteral("%27"));
    out.replace(QLatin1Char('*'), QStringLiteral("%2A"));
    out.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return out;
}

QByteArray OssRequestSigner::contentTypeFor(const QString& key) {
    static const QHash<QString, QByteArray> types = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"heic", "image/heic"},
        {"svg", "image/svg+xml"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"avi", "video/x-msvideo"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},
        {"ogg", "audio/ogg"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"zip", "application/zip"},
        {"json", "application/json"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    // Only the last segment is searched, so the dot in "v1.2/readme" is not taken for an
    // extension. "a.JPG" gives image/jpeg, and "a." looks up an empty extension and gets the
    // default.
    const QString name = key.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return "application/octet-stream";
    }
    return types.value(name.mid(dot + 1).toLower(), "application/octet-stream");
}

}  // namespace vorlen
