#include "nabrix_plugin_c_api.h"

#include "nabrix_plugin.h"
#include "plugin_registrar.h"

void NabrixPluginCApiRegisterWithRegistrar(VorlenPluginRegistrar* registrar) {
    // A host of another ABI version gets no wrapper, and the channel stays unregistered.
    // Nothing may unwind into the host's frames: a failed registration leaves the channel unset.
    try {
        auto* wrapper = vorlen::plugin::PluginRegistrarManager::instance().getRegistrar(registrar);
        if (wrapper == nullptr)
            return;
        nabrix::NabrixPlugin::RegisterWithRegistrar(wrapper);
    } catch (...) {
    }
}
