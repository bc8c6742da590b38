#pragma once

#include <QString>

#include <memory>

namespace vorlen::platform {

/// Hands a local file to the desktop: open it with its default program, or show it in a folder
/// window. Paths travel as single arguments, never through a shell.
class SystemFileOpener {
public:
    virtual ~SystemFileOpener() = default;
    virtual void openWithDefaultProgram(const QString& path) = 0;
    /// Opens the folder of `path` with the file selected where the desktop can select it.
    virtual void revealInFolder(const QString& path) = 0;

    /// The window's opener: the platform's own unless a test installed another.
    static SystemFileOpener& instance();
    /// Null restores the platform's own.
    static void setInstance(SystemFileOpener* opener);
    /// The platform's own implementation.
    [[nodiscard]] static std::unique_ptr<SystemFileOpener> makeDefault();
};

}  // namespace vorlen::platform
