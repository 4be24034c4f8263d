/*
 * Gives the process a new console, reopens standard output and error onto it, then resyncs the C++
 * streams and the engine's output.
 */
#include "debug_console.h"

#include "orv/engine/view_controller.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>

namespace orv {

void AttachDebugConsole() {
    // Fails when the process already has a console, and nothing is redirected then.
    if (!::AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        // Error output then goes where standard output goes.
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    ResyncOutputStreams();
}

} // namespace orv
