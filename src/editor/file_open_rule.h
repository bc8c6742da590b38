#pragma once

#include <QString>

namespace vorlen::platform {
class SystemFileOpener;
}

namespace vorlen::editor {

/// The file blocks' open rule: documents the desktop opens directly ("ppt", "wps", "excel",
/// "txt", "pdf") go to their program; any other file is shown selected in its folder.
class FileOpenRule final {
public:
    FileOpenRule() = delete;
    /// The lower-cased text after the name's last dot; the whole name lower-cased without one.
    [[nodiscard]] static QString extensionOf(const QString& name);
    [[nodiscard]] static bool opensDirectly(const QString& extension);
    /// Opens or reveals `localPath` by `extension` (the window's opener when `opener` is null).
    static void open(const QString& localPath, const QString& extension,
                     platform::SystemFileOpener* opener = nullptr);
};

}  // namespace vorlen::editor
