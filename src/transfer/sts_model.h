#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The encrypted "data" of the credentials answer: AES-GCM ciphertext (tag at its end), its
/// nonce, and the AES key encrypted with RSA-OAEP for this client; all Base64.
struct EncryptedStsModel final {
    QString ciphertext;
    QString nonce;
    QString aes;

    /// Absent when a member is missing or not a string.
    [[nodiscard]] static std::optional<EncryptedStsModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const EncryptedStsModel&) const = default;
};

/// Opened temporary storage credentials.
struct StsModel final {
    QString bucket;
    QString region;
    QString accessKey;
    QString accessSecret;
    QString stsToken;
    QString expiration;  // ISO 8601
    QString cdn;
    QString signKey;

    /// Absent when any of the eight members is missing or not a string.
    [[nodiscard]] static std::optional<StsModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    /// The parsed expiry in ms since the epoch; absent when "expiration" does not parse.
    [[nodiscard]] std::optional<qint64> expiresAtMs() const;
    /// Expired two minutes early; unreadable expiry counts as expired.
    [[nodiscard]] bool isExpired() const;
    /// Past the expiry itself, without the margin (the storage client's own rule).
    [[nodiscard]] bool isPastExpiration() const;

    /// Equality leaves out cdn and sign_key.
    bool operator==(const StsModel& o) const {
        return bucket == o.bucket && region == o.region && accessKey == o.accessKey &&
               accessSecret == o.accessSecret && stsToken == o.stsToken && expiration == o.expiration;
    }
};

[[nodiscard]] size_t qHash(const StsModel& m, size_t seed = 0);
[[nodiscard]] size_t qHash(const EncryptedStsModel& m, size_t seed = 0);

}  // namespace vorlen
