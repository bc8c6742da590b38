#include <QApplication>

#include "account/device_info_source.h"
#include "account/user_info_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "shell/app_services.h"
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
        // The window's services: the stores in the data folder, the hosts of the run
        // environment (configured from environments.json and VORLEN_ENV).
        vorlen::AppServicesConfig services;
        services.dataFolder = vorlen::DataPaths::dataDir();
        services.environment = &vorlen::Environment::instance();
        vorlen::AppShell shell(services);
        shell.start();
        code = QApplication::exec();
    }
    vorlen::AppStorageUtil::close();
    return code;
}
