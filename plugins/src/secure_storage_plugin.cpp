#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "secure_storage" to the given registrar.
extern "C" void SecureStoragePluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "secure_storage");
}
