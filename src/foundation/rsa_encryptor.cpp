/*
 * Turns short text into Base64 RSA ciphertext through OpenSSL's EVP interface. The one-argument
 * call fetches the PEM key with configuredPublicKey and passes it to the two-argument call, which
 * parses the key, sets the padding and encrypts. A parsed key lasts for one call only, and
 * failures come back as nullopt with a log line.
 */
#include "foundation/rsa_encryptor.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "foundation/crypto_util.h"
#include "foundation/local_log.h"

namespace vorlen {

std::optional<QString> RSAEncryptor::encrypt(const QString& text) {
    const std::optional<QByteArray> pem = configuredPublicKey();
    if (!pem) {
        LogUtils::e(QStringLiteral("RSAEncryptor.encrypt failed: no server public key configured"));
        return std::nullopt;
    }
    return encrypt(text, *pem);
}

std::optional<QString> RSAEncryptor::encrypt(const QString& text, const QByteArray& publicKeyPem) {
    const QByteArray plain = text.toUtf8();
    // Each handle is made only if the one before it exists, so a failure at any link leaves ctx
    // null and the single test below catches it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        pkey ? EVP_PKEY_CTX_new(pkey.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
    size_t size = 0;
    // With a null output, EVP_PKEY_encrypt only reports the buffer size it needs. OAEP with
    // SHA-256 takes 66 bytes of the block: a 2048-bit key has 256, leaving 190 for the UTF-8 text,
    // and a longer text ends in the failure branch.
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1 &&
              EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, static_cast<size_t>(plain.size())) == 1;
    QByteArray out(static_cast<qsizetype>(size), '\0');
    ok = ok && EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                                static_cast<size_t>(plain.size())) == 1;
    if (!ok) {
        // The text may be a secret: the line names only its size.
        LogUtils::e(
            QStringLiteral("RSAEncryptor.encrypt failed for %1 bytes (%2)")
                .arg(plain.size())
                .arg(pkey ? QStringLiteral("encryption error") : QStringLiteral("unreadable public key")));
        // OpenSSL keeps its errors in a queue per thread; left there, they could be mistaken for
        // the failure of a later call.
        ERR_clear_error();
        return std::nullopt;
    }
    // The second call stores the length actually written in size, which may be below the estimate.
    out.resize(static_cast<qsizetype>(size));
    return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> RSAEncryptor::configuredPublicKey() {
    return CryptoUtil::readKeyConfig("VORLEN_SERVER_PUBLIC_KEY_FILE",
                                     QStringLiteral("server_public_key.pem"));
}

}  // namespace vorlen
