#include "platform/system_file_opener.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace vorlen::platform {

namespace {

// The shell's explorer opens a file with its default program, or with "/select," a folder
// window with the file selected. Started detached so the window never waits for it.
class ExplorerFileOpener final : public SystemFileOpener {
public:
    void openWithDefaultProgram(const QString& path) override {
        QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(path)});
    }
    void revealInFolder(const QString& path) override {
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,") + QDir::toNativeSeparators(path)});
    }
};

}  // namespace

std::unique_ptr<SystemFileOpener> SystemFileOpener::makeDefault() {
    return std::make_unique<ExplorerFileOpener>();
}

}  // namespace vorlen::platform
