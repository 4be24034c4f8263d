// The application module for the host's tests: its entry point writes what it was given.

#include "orv/engine/module_entry.h"
#include "test_log.h"

#include <string>

extern "C" __declspec(dllexport) int orv_app_main(int argc, const char* const* argv) {
    orv::test::AppendLogLine("module-entry argc=" + std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
        orv::test::AppendLogLine("module-arg [" + std::string(argv[i]) + "]");
    }
    return 0;
}
