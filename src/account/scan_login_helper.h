#pragma once

#include "account/qr_login_answers.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

class DioManager;

/// The two requests of app-QR sign-in, on the API host with the error notices off.
class ScanLoginHelper final {
public:
    ScanLoginHelper() = delete;

    /// GET "/v1/qr/generate"; none on failure (which also sends a remote error record).
    static QCoro::Task<std::optional<QRGenerate>> getScanCode(DioManager& client);
    /// GET "/v1/qr/status?unique_id=…": a user when the data holds "token" and "user".
    static QCoro::Task<QrPollResult> getQRLoginStatus(DioManager& client,
                                                      const std::optional<QString>& uniqueId);

    /// The remote error record of a failed code request.
    static void reportCodeFailure(DioManager& client, const QString& url, int code, const QString& message);
    [[nodiscard]] static QString apiUrl(const QString& path);
};

}  // namespace vorlen
