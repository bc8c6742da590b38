/* The one export of nabrix_plugin: registers the clipboard channel "nabrix" with a host registrar. */
#ifndef NABRIX_PLUGIN_C_API_H
#define NABRIX_PLUGIN_C_API_H

#include "vorlen_plugin_api.h"

#if defined(_WIN32)
#ifdef NABRIX_PLUGIN_BUILDING
#define NABRIX_PLUGIN_EXPORT __declspec(dllexport)
#else
#define NABRIX_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define NABRIX_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

NABRIX_PLUGIN_EXPORT void NabrixPluginCApiRegisterWithRegistrar(VorlenPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* NABRIX_PLUGIN_C_API_H */
