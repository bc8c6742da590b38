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
    /// A single file name safe on Windows: forbidden characters replaced, bidirectional controls
    /// dropped, trailing dots and spaces dropped, reserved device names prefixed with "_", "." and
    /// ".." replaced.
    [[nodiscard]] static QString sanitizeFileName(const QString& name);
    /// Whether `c` reorders the text shown around it (marks, embeddings, overrides, isolates): a
    /// name holding one can read as another extension than it has.
    [[nodiscard]] static bool isBidiControl(QChar c);
    /// Whether `name` (up to its first dot) is a device name of Windows, in any case.
    [[nodiscard]] static bool isReservedDeviceName(const QString& name);

    /// Whether `path` names a place on another machine ("//host/…", "\\\\host\\…", "\\\\?\\UNC\\…"), with
    /// either separator. Opening one may hand the user's credentials to that host.
    [[nodiscard]] static bool isNetworkPath(const QString& path);
    /// A picture's path that may be read from this disk: absolute, not a network path, and a
    /// regular file (links followed).
    [[nodiscard]] static bool isReadableLocalFile(const QString& path);
    /// `path` with "/" separators, "." and ".." resolved, and links resolved in the part that
    /// exists, so two spellings of one place compare equal.
    [[nodiscard]] static QString normalizedPath(const QString& path);
    /// Whether `path` is `folder` or lies inside it, judged on normalised paths (never by a text
    /// prefix: "/a/bc" is not inside "/a/b", "/a/b/../c" is not either).
    [[nodiscard]] static bool isInside(const QString& path, const QString& folder);
    /// Whether `path` names a place on this machine by itself: a drive letter or network path,
    /// or an absolute path whose top-level folder exists. A task path relative to the data
    /// folder starts with the separator too, but its top folder ("/image") is not at the root.
    [[nodiscard]] static bool isFullPath(const QString& path);
    /// The file a task path names: a path inside `home` or a full path as it is, anything else
    /// taken relative to `home`.
    [[nodiscard]] static QString resolveTaskPath(const QString& taskPath, const QString& home);
    /// A path inside `home` made relative to it (starting with "/"); any other path as it is.
    [[nodiscard]] static QString relativeTaskPath(const QString& path, const QString& home);
};

}  // namespace vorlen
