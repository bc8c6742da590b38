#pragma once

#include <QUrl>

namespace vorlen {

/// Address rules shared by the transfer clients.
class TransferAddress final {
public:
    TransferAddress() = delete;

    /// https anywhere, plain http only to this machine (the local service).
    [[nodiscard]] static bool isSecureOrLoopback(const QUrl& url);
    /// Same scheme, host and port (the default port of the scheme when none is given).
    [[nodiscard]] static bool sameOrigin(const QUrl& a, const QUrl& b);
};

}  // namespace vorlen
