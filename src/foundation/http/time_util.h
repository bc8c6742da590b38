#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

#include "foundation/http/http_types.h"

namespace vorlen {

/// The server-corrected clock: the local clock minus the offset measured from the "Date"
/// header of the last response.
class TimeUtil final {
public:
    static TimeUtil& instance();

    /// Takes the offset from the response's "Date" header; keeps it when absent or unreadable.
    void syncServiceTime(const HttpHeaders& headers);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] qint64 nowTimestamp() const;
    [[nodiscard]] qint64 nowSecondTimestamp() const;
    [[nodiscard]] qint64 offsetMs() const { return _offsetMs; }
    void reset() { _offsetMs = 0; }

    /// An HTTP date (RFC 7231 forms); nothing when it does not parse.
    [[nodiscard]] static std::optional<QDateTime> parseHttpDate(const QByteArray& text);

private:
    qint64 _offsetMs = 0;  // local minus server
};

}  // namespace vorlen
