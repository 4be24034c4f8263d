/*
 * Tests Win32Window against the live window manager. Content attached as a child must track the
 * client area through resizes and DPI changes, and must take the focus on activation. The window
 * class must stay registered while any window object lives, even when no native window is left.
 * The helpers read back class names, class registration and screen rectangles, so each check
 * compares what the system reports.
 */
#include "win32_window.h"

#include <gtest/gtest.h>
#include <memory>

namespace orv {
namespace {

// GetClassNameW returns the number of characters copied, zero on failure, so a failed call gives
// an empty string.
std::wstring ClassOf(HWND window) {
    wchar_t name[256];
    const int length = ::GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<std::size_t>(length));
}

bool ClassRegistered(const std::wstring& name) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), name.c_str(), &window_class);
}

RECT ScreenRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Client coordinates start at 0,0; mapping both corners to the screen makes them comparable with
// GetWindowRect of the content.
RECT ClientScreenRect(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ExpectSameRect(const RECT& actual, const RECT& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// A window whose contents are one plain child, made the way an engine's view is.
class ContentWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.Create(L"content test", {10, 10}, {400, 300}));
        // Created under HWND_MESSAGE; AttachChildContent reparents it, which the parent check in
        // the first test confirms.
        content_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                     HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(content_, nullptr);
        window_.AttachChildContent(content_);
    }

    Win32Window window_;
    HWND content_ = nullptr;
};

TEST_F(ContentWindowTest, AttachedContentCoversTheClientArea) {
    EXPECT_EQ(::GetAncestor(content_, GA_PARENT), window_.GetHandle());
    ExpectSameRect(ScreenRect(content_), ClientScreenRect(window_.GetHandle()));
}

TEST_F(ContentWindowTest, ResizingKeepsTheContentOnTheClientArea) {
    ::SetWindowPos(window_.GetHandle(), nullptr, 0, 0, 731, 457, SWP_NOMOVE | SWP_NOZORDER);
    ExpectSameRect(ScreenRect(content_), ClientScreenRect(window_.GetHandle()));
    ::SetWindowPos(window_.GetHandle(), nullptr, 0, 0, 260, 190, SWP_NOMOVE | SWP_NOZORDER);
    ExpectSameRect(ScreenRect(content_), ClientScreenRect(window_.GetHandle()));
}

TEST_F(ContentWindowTest, DpiChangeTakesTheSuggestedRectangle) {
    // A 500 by 375 rectangle at 40,50. The WM_DPICHANGED handler must place the window exactly on
    // it, and the resize that follows must carry the content along.
    RECT suggested{40, 50, 40 + 500, 50 + 375};
    ::SendMessageW(window_.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                   reinterpret_cast<LPARAM>(&suggested));
    ExpectSameRect(ScreenRect(window_.GetHandle()), suggested);
    ExpectSameRect(ScreenRect(content_), ClientScreenRect(window_.GetHandle()));
}

TEST_F(ContentWindowTest, ActivationGivesTheContentTheFocus) {
    // The assert makes sure the focus starts on the frame, so the later check shows that
    // WM_ACTIVATE moved it.
    window_.Show();
    ::SetFocus(window_.GetHandle());
    ASSERT_EQ(::GetFocus(), window_.GetHandle());
    ::SendMessageW(window_.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(::GetFocus(), content_);
}

TEST(Win32Window, CreatesTheWindowHiddenWithTheTitle) {
    Win32Window window;
    ASSERT_TRUE(window.Create(L"hidden title", {10, 10}, {300, 200}));
    EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));
    wchar_t title[64];
    ::GetWindowTextW(window.GetHandle(), title, 64);
    EXPECT_STREQ(title, L"hidden title");
    EXPECT_EQ(::GetWindowLongW(window.GetHandle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW,
              static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    // Show returns the earlier visibility, so false confirms that Create left the window hidden.
    EXPECT_FALSE(window.Show());
    EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
}

TEST(Win32Window, ClassIsUnregisteredOnlyAfterTheWindowObjectIsGone) {
    auto window = std::make_unique<Win32Window>();
    ASSERT_TRUE(window->Create(L"class test", {10, 10}, {300, 200}));
    const std::wstring class_name = ClassOf(window->GetHandle());
    ASSERT_TRUE(ClassRegistered(class_name));

    // As when the user closes it: the native window goes, the object stays.
    ::DestroyWindow(window->GetHandle());
    // WM_DESTROY cleared the handle, but the object still counts as alive, so its class stays.
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_TRUE(ClassRegistered(class_name));

    window.reset();
    // Only the destructor brings the count to zero, and that unregisters the class.
    EXPECT_FALSE(ClassRegistered(class_name));
}

TEST(Win32Window, ClassStaysWhileAnotherWindowObjectLives) {
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    ASSERT_TRUE(first->Create(L"first", {10, 10}, {300, 200}));
    const std::wstring class_name = ClassOf(first->GetHandle());
    ::DestroyWindow(first->GetHandle());

    // No window of the class is left, but an object that may make one is.
    first.reset();
    // The second object still counts, so the class remains and that object can still create a
    // window.
    EXPECT_TRUE(ClassRegistered(class_name));
    ASSERT_TRUE(second->Create(L"second", {20, 20}, {300, 200}));

    second.reset();
    EXPECT_FALSE(ClassRegistered(class_name));
}

TEST(Win32Window, ANewCreateEndsThePreviousWindow) {
    Win32Window window;
    ASSERT_TRUE(window.Create(L"one", {10, 10}, {300, 200}));
    HWND first = window.GetHandle();
    // Create destroys any earlier window first, so the first handle must be dead.
    ASSERT_TRUE(window.Create(L"two", {10, 10}, {300, 200}));
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_TRUE(::IsWindow(window.GetHandle()));
}

TEST(Win32Window, DestroyingPostsTheQuitMessageOnlyWhenAsked) {
    MSG message;
    // Empties the queue so that a leftover WM_QUIT cannot satisfy the checks below.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    {
        Win32Window window;
        ASSERT_TRUE(window.Create(L"no quit", {10, 10}, {300, 200}));
        ::DestroyWindow(window.GetHandle());
    }
    EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    Win32Window window;
    ASSERT_TRUE(window.Create(L"quit", {10, 10}, {300, 200}));
    window.SetQuitOnDestroy(true);
    ::DestroyWindow(window.GetHandle());
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // WM_DESTROY posts PostQuitMessage(0), so the quit message carries zero.
    EXPECT_EQ(message.wParam, 0u);
}

} // namespace
} // namespace orv
