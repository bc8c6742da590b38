#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

/// Protects small secrets (the sign-in token) for the current OS user before they are stored:
/// the OS data protection on Windows, AES-256-GCM with a per-user key file of mode 0600 here.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;

    /// The protected form of `plain`, or absent when protection is not available.
    [[nodiscard]] virtual std::optional<QByteArray> protect(const QByteArray& plain) = 0;
    /// The plain bytes again, or absent for a damaged blob or one protected for someone else.
    [[nodiscard]] virtual std::optional<QByteArray> unprotect(const QByteArray& blob) = 0;
    /// Replaces a key that cannot be used (a key file of the wrong size or mode) with a fresh one;
    /// every value protected under the old key is lost. True when a usable key is in place.
    [[nodiscard]] virtual bool renewKey() { return false; }

    /// The platform's protector. `keyFilePath` names the key file on platforms that keep one
    /// (created with a fresh random key on first use); others ignore it.
    [[nodiscard]] static std::unique_ptr<SecretProtector> create(const QString& keyFilePath);
};

}  // namespace vorlen
