/*
 * Encrypts and decrypts small blobs with AES-256-GCM under a random key kept in a file that only
 * its owner may access. Both directions first go through ensureKey, which creates the file when it
 * is absent, reads it under strict checks and caches the bytes in the object. A file that exists
 * but is refused is not replaced on that path; only renewKey removes it, and blobs made with the
 * old key then no longer decrypt.
 */
#include "platform/secret_protector.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorlen {

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr char kVersion = 1;

// write may take only part of the buffer, so the loop advances by what was accepted: 20 of 32
// bytes written leaves 12 for the next round. An interrupted call is repeated; an error or a zero
// count gives up.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Publishes a fresh key atomically: written to a private temporary file, then hard-linked
// to the final name, so a concurrent reader never sees a half-written key and two windows
// starting together agree on one key.
void createKeyFile(const QByteArray& path) {
    unsigned char key[kKeySize];
    if (RAND_bytes(key, kKeySize) != 1) {
        return;
    }
    // The suffix is added to the full path, so the temporary file lies in the same folder as the
    // key. A hard link cannot cross file systems.
    QByteArray tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
    // The data is synced before the link is made, so the final name is not given to a key whose
    // bytes have not been flushed.
    const bool written = writeAll(fd, key, kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    if (written) {
        (void)::link(tmp.constData(), path.constData());  // EEXIST: another window won, use its key
    }
    ::unlink(tmp.constData());
    OPENSSL_cleanse(key, kKeySize);
}

// Gives the key only if the file passes every check; a missing file and a refused one look the
// same to the caller. O_NOFOLLOW makes the open fail when the last path component is a symbolic
// link.
std::optional<QByteArray> readKey(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    QByteArray key(kKeySize, '\0');
    // The file must belong to this user, have no group or other permission bits (0640 & 077 leaves
    // 040 and is refused) and hold exactly 32 bytes.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
                    st.st_size == kKeySize && ::read(fd, key.data(), kKeySize) == kKeySize;
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return key;
}

class LinuxSecretProtector final : public SecretProtector {
public:
    explicit LinuxSecretProtector(QString keyFilePath) : _keyFilePath(std::move(keyFilePath)) {}
    ~LinuxSecretProtector() override { OPENSSL_cleanse(_key.data(), static_cast<size_t>(_key.size())); }

    std::optional<QByteArray> protect(const QByteArray& plain) override {
        if (!ensureKey()) {
            return std::nullopt;
        }
        // Layout is version, nonce, ciphertext, tag. GCM does not pad, so 5 plain bytes give 1 +
        // 12 + 5 + 16 = 34.
        QByteArray blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
        auto* out = reinterpret_cast<unsigned char*>(blob.data());
        out[0] = kVersion;
        // Each call draws a new nonce, since repeating one under the same key breaks GCM. It is
        // not secret and travels in the blob.
        if (RAND_bytes(out + 1, kNonceSize) != 1) {
            return std::nullopt;
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        int total = 0;
        bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, keyBytes(), out + 1) == 1 &&
                  EVP_EncryptUpdate(ctx, out + 1 + kNonceSize, &len,
                                    reinterpret_cast<const unsigned char*>(plain.constData()),
                                    static_cast<int>(plain.size())) == 1;
        total = len;
        ok = ok && EVP_EncryptFinal_ex(ctx, out + 1 + kNonceSize + total, &len) == 1;
        // The tag exists only after the final step, so it is fetched last and placed right behind
        // the ciphertext.
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                       out + 1 + kNonceSize + plain.size()) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            return std::nullopt;
        }
        return blob;
    }

    std::optional<QByteArray> unprotect(const QByteArray& blob) override {
        // The shortest valid blob is 29 bytes, the encryption of an empty text. Checking this
        // first keeps cipherSize below from going negative.
        if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kVersion || !ensureKey()) {
            return std::nullopt;
        }
        const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
        const int cipherSize = static_cast<int>(blob.size()) - 1 - kNonceSize - kTagSize;
        QByteArray plain(cipherSize, '\0');
        auto* out = reinterpret_cast<unsigned char*>(plain.data());
        QByteArray tag = blob.right(kTagSize);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        // The final call compares the tag, so a changed blob or a different key fails there. The
        // bytes already decrypted into plain are then dropped, not returned.
        bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, keyBytes(), in + 1) == 1 &&
                  EVP_DecryptUpdate(ctx, out, &len, in + 1 + kNonceSize, cipherSize) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out + len, &len) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            return std::nullopt;
        }
        return plain;
    }

    // Replaces the key file only when the present one cannot be used. Callers must expect blobs
    // protected with the replaced key to be lost.
    bool renewKey() override {
        if (ensureKey()) {
            return true;  // usable again (another window may have replaced it)
        }
        const QByteArray path = QFile::encodeName(_keyFilePath);
        // ENOENT is fine: the file is to go away in either case.
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            return false;
        }
        createKeyFile(path);
        return ensureKey();
    }

private:
    // Once loaded, the key stays cached for the life of the object, and later changes to the file
    // are not noticed.
    bool ensureKey() {
        if (_key.size() == kKeySize) {
            return true;
        }
        const QByteArray path = QFile::encodeName(_keyFilePath);
        if (!QFileInfo::exists(_keyFilePath)) {
            createKeyFile(path);
        }
        // Reads back from the file even after creating it, because another process may have linked
        // its own key first and that one counts.
        if (auto key = readKey(path)) {
            _key = *key;
            return true;
        }
        return false;
    }
    [[nodiscard]] const unsigned char* keyBytes() const {
        return reinterpret_cast<const unsigned char*>(_key.constData());
    }

    QString _keyFilePath;
    QByteArray _key;
};

}  // namespace

std::unique_ptr<SecretProtector> SecretProtector::create(const QString& keyFilePath) {
    return std::make_unique<LinuxSecretProtector>(keyFilePath);
}

}  // namespace vorlen
