#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "foundation/result.h"
#include "transfer/sts_model.h"

class QNetworkAccessManager;

namespace vorlen {

namespace detail {
/// One credentials refresh that concurrent callers wait for together.
class StsRefreshFlight final : public QObject {
    Q_OBJECT

public:
    bool done = false;
    Result<> outcome = Result<>::success();  // fails on a time-out of an attempt

Q_SIGNALS:
    void finished();
};
}  // namespace detail

/// The window's temporary object-storage credentials and the signed CDN URLs of object keys.
/// Concurrent callers share one refresh; credentials count as expired two minutes early. The
/// cache is dropped on clear() (sign-out) and whenever the signed-in user changes.
class OssTokenManager final : public QObject {
    Q_OBJECT

public:
    static constexpr int kAttemptMs = 10000;
    static constexpr int kRetryDelayMs = 2000;
    static constexpr int kMaxRetries = 2;

    static OssTokenManager& instance();
    /// Replaces the window's instance (tests); nullptr goes back to the default one.
    static void setInstance(OssTokenManager* manager);
    explicit OssTokenManager(QObject* parent = nullptr);
    ~OssTokenManager() override;

    /// A signed CDN URL of `key`, or nothing when no credentials can be had. `isForce` drops the
    /// cache and refreshes on its own; `processStr` is appended as "?x-oss-process=".
    QCoro::Task<std::optional<QString>> getOssUrl(const QString& key, bool isForce = false,
                                                  const std::optional<QString>& processStr = std::nullopt);
    /// The current credentials, refreshed first when missing or expired; nothing when none.
    QCoro::Task<std::optional<StsModel>> getStsModel();

    /// The opened credentials, or nothing (one local error line) when anything fails.
    [[nodiscard]] std::optional<StsModel> decryptStsModel(const EncryptedStsModel& model) const;
    /// The plaintext credentials JSON, or why it could not be opened.
    [[nodiscard]] Result<QString> aesDecrypt(const EncryptedStsModel& model) const;

    /// The signed URL for `key` from credentials and the local time `localNow`.
    [[nodiscard]] static QString makeUpCnameUrl(const StsModel& sts, const QString& key,
                                                const std::optional<QString>& processStr,
                                                const QDateTime& localNow);
    /// Lower-case hex MD5 of sign key, stamp and signed path run together.
    [[nodiscard]] static QString generateMd5(const QString& signKey, const QString& stamp,
                                             const QString& path);

    /// Forgets the credentials (sign-out, user change); a refresh in flight no longer counts.
    void clear();
    [[nodiscard]] bool hasCredentials() const { return _current.has_value(); }
    /// Whether the cached credentials are expired; nothing when there are none.
    [[nodiscard]] std::optional<bool> credentialsExpired() const;
    [[nodiscard]] const std::optional<StsModel>& cached() const { return _current; }

    /// The PEM key that opens the answer; default: the deployment's client private key.
    void setPrivateKeyPem(const std::optional<QByteArray>& pem) { _keyOverride = pem; }
    void setTimings(int attemptMs, int retryDelayMs) {
        _attemptMs = attemptMs;
        _retryDelayMs = retryDelayMs;
    }

private:
    /// One attempt; it fails only on a time-out (any other failure leaves the cache as it was).
    QCoro::Task<Result<>> fetchOnce();
    QCoro::Task<Result<>> fetchWithRetry();
    QCoro::Task<Result<>> joinOrStartRefresh();
    void startRefresh(const std::shared_ptr<detail::StsRefreshFlight>& flight);
    void takeAnswer(const QByteArray& body, const QString& uri, const QString& headers);
    void checkUser();
    void sendPublicRecord(const QString& method, const QString& error) const;
    [[nodiscard]] std::optional<QByteArray> privateKey() const;

    std::unique_ptr<QNetworkAccessManager> _nam;
    std::optional<StsModel> _current;
    QString _credentialsUser;
    std::shared_ptr<detail::StsRefreshFlight> _flight;
    std::optional<QByteArray> _keyOverride;
    quint64 _generation = 0;  // bumped by clear(): late answers of an older user are dropped
    int _attemptMs = kAttemptMs;
    int _retryDelayMs = kRetryDelayMs;
};

}  // namespace vorlen
