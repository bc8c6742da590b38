#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace vorlen::platform {

/// Starts a downloaded installer as a detached process that outlives the program (no shared
/// console, not waited for). Arguments travel as separate arguments, never through a shell.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    /// False when the process could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;

    [[nodiscard]] static std::unique_ptr<InstallerLauncher> makeDefault();
};

}  // namespace vorlen::platform
