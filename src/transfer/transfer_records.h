#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "foundation/http/http_types.h"

namespace vorlen {

/// Remote error records of the transfer classes, and the redaction every logged header set
/// goes through: credentials never reach a log line or a record.
class TransferRecords final {
public:
    TransferRecords() = delete;

    using Sink = std::function<void(const QString& kind, const QString& method,
                                    const std::optional<QString>& title, const QString& content)>;
    /// Tests capture the records here; empty restores the remote error log.
    static void setSink(Sink sink);
    static void send(const QString& kind, const QString& method, const std::optional<QString>& title,
                     const QString& content);

    /// "name: value" lines with the values of credential headers replaced by "***".
    [[nodiscard]] static QString redactedHeaders(const HttpHeaders& headers);
    /// A URL without its query (signatures and tokens of storage URLs live there) for log lines.
    [[nodiscard]] static QString loggableUrl(const QString& url);
};

}  // namespace vorlen
