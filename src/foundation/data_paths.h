#pragma once

#include <QString>

namespace vorlen {

/// Where the program keeps its files: the data folder "tavo" under HOME and the per-user media
/// folders. Never the root of a drive: without a usable HOME a per-user folder stands in.
class DataPaths final {
public:
    DataPaths() = delete;

    /// HOME; when unset, empty or a root: the account's home, then a per-user temporary folder.
    [[nodiscard]] static QString homeRoot();
    /// The user-profile folder (HOME here); same fallback as homeRoot().
    [[nodiscard]] static QString userProfileRoot();
    /// homeRoot()/tavo, created (for this user only) when missing.
    [[nodiscard]] static QString dataDir();
    /// userProfileRoot()/tavo/<userId>: the signed-in user's media folder (not created here).
    /// With an empty user id the path ends with the separator after "tavo".
    [[nodiscard]] static QString mediaRoot(const QString& userId);

    /// Tests: puts every path under `root` instead (an empty text restores the normal roots).
    static void setOverrideRoot(const QString& root);
    [[nodiscard]] static QString overrideRoot();

    /// Whether `path` is a file-system root ("/", "C:\", "C:").
    [[nodiscard]] static bool isRootPath(const QString& path);
};

}  // namespace vorlen
