#pragma once

namespace orv {

// Opens a console of the process's own and points standard output and standard error, the run
// time's streams and the engine's output at it. Used when the program runs under a debugger
// without a console to attach to, so that its debug output is seen.
void AttachDebugConsole();

} // namespace orv
