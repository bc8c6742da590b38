#pragma once

namespace vorlen::platform {

class PluginHost;

/// Loads the native plug-ins the program ships beside its executable; failures are logged.
void registerApplicationPlugins(PluginHost& host);

}  // namespace vorlen::platform
