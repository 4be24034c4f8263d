#include "command_line.h"
#include "debug_console.h"
#include "host_window.h"
#include "message_loop.h"
#include "orv/engine/engine_project.h"

#include <utility>
#include <windows.h>
// Builds on the definitions of windows.h.
#include <objbase.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Started from a command prompt: debug output goes to that console. Under a debugger without
    // one: a console of our own, so that the output is seen.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        orv::AttachDebugConsole();
    }

    // The engine and the plug-ins need a single-threaded apartment on the main thread.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    orv::EngineProject project(L"data");
    std::vector<std::string> command_line_arguments = orv::ReadCommandLineArguments();
    project.SetEntrypointArguments(std::move(command_line_arguments));

    int exit_code = 1;
    {
        orv::HostWindow window(project);
        const orv::Win32Window::Point origin(10, 10);
        const orv::Win32Window::Size size(1280, 720);
        if (window.Create(L"orv_cam_qx_live", origin, size)) {
            window.SetQuitOnDestroy(true);
            exit_code = orv::RunMessageLoop();
            ::CoUninitialize();
        }
    }
    return exit_code;
}
