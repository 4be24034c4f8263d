#include "orv/plugins/library_plugins.h"

// Its register function only adds the name "video_output" to the given registrar.
extern "C" void VideoOutputPluginRegisterWithRegistrar(OrvPluginRegistrarRef registrar) {
    OrvPluginRegistrarAddPlugin(registrar, "video_output");
}
