/*
 * Creates the program's plug-in host on first use and loads its plug-in; a failed load is logged
 * and the host is still returned.
 */
#include "platform/plugin_registrant.h"

#include "platform/plugin_host.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace vorlen::platform {

namespace {
Q_LOGGING_CATEGORY(lcPlugins, "vorlen.plugins")
}

void registerApplicationPlugins(PluginHost& host) {
    // The clipboard reader of the editor's paste.
    const auto result = host.load(PluginHost::libraryFileName(QStringLiteral("nabrix_plugin")),
                                  QByteArrayLiteral("NabrixPluginCApiRegisterWithRegistrar"));
    if (!result.ok())
        qCWarning(lcPlugins) << "nabrix_plugin not loaded:" << *result.error;
}

PluginHost& PluginHost::application() {
    // Turns null when the application object deletes its child host, so no dangling pointer is
    // returned.
    static QPointer<PluginHost> host;
    if (!host) {
        // Needs a living QCoreApplication, for the folder as well as the parent.
        host = new PluginHost(QCoreApplication::applicationDirPath(), QCoreApplication::instance());
        registerApplicationPlugins(*host);
    }
    return *host;
}

}  // namespace vorlen::platform
