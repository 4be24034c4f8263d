#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "url_launcher" to the given registrar.
extern "C" void UrlLauncherPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "url_launcher");
}
