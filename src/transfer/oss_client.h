#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "transfer/sts_model.h"

class QNetworkAccessManager;

namespace vorlen {

class CancelToken;

/// What one append ended with.
struct AppendOutcome {
    std::optional<int> status;           // HTTP status, when an answer came
    std::optional<qint64> nextPosition;  // "x-oss-next-append-position", when present and whole
    bool cancelled = false;
    QString error;  // empty on a 2xx answer
    [[nodiscard]] bool ok() const { return error.isEmpty() && !cancelled; }
};

/// A small client of the storage service's AppendObject call, signed with temporary credentials.
class OssClient final {
public:
    /// The default suffix after the credentials' region.
    static constexpr const char* kDomainSuffix = ".aliyuncs.com";

    OssClient(QNetworkAccessManager& nam, StsModel credentials);

    /// Storage requests go to "<origin>/<bucket>/<key>" instead of "https://<bucket>.<endpoint>/<key>"
    /// (a loopback stand-in); empty restores the real form. Only loopback or https origins count.
    static void setOriginOverride(const QString& origin);
    [[nodiscard]] static QString originOverride();

    [[nodiscard]] const StsModel& credentials() const { return _credentials; }
    /// Whether the credentials it signs with are still within their expiry.
    [[nodiscard]] bool usable() const { return !_credentials.isPastExpiration(); }
    /// The re-encoded append URL of `key` at `position`.
    [[nodiscard]] QUrl appendUrl(const QString& key, qint64 position) const;

    /// POSTs `chunk` at `position`; `onSent` gets the bytes of the chunk sent so far.
    QCoro::Task<AppendOutcome> appendObject(const QString& key, qint64 position, const QByteArray& chunk,
                                            CancelToken* cancel, const std::function<void(qint64)>& onSent,
                                            int connectMs, int inactivityMs);

private:
    QNetworkAccessManager& _nam;
    StsModel _credentials;
};

}  // namespace vorlen
