/*
 * Supplies the default launcher, which passes program and argument list to QProcess::startDetached
 * and reports only whether the start worked, not how the process ended.
 */
#include "platform/installer_launcher.h"

#include <QProcess>

namespace vorlen::platform {

namespace {

class ProcessInstallerLauncher final : public InstallerLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override {
        return QProcess::startDetached(program, arguments);
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> InstallerLauncher::makeDefault() {
    return std::make_unique<ProcessInstallerLauncher>();
}

}  // namespace vorlen::platform
