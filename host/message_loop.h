#pragma once

#include <windows.h>

namespace orv {

using GetMessageFunction = BOOL(WINAPI*)(LPMSG message, HWND window, UINT filter_min,
                                         UINT filter_max);

// Runs the thread's message loop until the quit message: 0 then, 1 when getting a message fails.
int RunMessageLoop(GetMessageFunction get_message = ::GetMessageW);

} // namespace orv
