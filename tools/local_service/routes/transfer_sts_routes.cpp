// Temporary storage credentials: the answer's JSON is sealed with AES-256-GCM under a fresh key,
// and that key with RSA-OAEP (SHA-256) under the client's public key.
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>

#include "local_service/local_service.h"
#include "local_service/routes/transfer_state.h"

namespace vorlen::local {
namespace {

// Serves one GET route whose requests first use up any pending redirects and then reach issue(),
// which builds the credentials from TransferState, seals them and wraps the one-time key for the
// client. Switches in that shared state end the path early with null or malformed data, or spoil
// the sealed text after it is made. The client's public key is read on first need and then kept in
// the same state. The two crypto helpers report failure as an empty optional, which issue() turns
// into a 500.
std::optional<QByteArray> rsaOaepEncrypt(const QByteArray& pem, const QByteArray& plain) {
    // The memory BIO reads the PEM bytes in place, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    // This reader takes the "BEGIN PUBLIC KEY" form. An empty or unparsable PEM gives a null key
    // and so an empty result.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    size_t outLen = 0;
    // The last call has no output buffer and only asks for the size. For a 2048-bit key that is
    // 256 bytes, of which OAEP with SHA-256 leaves 190 for the text, so a 32-byte AES key fits.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen,
                         reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) <= 0) {
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(outLen), '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) <= 0) {
        return std::nullopt;
    }
    // The size query gives an upper bound. The second call sets outLen to the bytes really
    // written.
    out.resize(static_cast<qsizetype>(outLen));
    return out;
}

// Returns the ciphertext with the 16-byte tag behind it, so 100 bytes of text become 116. The
// nonce is not part of the result and has to travel separately.
std::optional<QByteArray> gcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The cipher is chosen first, then the nonce length, and only then are key and nonce loaded,
    // because the length must be known before the nonce is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1) {
        return std::nullopt;
    }
    total = len;
    // GCM has no padding, so the final call adds no bytes, but the tag can be fetched only after
    // it.
    if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + total + len) != 1) {
        return std::nullopt;
    }
    out.resize(total + len + 16);
    return out;
}

QByteArray randomBytes(int n) {
    QByteArray b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n);
    return b;
}

// Gives an empty array when the variable is unset or the file does not open. Wrapping the key then
// fails, and the request ends in the 500 answer.
QByteArray configuredPublicKey() {
    const QByteArray file = qgetenv("VORLEN_CLIENT_PUBLIC_KEY_FILE");
    if (file.isEmpty()) {
        return {};
    }
    QFile f(QString::fromLocal8Bit(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Reply issue(LocalService& s) {
    TransferState& st = s.state<TransferState>();
    // Once a key is held the file is not read again, while an empty result is tried again on the
    // next request.
    if (st.clientPublicKeyPem.isEmpty()) {
        st.clientPublicKeyPem = configuredPublicKey();
    }
    // Both of these modes return before any sealing, so they work without a client key and leave
    // stsIssued as it was.
    if (st.stsMode == TransferState::StsMode::nullData) {
        return Reply::ok(QJsonValue(QJsonValue::Null));
    }
    if (st.stsMode == TransferState::StsMode::malformedData) {
        return Reply::ok(QJsonObject{{"ciphertext", 12}});
    }
    // The expiry counts from the moment of this request, in UTC.
    const QJsonObject creds{
        {"bucket", st.bucket},
        {"region", st.region},
        {"access_key", st.accessKey},
        {"access_secret", st.accessSecret},
        {"sts_token", st.stsToken},
        {"expiration", QDateTime::currentDateTimeUtc().addSecs(st.expiresInSeconds).toString(Qt::ISODate)},
        {"cdn", s.baseUrl() + QStringLiteral("/cdn")},
        {"sign_key", st.signKey},
    };
    // Key and nonce are made anew for each answer, so no nonce repeats under one key.
    const QByteArray aesKey = randomBytes(32);
    const QByteArray nonce = randomBytes(12);
    auto sealed = gcmSeal(aesKey, nonce, QJsonDocument(creds).toJson(QJsonDocument::Compact));
    auto wrapped = rsaOaepEncrypt(st.clientPublicKeyPem, aesKey);
    if (!sealed || !wrapped) {
        return Reply::envelope(500, QJsonValue(), QStringLiteral("no client key"), 500);
    }
    // The change comes after sealing and leaves the wrapped key intact, so a client gets through
    // Base64 and RSA before it fails. Index 0 exists even for empty text, because the tag is
    // there.
    if (st.stsMode == TransferState::StsMode::undecryptable) {
        (*sealed)[0] = static_cast<char>((*sealed)[0] ^ 0x5a);  // the tag check fails
    }
    ++st.stsIssued;
    return Reply::ok(QJsonObject{{"ciphertext", QString::fromLatin1(sealed->toBase64())},
                                 {"nonce", QString::fromLatin1(nonce.toBase64())},
                                 {"aes", QString::fromLatin1(wrapped->toBase64())}});
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/file/get-sts-token", [&s](const Request& r) {
        TransferState& st = s.state<TransferState>();
        // A countdown: with stsRedirects at 2, two requests get a 302 and the third gets
        // credentials. Redirected requests do not count in stsIssued.
        if (st.stsRedirects > 0) {
            --st.stsRedirects;
            Reply moved = Reply::raw(302, QByteArray());
            moved.headers.append({"Location", (st.stsRedirectOrigin + r.path).toUtf8()});
            return moved;
        }
        return issue(s);
    });
});

}  // namespace
}  // namespace vorlen::local
