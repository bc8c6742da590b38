#pragma once

#include <QString>

#include <optional>

#include "foundation/remote_log/tracking_query.h"

namespace vorlen {

/// Topic of a remote record.
enum class LogSubject { log, bug, websocket };
[[nodiscard]] QString subjectName(LogSubject subject);

/// One error or information record for the remote error log.
struct RemoteErrorModel {
    QString kindName;
    QString methodName;
    std::optional<QString> title;
    std::optional<QString> content;

    /// "env", "platform", "userId", then the non-empty fields.
    [[nodiscard]] TrackingRecord toJson() const;

    /// Builds a record and sends it without waiting.
    static void sendError(const QString& kind, const QString& method,
                          const std::optional<QString>& title = {},
                          const std::optional<QString>& content = {}, LogSubject subject = LogSubject::log);
};

}  // namespace vorlen
