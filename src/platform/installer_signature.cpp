/*
 * Checks a detached signature over a whole file against a PEM public key, using OpenSSL. The small
 * inputs come first: key, then signature, then the installer, and the first failure returns its
 * reason as text. Success is the empty optional, so callers must not take a missing value for an
 * error.
 */
#include "platform/installer_signature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace vorlen::platform {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

constexpr qint64 kMaxSignatureBytes = 16 * 1024;

// The size is compared before anything is read, so an oversized file costs no memory. Too large
// and unreadable give the same absent answer; a file of exactly `limit` bytes passes.
std::optional<QByteArray> readBounded(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace

std::optional<QString> verifyInstallerSignature(const QString& filePath, const QString& signaturePath,
                                                const QByteArray& publisherKeyPem) {
    if (publisherKeyPem.isEmpty()) {
        return QStringLiteral("no publisher key is configured");
    }
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publisherKeyPem.constData(), int(publisherKeyPem.size())));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                                : nullptr);
    if (!key) {
        // OpenSSL keeps errors in a queue per thread; entries left behind could be taken for the
        // failure of a later, unrelated call.
        ERR_clear_error();
        return QStringLiteral("the publisher key cannot be read");
    }
    const std::optional<QByteArray> signature = readBounded(signaturePath, kMaxSignatureBytes);
    if (!signature || signature->isEmpty()) {
        return QStringLiteral("no signature");
    }
    const std::optional<QByteArray> data = readBounded(filePath, kMaxInstallerBytes);
    if (!data) {
        return QStringLiteral("the installer cannot be read");
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself; the other key kinds sign its SHA-256.
    const int type = EVP_PKEY_get_base_id(key.get());
    const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    // Only a result of 1 is a match, since 0 and negative values both mean failure. The one-shot
    // call takes the whole message at once, which Ed25519 needs.
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                         size_t(signature->size()), reinterpret_cast<const unsigned char*>(data->constData()),
                         size_t(data->size())) == 1;
    ERR_clear_error();
    if (!ok) {
        return QStringLiteral("the signature does not match the publisher key");
    }
    return std::nullopt;
}

}  // namespace vorlen::platform
