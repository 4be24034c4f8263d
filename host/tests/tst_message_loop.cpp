/*
 * Tests RunMessageLoop two ways. With a message getter that keeps failing, the loop must end at
 * once with 1. With real messages posted to a message-only window, it must dispatch each one and
 * end with zero at the quit message.
 */
#include "message_loop.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Counts calls to FailingGetMessage; the test that uses it resets it first.
int GetMessageCalls = 0;

BOOL WINAPI FailingGetMessage(LPMSG, HWND, UINT, UINT) {
    ++GetMessageCalls;
    // Were the loop to take the error for a message, it would see it again and again.
    return GetMessageCalls < 1000 ? -1 : 0;
}

TEST(MessageLoop, AnErrorEndsTheLoopWithTheFailureCode) {
    GetMessageCalls = 0;
    EXPECT_EQ(RunMessageLoop(FailingGetMessage), 1);
    // One call shows that the first -1 ended the loop rather than being treated as a message.
    EXPECT_EQ(GetMessageCalls, 1);
}

int Dispatched = 0;

LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        ++Dispatched;
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

TEST(MessageLoop, DispatchesUntilTheQuitMessageAndEndsWithZero) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = CountingWindowProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvMessageLoopTest";
    ASSERT_NE(::RegisterClassW(&window_class), 0);
    HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    Dispatched = 0;
    ::PostMessageW(window, WM_APP, 0, 0);
    ::PostMessageW(window, WM_APP, 0, 0);
    ::PostQuitMessage(7);
    // Zero is expected although the quit message carries 7, and both posted messages must reach
    // the window first.
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(Dispatched, 2);

    ::DestroyWindow(window);
    ::UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

} // namespace
} // namespace orv
