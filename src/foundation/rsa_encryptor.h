#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen {

/// Encrypts small values for the server with its RSA public key (OAEP, SHA-256 and MGF1-SHA-256,
/// empty label).
class RSAEncryptor final {
public:
    RSAEncryptor() = delete;

    /// Base64 of the UTF-8 text encrypted with the configured server public key.
    [[nodiscard]] static std::optional<QString> encrypt(const QString& text);
    /// The same with the given PEM public key (SubjectPublicKeyInfo).
    [[nodiscard]] static std::optional<QString> encrypt(const QString& text, const QByteArray& publicKeyPem);

    /// The server public key: the file named by VORLEN_SERVER_PUBLIC_KEY_FILE, else
    /// "server_public_key.pem" beside the program; absent when neither can be read.
    [[nodiscard]] static std::optional<QByteArray> configuredPublicKey();
};

}  // namespace vorlen
