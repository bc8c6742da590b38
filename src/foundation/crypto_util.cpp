/*
 * Encrypts and decrypts note texts with AES-GCM and decrypts RSA-OAEP data, using OpenSSL. The
 * public functions convert between text and bytes, leave the cipher work to gcmSeal() and
 * gcmOpen(), and turn a failed step into an absent result instead of an exception. The two
 * coroutines only run their synchronous twins on a worker thread. OpenSSL objects are held by
 * unique_ptr, so each early return frees them. Apart from OpenSSL's own error queue no state is
 * kept between calls, and the private key is read from its file when it is needed.
 */
#include "foundation/crypto_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <qcoro/qcorofuture.h>

#include <memory>

#include "foundation/local_log.h"

namespace vorlen {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key length alone selects the AES variant. Any other length gives null, which the callers
// treat as a failure.
const EVP_CIPHER* gcmFor(const QByteArray& key) {
    switch (key.size()) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

// Returns a view, not a copy: the pointer holds only while `data` is alive and unchanged.
const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Ciphertext followed by the tag.
std::optional<QByteArray> gcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
    const EVP_CIPHER* cipher = gcmFor(key);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || !ctx || nonce.size() != CryptoUtil::kNonceSize) {
        return std::nullopt;
    }
    // GCM adds no padding, so the ciphertext is as long as the plain bytes and the tag follows
    // directly: 5 bytes of text give 5 + 16 = 21 bytes.
    QByteArray out(plain.size() + CryptoUtil::kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int tail = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The tag exists only after the final call. The first step that fails skips
    // the rest.
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CryptoUtil::kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), o, &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), o + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, CryptoUtil::kTagSize, o + plain.size()) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> gcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed) {
    const EVP_CIPHER* cipher = gcmFor(key);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Data shorter than the tag is refused here, as the size computed below would otherwise be
    // negative.
    if (!cipher || !ctx || nonce.size() != CryptoUtil::kNonceSize || sealed.size() < CryptoUtil::kTagSize) {
        return std::nullopt;
    }
    // This undoes the layout of gcmSeal(): 21 sealed bytes split into 5 bytes of ciphertext and 16
    // of tag.
    const qsizetype cipherSize = sealed.size() - CryptoUtil::kTagSize;
    QByteArray tag = sealed.right(CryptoUtil::kTagSize);
    QByteArray plain(cipherSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0;
    int tail = 0;
    // The tag must be set before the final call, which is the step that compares it. Until that
    // call succeeds the decrypted bytes are unverified, so `plain` is returned only afterwards.
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CryptoUtil::kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), o, &len, bytes(sealed), static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, CryptoUtil::kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), o + len, &tail) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

// Stricter than the decoder alone: empty text and a length that is not a multiple of four are
// refused too, so missing padding fails. Characters outside Latin-1 become "?" in the conversion,
// which is not in the Base64 alphabet and stops the decoding.
std::optional<QByteArray> strictBase64(const QString& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    return *decoded;
}

QString openSslError() {
    // Takes the oldest queued error, usually the one nearest to the cause, then empties this
    // thread's queue so that leftovers do not show up in a later message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return QStringLiteral("unknown error");
    }
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

int noPassphrase(char*, int, int, void*) {
    return 0;  // never prompt on a terminal for an encrypted key
}

bool isEmptyList(const QString& json) {
    return json.trimmed().isEmpty() || json.trimmed() == QStringLiteral("[]");
}

}  // namespace

QByteArray CryptoUtil::randomBytes(int size) {
    QByteArray out(size, '\0');
    // Failure is an empty array, so callers must compare the size with what they asked for before
    // using the bytes.
    if (size <= 0 || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), size) != 1) {
        return {};
    }
    return out;
}

std::optional<AesGcmText> CryptoUtil::aesGcmEncryptSync(const QString& plain, const QByteArray& key,
                                                        const std::optional<QString>& nonce) {
    QByteArray nonceBytes;
    if (nonce) {
        // Bad Base64 becomes an empty array, so the one size check below covers undecodable text,
        // a wrong length and a failed random source. A valid nonce is 16 characters of Base64 for
        // 12 bytes.
        nonceBytes = strictBase64(*nonce).value_or(QByteArray());
    } else {
        nonceBytes = randomBytes(kNonceSize);
    }
    if (nonceBytes.size() != kNonceSize) {
        LogUtils::e(QStringLiteral("CryptoUtil.aesGcmEncrypt failed: the nonce is not 12 bytes of Base64"));
        return std::nullopt;
    }
    const std::optional<QByteArray> sealed = gcmSeal(key, nonceBytes, plain.toUtf8());
    if (!sealed) {
        LogUtils::e(QStringLiteral("CryptoUtil.aesGcmEncrypt failed: key of %1 bytes").arg(key.size()));
        return std::nullopt;
    }
    // The nonce goes back with the ciphertext because aesDecrypt() needs both; it is not part of
    // the sealed bytes.
    return AesGcmText{QString::fromLatin1(sealed->toBase64()), QString::fromLatin1(nonceBytes.toBase64())};
}

QCoro::Task<std::optional<AesGcmText>> CryptoUtil::aesGcmEncrypt(const QString& plain, const QByteArray& key,
                                                                 const std::optional<QString>& nonce) {
    // The worker gets its own copies before the first suspension, while the caller's arguments
    // are still alive (GCC 12 mishandles by-value coroutine parameters of Qt's shared types).
    QFuture<std::optional<AesGcmText>> work =
        QtConcurrent::run([plain, key, nonce]() { return CryptoUtil::aesGcmEncryptSync(plain, key, nonce); });
    // The caller's thread is not blocked here; the coroutine is suspended until the worker has
    // finished.
    std::optional<AesGcmText> result = co_await work;
    co_return result;
}

std::optional<QString> CryptoUtil::aesDecrypt(const QString& cipherText, const QByteArray& key,
                                              const QString& nonce) {
    // An empty ciphertext is answered before the checks below, so it writes no log line.
    if (cipherText.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> sealed = strictBase64(cipherText);
    const std::optional<QByteArray> nonceBytes = strictBase64(nonce);
    QString reason;
    std::optional<QByteArray> plain;
    // The causes are tested in order and the first that applies is logged. A nonce that decodes to
    // other than 12 bytes passes this test and is refused by gcmOpen(), under the authentication
    // message.
    if (!sealed || !nonceBytes) {
        reason = QStringLiteral("bad Base64");
    } else if (!gcmFor(key)) {
        reason = QStringLiteral("key of %1 bytes").arg(key.size());
    } else if (!(plain = gcmOpen(key, *nonceBytes, *sealed))) {
        reason = QStringLiteral("authentication failed (wrong key or nonce, or altered data)");
    }
    // `plain` is assigned only in the last condition above, so this test covers all three causes.
    // An empty but authentic text is a present value and counts as success.
    if (!plain) {
        LogUtils::e(QStringLiteral("CryptoUtil.aesDecrypt failed: %1; ciphertext of %2 characters")
                        .arg(reason)
                        .arg(cipherText.size()));
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

std::optional<NoteSecretFields> CryptoUtil::encryptNoteSync(const NoteSecretInput& note,
                                                            const QByteArray& key) {
    // One fresh nonce per save, shared by the note's fields: reusing a GCM nonce with one key
    // for changed text would expose both texts.
    NoteSecretFields fields;
    const QByteArray nonce = randomBytes(kNonceSize);
    if (nonce.size() != kNonceSize) {
        return std::nullopt;
    }
    fields.nonce = QString::fromLatin1(nonce.toBase64());
    QString content = note.contentJson;
    // Runs only when no plain content was given. The old ciphertext cannot be copied as it is,
    // because it opens only with the old nonce while the result carries only the new one.
    if (content.isEmpty() && note.previousSecretContent && !note.previousSecretContent->isEmpty()) {
        const auto carried =
            aesDecrypt(*note.previousSecretContent, key, note.previousNonce.value_or(QString()));
        // The whole save is given up here, so a note whose content could not be read is not
        // returned as one without content.
        if (!carried) {
            return std::nullopt;
        }
        content = *carried;
    }
    if (!content.isEmpty()) {
        const auto sealed = aesGcmEncryptSync(content, key, fields.nonce);
        if (!sealed) {
            return std::nullopt;
        }
        fields.secretContent = sealed->cipherText;
    }
    // Without attachments `secretAttachment` stays unset instead of holding an encrypted empty
    // list.
    if (!isEmptyList(note.attachmentsJson)) {
        const auto sealed = aesGcmEncryptSync(note.attachmentsJson, key, fields.nonce);
        if (!sealed) {
            return std::nullopt;
        }
        fields.secretAttachment = sealed->cipherText;
    }
    return fields;
}

QCoro::Task<std::optional<NoteSecretFields>> CryptoUtil::encryptNote(const NoteSecretInput& note,
                                                                     const QByteArray& key) {
    QFuture<std::optional<NoteSecretFields>> work =
        QtConcurrent::run([note, key]() { return CryptoUtil::encryptNoteSync(note, key); });
    std::optional<NoteSecretFields> result = co_await work;
    co_return result;
}

std::optional<QByteArray> CryptoUtil::rsaDecrypt(const QString& base64) {
    // The key file is read again on each call, so a replaced file takes effect without a restart.
    const std::optional<QByteArray> pem = configuredPrivateKey();
    if (!pem) {
        LogUtils::e(QStringLiteral("CryptoUtil.rsaDecrypt failed: no client private key configured"));
        return std::nullopt;
    }
    return rsaDecrypt(base64, *pem);
}

std::optional<QByteArray> CryptoUtil::rsaDecrypt(const QString& base64, const QByteArray& privateKeyPem) {
    const std::optional<QByteArray> data = strictBase64(base64);
    if (!data) {
        LogUtils::e(QStringLiteral("CryptoUtil.rsaDecrypt failed: bad Base64"));
        return std::nullopt;
    }
    // The BIO reads straight from the caller's buffer without copying it, so `privateKeyPem` must
    // stay alive while it is used. Each handle below is null when the one before it is, which lets
    // the single `ctx` test stand for all of them.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        pkey ? EVP_PKEY_CTX_new(pkey.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    size_t size = 0;
    // The padding, the OAEP digest and the MGF1 digest must all match the encrypting side. Both
    // digests are set explicitly because OpenSSL's default for OAEP is SHA-1. The last call has no
    // output buffer and only asks for the largest possible size.
    bool ok =
        ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, bytes(*data), static_cast<size_t>(data->size())) == 1;
    QByteArray out(static_cast<qsizetype>(size), '\0');
    ok = ok && EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(*data),
                                static_cast<size_t>(data->size())) == 1;
    if (!ok) {
        // Without a key the message is a fixed text and the error queue is not read, hence the
        // separate clearing below.
        LogUtils::e(QStringLiteral("CryptoUtil.rsaDecrypt failed: ") +
                    (pkey ? openSslError() : QStringLiteral("unreadable private key")));
        ERR_clear_error();
        return std::nullopt;
    }
    // The first size was an upper bound and the second call stored the real one. With a 2048-bit
    // key the buffer starts at 256 bytes, and a 32-byte secret shrinks it to 32.
    out.resize(static_cast<qsizetype>(size));
    return out;
}

std::optional<QByteArray> CryptoUtil::readKeyConfig(const char* envVar, const QString& fileName) {
    QString path = qEnvironmentVariable(envVar);
    // The program's folder is used only when the variable is unset or empty; a named file that
    // cannot be opened does not fall back to it. Qt knows that folder only once an application
    // object exists.
    if (path.isEmpty() && QCoreApplication::instance() != nullptr) {
        path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QByteArray> CryptoUtil::configuredPrivateKey() {
    return readKeyConfig("VORLEN_CLIENT_PRIVATE_KEY_FILE", QStringLiteral("client_private_key.pem"));
}

}  // namespace vorlen
