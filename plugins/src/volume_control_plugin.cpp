#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "volume_control" to the given registrar.
extern "C" void VolumeControlPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "volume_control");
}
