#pragma once

// The application module's side of the contract: the engine loads the module named by the project
// and calls this entry point (the project's entry-point name, or this default when that is empty)
// with the project's entry arguments as UTF-8 texts.
#ifdef __cplusplus
extern "C" {
#endif

typedef int (*OrvModuleEntry)(int argc, const char* const* argv);

#define ORV_MODULE_DEFAULT_ENTRYPOINT "orv_app_main"

#ifdef __cplusplus
}
#endif
