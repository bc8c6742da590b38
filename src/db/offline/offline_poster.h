#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace vorlen::db {

/// The answer to one note post: the envelope code (the body's code, else the HTTP status,
/// else -100), the body text, and whether the request failed before any answer.
struct OfflinePostAnswer {
    int code = -100;
    std::optional<int> httpStatus;
    QByteArray body;
    bool transportError = false;
    /// The body is the server's envelope (a JSON object with a whole-number "code").
    bool envelope = false;
    /// The update time the server gave the note, in seconds (see `acceptedUpdateTime`).
    std::optional<qint64> acceptedUpdateTime;

    /// Not a verdict on the note, so it keeps waiting: no answer, -100, an HTTP 5xx, or an
    /// answer that is not an envelope (a proxy's page) without an HTTP error status.
    [[nodiscard]] bool isRetryable() const {
        if (transportError || code == -100 || (httpStatus && *httpStatus >= 500)) {
            return true;
        }
        return !envelope && (!httpStatus || *httpStatus < 400);
    }
    /// The server took the note: an envelope whose code is one of `codes`.
    [[nodiscard]] bool accepted(std::initializer_list<int> codes) const {
        return !isRetryable() && envelope && std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

/// The update time, in seconds, that the server gave a note it accepted: the answer's
/// "data"."update_time" (milliseconds above 10,000,000,000 become seconds), else the answer's
/// "Date" header; none when the answer carries neither. Stored over the edit's own time, so
/// that a push of an earlier write can be told from this one.
[[nodiscard]] std::optional<qint64> acceptedUpdateTime(const QJsonValue& body,
                                                       const std::optional<QDateTime>& serviceTime);

/// How the offline re-send reaches the server: one JSON POST to an API path.
class OfflinePoster {
public:
    virtual ~OfflinePoster() = default;
    virtual QCoro::Task<OfflinePostAnswer> post(QString path, QByteArray jsonBody) = 0;
};

/// The shared HTTP client of the window as the poster, on the environment's API host.
class DioOfflinePoster final : public OfflinePoster {
public:
    QCoro::Task<OfflinePostAnswer> post(QString path, QByteArray jsonBody) override;
};

}  // namespace vorlen::db
