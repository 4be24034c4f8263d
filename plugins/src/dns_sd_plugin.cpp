#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "dns_sd" to the given registrar.
extern "C" void DnsSdPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "dns_sd");
}
