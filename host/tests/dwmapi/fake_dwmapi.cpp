// Stands in for the desktop window manager's library in the host's tests (loaded in place of the
// system's through a DLL override), so that the title-bar attribute the host sets can be seen;
// the system's own version of this call does nothing observable under the test system.

#include "test_log.h"

#include <string>
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    std::string line =
        "dwm-set-attribute window=" + orv::test::Hex(reinterpret_cast<std::uintptr_t>(window)) +
        " attribute=" + std::to_string(attribute) + " size=" + std::to_string(size);
    if (value != nullptr && size == sizeof(BOOL)) {
        line += " value=" + std::to_string(*static_cast<const BOOL*>(value));
    }
    orv::test::AppendLogLine(line);
    return S_OK;
}
