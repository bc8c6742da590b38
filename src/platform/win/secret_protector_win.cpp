/*
 * Encrypts and decrypts byte arrays through the Windows data protection calls, which hold the
 * keys, so the class itself keeps no state. Either direction reports failure as nullopt.
 */
#include "platform/secret_protector.h"

#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>

namespace vorlen {

namespace {

// DPAPI ties the blob to the current Windows user; no key file is needed.
class WinSecretProtector final : public SecretProtector {
public:
    std::optional<QByteArray> protect(const QByteArray& plain) override {
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.constData()))};
        DATA_BLOB out{};
        // With UI_FORBIDDEN the call fails instead of showing a prompt, and the failure reaches
        // the caller as nullopt.
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return std::nullopt;
        }
        // The QByteArray copies the bytes, so the buffer allocated by the system can be released
        // right after.
        QByteArray blob(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
        LocalFree(out.pbData);
        return blob;
    }

    std::optional<QByteArray> unprotect(const QByteArray& blob) override {
        DATA_BLOB in{static_cast<DWORD>(blob.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(blob.constData()))};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return std::nullopt;
        }
        QByteArray plain(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
        // LocalFree does not clear memory, so the plain text is wiped first, with a call the
        // optimizer may not drop.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }
};

}  // namespace

std::unique_ptr<SecretProtector> SecretProtector::create(const QString&) {
    return std::make_unique<WinSecretProtector>();
}

}  // namespace vorlen
