#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The body of an SMS-code request: the phone number and a captcha parameter sealed for the
/// server with its RSA public key, so that only fresh requests for this number are honoured.
struct AesAuthCodeModel final {
    QString phone;

    [[nodiscard]] static AesAuthCodeModel from(const QString& phone);
    /// {"phone", "captcha_verify_param"}; none when the key is missing or unusable. An empty
    /// `publicKeyPem` means the configured server key.
    [[nodiscard]] std::optional<QJsonObject> toAesJson(const QByteArray& publicKeyPem = {}) const;
    /// The sealed text: {"phone","exp","nonce"} in that order, "exp" in server seconds.
    [[nodiscard]] QString plainCaptcha(qint64 expSeconds, const QString& nonce) const;
    /// Six characters of [a-z0-9] from a cryptographically secure generator.
    [[nodiscard]] static QString generateRandomString();
};

}  // namespace vorlen
