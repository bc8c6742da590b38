#include "platform/system_file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vorlen::platform {

namespace {

// The desktop's opener has no portable "select this file": the containing folder opens instead.
class DesktopFileOpener final : public SystemFileOpener {
public:
    void openWithDefaultProgram(const QString& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    void revealInFolder(const QString& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
};

}  // namespace

std::unique_ptr<SystemFileOpener> SystemFileOpener::makeDefault() {
    return std::make_unique<DesktopFileOpener>();
}

}  // namespace vorlen::platform
