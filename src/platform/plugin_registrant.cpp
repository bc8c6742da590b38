#include "platform/plugin_registrant.h"

#include "platform/plugin_host.h"

#include <QLoggingCategory>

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

}  // namespace vorlen::platform
