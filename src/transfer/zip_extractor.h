#pragma once

#include <QString>

namespace vorlen {

/// Unpacks a zip archive into a folder, read entry by entry from the file. Every entry is
/// checked first: an absolute path, a drive letter, a ".." segment, a symbolic link or a
/// destination outside the folder rejects the whole archive before anything is written.
class ZipExtractor final {
public:
    ZipExtractor() = delete;

    /// Empty on success, else the reason. Safe to call on a worker thread.
    [[nodiscard]] static QString extract(const QString& zipPath, const QString& targetDir);
    /// Why `name` may not be unpacked ("" when it may).
    [[nodiscard]] static QString rejectReason(const QString& name);
};

}  // namespace vorlen
