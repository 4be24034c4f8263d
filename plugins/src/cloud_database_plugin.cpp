#include "orv/plugins/cloud_plugins.h"

// Its register function only adds the name "cloud_database" to the given registrar.
extern "C" void CloudDatabasePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "cloud_database");
}
