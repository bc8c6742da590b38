#pragma once

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace vorlen::exporting {

/// What a plain GET gave: the status (0 without an answer) and, for a 200, the body.
struct PlainGetResult {
    int status = 0;
    std::optional<QByteArray> body;
};

/// Largest body a plain GET takes; a longer one ends the download.
inline constexpr qint64 kMaxPlainGetBytes = 40LL * 1024 * 1024;

/// A GET without the API's headers, for pictures and generated documents: http(s) only, no
/// redirect to a less safe scheme, a body only with status 200 and at most kMaxPlainGetBytes.
[[nodiscard]] QCoro::Task<PlainGetResult> plainGet(QNetworkAccessManager* network, QUrl url);

}  // namespace vorlen::exporting
