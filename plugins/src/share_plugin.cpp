#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "share" to the given registrar.
extern "C" void SharePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "share");
}
