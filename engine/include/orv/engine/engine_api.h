#pragma once

// Symbols of the engine library: exported when the library itself is built, imported by its
// clients (the host, the plug-ins). Elsewhere than Windows the default visibility does both.
#if defined(_WIN32)
#if defined(ORV_ENGINE_BUILD)
#define ORV_ENGINE_API __declspec(dllexport)
#else
#define ORV_ENGINE_API __declspec(dllimport)
#endif
#else
#define ORV_ENGINE_API __attribute__((visibility("default")))
#endif
