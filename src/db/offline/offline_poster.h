#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::db {

/// The answer to one note post: the envelope code (the body's code, else the HTTP status,
/// else -100), the body text, and whether the request failed before any answer.
struct OfflinePostAnswer {
    int code = -100;
    std::optional<int> httpStatus;
    QByteArray body;
    bool transportError = false;

    /// Transport errors and 5xx answers are not a verdict on the note: it keeps waiting.
    [[nodiscard]] bool isRetryable() const {
        return transportError || (httpStatus && *httpStatus >= 500) || code >= 500 || code == -100;
    }
};

/// How the offline re-send reaches the server: one JSON POST to an API path.
class OfflinePoster {
public:
    virtual ~OfflinePoster() = default;
    virtual QCoro::Task<OfflinePostAnswer> post(QString path, QByteArray jsonBody) = 0;
};

/// The shared HTTP client of the window as the poster.
class DioOfflinePoster final : public OfflinePoster {
public:
    QCoro::Task<OfflinePostAnswer> post(QString path, QByteArray jsonBody) override;
};

}  // namespace vorlen::db
