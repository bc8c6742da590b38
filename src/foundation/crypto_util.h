#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

/// An AES-GCM encrypted text: standard Base64 of ciphertext followed by the 16-byte tag, and
/// standard Base64 of the 12-byte nonce.
struct AesGcmText {
    QString cipherText;
    QString nonce;
};

/// What a safety-box note's save encrypts. Texts are the JSON texts of the note's fields.
struct NoteSecretInput {
    /// The content (Delta operations) as JSON text; empty when the note has no content.
    QString contentJson;
    /// The attachment maps as JSON text; empty (or "[]") when the note has none.
    QString attachmentsJson;
    /// The note's earlier encrypted content and nonce, re-encrypted under the new nonce when the
    /// note has no plain content at hand.
    std::optional<QString> previousSecretContent;
    std::optional<QString> previousNonce;
};

/// The encrypted fields of one save: content and attachments share that save's fresh nonce.
struct NoteSecretFields {
    std::optional<QString> secretContent;
    std::optional<QString> secretAttachment;
    QString nonce;
};

/// AES-GCM text encryption (16, 24 or 32-byte keys, 12-byte nonce, 128-bit tag, no associated
/// data) and RSA-OAEP (SHA-256) decryption of the keys the server sends. Failures are absent
/// results and one log line that never holds a key or a plain text.
class CryptoUtil final {
public:
    CryptoUtil() = delete;

    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;

    /// `size` bytes from the cryptographically secure source; empty on failure.
    [[nodiscard]] static QByteArray randomBytes(int size);

    /// Encrypts on the calling thread. Without `nonce` a fresh random one is drawn; a given nonce
    /// must never be reused with the same key for another text.
    [[nodiscard]] static std::optional<AesGcmText> aesGcmEncryptSync(
        const QString& plain, const QByteArray& key, const std::optional<QString>& nonce = {});
    /// The same on a worker thread; the arguments are copied before the call returns.
    [[nodiscard]] static QCoro::Task<std::optional<AesGcmText>> aesGcmEncrypt(
        const QString& plain, const QByteArray& key, const std::optional<QString>& nonce = {});
    /// The plain text, or absent for an empty ciphertext, a wrong key or nonce, altered data or
    /// bad Base64.
    [[nodiscard]] static std::optional<QString> aesDecrypt(const QString& cipherText, const QByteArray& key,
                                                           const QString& nonce);

    /// Encrypts one save of a safety-box note under one fresh nonce (never the previous one).
    /// Absent when encryption fails or earlier content cannot be carried over.
    [[nodiscard]] static std::optional<NoteSecretFields> encryptNoteSync(const NoteSecretInput& note,
                                                                         const QByteArray& key);
    /// The same on a worker thread; the arguments are copied before the call returns.
    [[nodiscard]] static QCoro::Task<std::optional<NoteSecretFields>> encryptNote(const NoteSecretInput& note,
                                                                                  const QByteArray& key);

    /// Decrypts Base64 RSA-OAEP-SHA-256 data with the configured client private key.
    [[nodiscard]] static std::optional<QByteArray> rsaDecrypt(const QString& base64);
    /// The same with the given PEM private key (PKCS#1 or PKCS#8).
    [[nodiscard]] static std::optional<QByteArray> rsaDecrypt(const QString& base64,
                                                              const QByteArray& privateKeyPem);

    /// The client private key: the file named by VORLEN_CLIENT_PRIVATE_KEY_FILE, else
    /// "client_private_key.pem" beside the program; absent when neither can be read.
    [[nodiscard]] static std::optional<QByteArray> configuredPrivateKey();
    /// Reads a key file of the deployment: the file named by `envVar`, else `fileName` beside
    /// the program.
    [[nodiscard]] static std::optional<QByteArray> readKeyConfig(const char* envVar, const QString& fileName);
};

}  // namespace vorlen
