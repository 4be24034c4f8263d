#pragma once

#include "orv/engine/plugin_registrar.h"

// The register functions of the seven plug-ins that come as libraries of their own. Each library
// exports exactly one of them; the program imports all seven when it loads.
#if defined(_WIN32)
#if defined(ORV_PLUGIN_BUILD)
#define ORV_PLUGIN_API __declspec(dllexport)
#else
#define ORV_PLUGIN_API __declspec(dllimport)
#endif
#else
#define ORV_PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORV_PLUGIN_API void DnsSdPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void SecureStoragePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void MediaLibrariesPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void VideoOutputPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void SharePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void UrlLauncherPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);
ORV_PLUGIN_API void VolumeControlPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
