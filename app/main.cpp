#include <QApplication>

#include "account/device_info_source.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "shell/ui/app_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlen_desktop"));
    QApplication::setApplicationVersion(QStringLiteral(VORLEN_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    vorlen::StartUpDeviceFacts::recordFromPlatform();

    vorlen::AppStorageUtil::init();
    vorlen::UserInfoManager::instance().init();
    int code = 0;
    {
        vorlen::AppShell shell;
        shell.start();
        code = QApplication::exec();
    }
    vorlen::AppStorageUtil::close();
    return code;
}
