#include "orv/plugins/cloud_plugins.h"

// Its register function only adds the name "cloud_auth" to the given registrar.
extern "C" void CloudAuthPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "cloud_auth");
}
