#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/result.h"
#include "transfer/sts_model.h"

class QNetworkAccessManager;

namespace vorlen {

class CancelToken;
class Environment;

/// The storage service's answer to an accepted append.
struct AppendAnswer {
    int status = 0;
    std::optional<qint64> nextPosition;  // "x-oss-next-append-position", when present and whole
};

/// A small client of the storage service's AppendObject call, signed with temporary credentials.
/// Redirects are followed by hand: the signature and the security token go only to the origin
/// they were made for, never across a hop to another one.
class OssClient final {
public:
    /// The default suffix after the credentials' region.
    static constexpr const char* kDomainSuffix = ".aliyuncs.com";
    /// Hops of one append; the storage service moves a bucket at most once, so more is a loop.
    static constexpr int kMaxRedirects = 5;

    OssClient(QNetworkAccessManager& nam, StsModel credentials);

    /// Storage requests go to "<origin>/<bucket>/<key>" instead of "https://<bucket>.<endpoint>/<key>"
    /// (a loopback stand-in); empty restores the real form. Only loopback or https origins count.
    static void setOriginOverride(const QString& origin);
    [[nodiscard]] static QString originOverride();
    /// Takes the storage origin of `environment`'s current hosts, now and after each switch.
    static void followEnvironment(Environment& environment);

    [[nodiscard]] const StsModel& credentials() const { return _credentials; }
    /// Whether the credentials it signs with are still within their expiry.
    [[nodiscard]] bool usable() const { return !_credentials.isPastExpiration(); }
    /// The re-encoded append URL of `key` at `position`.
    [[nodiscard]] QUrl appendUrl(const QString& key, qint64 position) const;

    /// POSTs `chunk` at `position`; `onSent` gets the bytes of the chunk sent so far. A 2xx
    /// answer, or why not (`ErrorCode::kCancelled`, `kTransport`, or the refusal's status).
    QCoro::Task<Result<AppendAnswer>> appendObject(const QString& key, qint64 position,
                                                   const QByteArray& chunk, CancelToken* cancel,
                                                   const std::function<void(qint64)>& onSent, int connectMs,
                                                   int inactivityMs);

private:
    QNetworkAccessManager& _nam;
    StsModel _credentials;
};

}  // namespace vorlen
