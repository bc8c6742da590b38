#pragma once

#include <QString>

namespace vorlen {

/// File-name rules of transfer destinations and cache files.
class TransferFilePath final {
public:
    TransferFilePath() = delete;

    /// The id with < > : " / \ | ? * and control characters replaced by "_", followed by the
    /// base name's extension; the base name itself when the id is empty. The result is always a
    /// single safe file name (Windows rules), whatever the base name held.
    [[nodiscard]] static QString cacheFileName(const QString& baseName, const QString& id);
    /// The path's folder joined with cacheFileName(base name of the path, id). Idempotent.
    [[nodiscard]] static QString isolatedTaskPath(const QString& path, const QString& id);
    /// A single file name safe on Windows: forbidden characters replaced, trailing dots and
    /// spaces dropped, reserved device names prefixed with "_", "." and ".." replaced.
    [[nodiscard]] static QString sanitizeFileName(const QString& name);
};

}  // namespace vorlen
