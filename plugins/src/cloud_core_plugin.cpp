#include "orv/plugins/cloud_plugins.h"

// Its register function only adds the name "cloud_core" to the given registrar.
extern "C" void CloudCorePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "cloud_core");
}
