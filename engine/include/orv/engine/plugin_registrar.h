#pragma once

#include "orv/engine/engine_api.h"

// The one thing a plug-in sees of the engine: a registrar, handed to its register function. Plain
// C, so that plug-ins built by any compiler of the platform can take it.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvPluginRegistrar* OrvPluginRegistrarRef;

// Attaches the plug-in to the engine's plug-in channels under its name.
ORV_ENGINE_API void OrvPluginRegistrarAddPlugin(OrvPluginRegistrarRef registrar,
                                                const char* plugin_name);

#ifdef __cplusplus
}
#endif
