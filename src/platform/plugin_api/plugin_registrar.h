#pragma once

// The plug-in's wrapper of a registrar handle, and the manager that keeps one wrapper per handle
// until the host destroys the registrar.

#include "binary_messenger.h"
#include "vorlen_plugin_api.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlen::plugin {

/// Base of every plug-in object a registrar owns.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar final {
public:
    explicit PluginRegistrar(VorlenPluginRegistrar* handle) : _handle(handle), _messenger(handle) {}
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    [[nodiscard]] BinaryMessenger* messenger() { return &_messenger; }
    [[nodiscard]] VorlenPluginRegistrar* handle() const { return _handle; }

    /// The registrar owns the plug-in from now on and destroys it when the host drops the registrar.
    void addPlugin(std::unique_ptr<Plugin> plugin) { _plugins.push_back(std::move(plugin)); }

private:
    VorlenPluginRegistrar* _handle;
    BinaryMessenger _messenger;  // destroyed after the plug-ins, removing their handlers
    std::vector<std::unique_ptr<Plugin>> _plugins;
};

class PluginRegistrarManager final {
public:
    static PluginRegistrarManager& instance() {
        static PluginRegistrarManager manager;
        return manager;
    }

    /// The wrapper of `handle`, created on the first request; null for a host this build cannot use.
    PluginRegistrar* getRegistrar(VorlenPluginRegistrar* handle) {
        if (!compatible(handle))
            return nullptr;
        std::lock_guard lock(_mutex);
        auto& slot = _registrars[handle];
        if (!slot) {
            slot = std::make_unique<PluginRegistrar>(handle);
            handle->api->set_destruction_callback(handle, &PluginRegistrarManager::onDestroyed, handle);
        }
        return slot.get();
    }

    [[nodiscard]] static bool compatible(const VorlenPluginRegistrar* handle) {
        return handle != nullptr && handle->struct_size >= sizeof(VorlenPluginRegistrar) &&
               handle->version == VORLEN_PLUGIN_API_VERSION && handle->api != nullptr &&
               handle->api->struct_size >= sizeof(VorlenPluginHostApi) &&
               handle->api->version == VORLEN_PLUGIN_API_VERSION;
    }

private:
    static void onDestroyed(void* user) {
        auto& self = instance();
        std::unique_ptr<PluginRegistrar> gone;
        {
            std::lock_guard lock(self._mutex);
            auto it = self._registrars.find(static_cast<VorlenPluginRegistrar*>(user));
            if (it == self._registrars.end())
                return;
            gone = std::move(it->second);
            self._registrars.erase(it);
        }
        // Destroyed outside the lock: a plug-in's destructor may reach the manager again.
    }

    std::mutex _mutex;
    std::map<VorlenPluginRegistrar*, std::unique_ptr<PluginRegistrar>> _registrars;
};

}  // namespace vorlen::plugin
