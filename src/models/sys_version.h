#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The server's version information of the application ("/v1/sys/version").
struct SysVersion final {
    std::optional<QString> latestVersion;
    std::optional<QString> validVersion;  // the lowest version the server still accepts
    std::optional<QString> changeBlog;    // change sentences separated by "。"
    std::optional<QString> downloadUrl;

    /// Reads the four texts; "is_valid" must be an integer or absent and "date" a text or
    /// absent (neither is kept).
    static ReadResult<SysVersion> fromJson(const QJsonObject& o);
    bool operator==(const SysVersion&) const = default;
};

}  // namespace vorlen
