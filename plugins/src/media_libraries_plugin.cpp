#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "media_libraries" to the given registrar.
extern "C" void MediaLibrariesPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "media_libraries");
}
