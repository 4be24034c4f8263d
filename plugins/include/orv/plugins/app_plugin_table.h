#pragma once

#include "orv/engine/view_controller.h"
#include "orv/plugins/cloud_plugins.h"
#include "orv/plugins/library_plugins.h"

namespace orv {

struct AppPlugin {
    const char* name;
    void (*register_with_registrar)(OrvPluginRegistrarRef registrar);
};

// The ten plug-ins of both programs, the Linux launcher and the Windows host. The order is part
// of the program: the cloud plug-ins come after discovery and before storage.
inline constexpr AppPlugin kAppPlugins[] = {
    {"dns_sd", DnsSdPluginRegisterWithRegistrar},
    {"cloud_database", CloudDatabasePluginRegisterWithRegistrar},
    {"cloud_auth", CloudAuthPluginRegisterWithRegistrar},
    {"cloud_core", CloudCorePluginRegisterWithRegistrar},
    {"secure_storage", SecureStoragePluginRegisterWithRegistrar},
    {"media_libraries", MediaLibrariesPluginRegisterWithRegistrar},
    {"video_output", VideoOutputPluginRegisterWithRegistrar},
    {"share", SharePluginRegisterWithRegistrar},
    {"url_launcher", UrlLauncherPluginRegisterWithRegistrar},
    {"volume_control", VolumeControlPluginRegisterWithRegistrar},
};

// Registers the ten plug-ins with the engine, in the table's order.
inline void RegisterAppPlugins(Engine* engine) {
    for (const AppPlugin& plugin : kAppPlugins) {
        plugin.register_with_registrar(engine->GetRegistrarForPlugin(plugin.name));
    }
}

} // namespace orv
