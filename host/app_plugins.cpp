/*
 * Registers the application's native plug-ins with an engine by walking a fixed table of names and
 * registration functions in order. Each function is handed the registrar that the engine gives for
 * that name.
 */
#include "app_plugins.h"

#include "orv/engine/view_controller.h"
#include "orv/plugins/cloud_plugins.h"
#include "orv/plugins/library_plugins.h"

namespace orv {

namespace {

// Pairs a plug-in's name with the function that attaches it through a registrar.
struct AppPlugin {
    const char* name;
    void (*register_with_registrar)(OrvPluginRegistrarRef registrar);
};

// The order is part of the program: the cloud plug-ins come after discovery and before storage.
constexpr AppPlugin kAppPlugins[] = {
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

} // namespace

// Each registrar comes straight from the engine; a null one is passed on as it is.
void RegisterAppPlugins(Engine* engine) {
    for (const AppPlugin& plugin : kAppPlugins) {
        plugin.register_with_registrar(engine->GetRegistrarForPlugin(plugin.name));
    }
}

} // namespace orv
