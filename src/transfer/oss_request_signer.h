#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace vorlen {

/// The storage service's request signing (header form): HMAC-SHA1 over the verb, Content-MD5,
/// Content-Type, Date, the sorted "x-oss-" headers and the canonical resource, in Base64, sent as
/// "OSS <access key id>:<signature>". Also the URL encodings the storage and the CDN expect.
class OssRequestSigner final {
public:
    OssRequestSigner() = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    /// The text that is signed. `ossHeaders` may come in any order and case.
    [[nodiscard]] static QByteArray stringToSign(const QByteArray& verb, const QByteArray& contentMd5,
                                                 const QByteArray& contentType, const QByteArray& date,
                                                 const Headers& ossHeaders, const QByteArray& resource);
    /// "OSS " + key id + ":" + Base64(HMAC-SHA1(secret, stringToSign)).
    [[nodiscard]] static QByteArray authorization(const QString& accessKeyId, const QString& accessSecret,
                                                  const QByteArray& stringToSign);
    /// The canonical resource of an append: "/bucket/key?append&position=N" (key not encoded).
    [[nodiscard]] static QByteArray appendResource(const QString& bucket, const QString& key,
                                                   qint64 position);
    /// An RFC 1123 date in GMT, as the Date header carries it.
    [[nodiscard]] static QByteArray httpDate(const QDateTime& utc);

    /// Percent-encodes as a URI component: all but letters, digits and - _ . ! ~ * ' ( ).
    [[nodiscard]] static QString encodeUriComponent(const QString& text);
    /// Percent-encodes a whole URL (reserved URL characters kept), then encodes ( ) ! ' * +.
    [[nodiscard]] static QString reencodeUrl(const QString& url);
    /// Content type of an object key by its extension; "application/octet-stream" by default.
    [[nodiscard]] static QByteArray contentTypeFor(const QString& key);
};

}  // namespace vorlen
