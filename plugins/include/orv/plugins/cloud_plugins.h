#pragma once

#include "orv/engine/plugin_registrar.h"

// The register functions of the three cloud plug-ins. They are linked into the program, which
// also exports them under these names.
#if defined(_WIN32)
#define ORV_CLOUD_PLUGIN_API __declspec(dllexport)
#else
#define ORV_CLOUD_PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORV_CLOUD_PLUGIN_API void CloudDatabasePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_CLOUD_PLUGIN_API void CloudAuthPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_CLOUD_PLUGIN_API void CloudCorePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
