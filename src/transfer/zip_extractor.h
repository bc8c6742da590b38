#pragma once

#include <QString>

#include "foundation/result.h"

namespace vorlen {

/// The bounds an archive from outside is held to.
struct ArchiveLimits {
    /// Uncompressed bytes of one archive, declared or written: an export of every note and its
    /// media stays far below it, while a bomb that passes it would fill the disk.
    static constexpr qint64 kMaxTotalBytes = 2LL * 1024 * 1024 * 1024;
    /// Entries of one archive: about ten files a note for ten thousand notes.
    static constexpr qint64 kMaxEntries = 100000;

    qint64 maxTotalBytes = kMaxTotalBytes;
    qint64 maxEntries = kMaxEntries;
};

/// Unpacks a zip archive into a folder, read entry by entry from the file. The whole archive is
/// checked first and refused before anything is written when an entry could leave the folder (an
/// absolute path, a drive letter, a ".." segment, a symbolic link), has a name Windows would not
/// store as given, or when the entries or their declared sizes pass the limits. Writing stops
/// when the bytes actually unpacked pass the size limit. Each file is written under a ".part"
/// name beside its place and renamed only once every entry is whole, so a failure while writing
/// removes what this run wrote and leaves the files the folder held before as they were.
class ZipExtractor final {
public:
    ZipExtractor() = delete;

    /// Safe to call on a worker thread.
    [[nodiscard]] static Result<> extract(const QString& zipPath, const QString& targetDir,
                                          const ArchiveLimits& limits = {});
    /// Why `name` may not be unpacked ("" when it may).
    [[nodiscard]] static QString rejectReason(const QString& name);
};

}  // namespace vorlen
