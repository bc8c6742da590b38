#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen::platform {

/// Checks a downloaded installer against its publisher. Here the check is a detached signature
/// (the raw signature bytes in `signaturePath`) over the whole file, verified with the publisher's
/// public key (PEM: Ed25519, or RSA/EC over SHA-256). An empty answer means valid; otherwise why not.
[[nodiscard]] std::optional<QString> verifyInstallerSignature(const QString& filePath,
                                                              const QString& signaturePath,
                                                              const QByteArray& publisherKeyPem);

/// The largest installer the check reads.
inline constexpr qint64 kMaxInstallerBytes = 1024LL * 1024 * 1024;

}  // namespace vorlen::platform
