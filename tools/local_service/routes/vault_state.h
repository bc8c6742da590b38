#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vorlen::local {

/// The safety box as the server keeps it: per user a salted hash of the password and the 32-byte
/// vault key, the SMS codes it checked for a reset, and test switches.
struct VaultState {
    struct Password {
        QByteArray salt;
        QByteArray hash;  // SHA-256 of salt + password
    };
    QHash<QString, Password> passwords;  // by user
    QHash<QString, QByteArray> keys;     // by user; made on first use
    /// The sealed key each user is answered, made once, as the server keeps it (RSA-OAEP
    /// sealing is randomised: a fresh text each time would read as a changed key).
    QHash<QString, QString> sealedKeys;
    /// User + code pairs that "/v1/vault/sms/check-code" accepted; an upsert of that user with one
    /// resets the password once.
    QSet<QString> checkedCodes;
    /// Answer "/v1/user/vault-secret" with a text that no private key opens.
    bool undecryptableSecret = false;
    /// Answer every vault-secret request with a fresh key (a key change of the account).
    bool rotateKeys = false;

    [[nodiscard]] static QByteArray hashOf(const QByteArray& salt, const QString& password);
    [[nodiscard]] bool hasPassword(const QString& user) const { return passwords.contains(user); }
    [[nodiscard]] bool passwordMatches(const QString& user, const QString& password) const;
    void setPassword(const QString& user, const QString& password);
    /// The user's key, made on first use.
    QByteArray keyOf(const QString& user);
};

/// AES-256-GCM as the client seals box notes: Base64 of ciphertext + tag and of the 12-byte nonce.
[[nodiscard]] std::optional<QString> vaultSeal(const QByteArray& key, const QByteArray& nonce,
                                               const QByteArray& plain);
[[nodiscard]] std::optional<QByteArray> vaultOpen(const QByteArray& key, const QString& nonceBase64,
                                                  const QString& sealedBase64);

}  // namespace vorlen::local
