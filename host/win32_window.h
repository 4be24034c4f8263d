#pragma once

#include <string>
#include <windows.h>

namespace orv {

// A top-level window: registers its class once, is created at a size scaled for its monitor's
// DPI, follows the system's light or dark title bar, hands its messages to the object and keeps
// one child window (the content) on its client area.
class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
        Point(unsigned int x, unsigned int y) : x(x), y(y) {}
    };

    struct Size {
        unsigned int width;
        unsigned int height;
        Size(unsigned int width, unsigned int height) : width(width), height(height) {}
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window, hidden, with origin and size in logical pixels. True when the
    // window exists and its contents could be made.
    bool Create(const std::wstring& title, const Point& origin, const Size& size);

    // Shows the window in its normal state; returns whether it was visible before.
    bool Show();

    // Ends the native window and, once no window object is left, the window class.
    void Destroy();

    // Makes the given window the content, kept on the client area.
    void AttachChildContent(HWND content);

    HWND GetHandle() const { return window_handle_; }

    // When set, destroying the window ends the thread's message loop.
    void SetQuitOnDestroy(bool quit_on_destroy);

    RECT ClientArea() const;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT const message, WPARAM const wparam,
                                  LPARAM const lparam) noexcept;

    // Called once the native window exists; returns whether its contents could be made.
    virtual bool OnCreate();

    // Called before the native window goes.
    virtual void OnDestroy();

private:
    friend class WindowClassRegistry;

    static LRESULT CALLBACK WindowProc(HWND const window, UINT const message, WPARAM const wparam,
                                       LPARAM const lparam) noexcept;

    static Win32Window* GetThisFromHandle(HWND const window) noexcept;

    bool quit_on_destroy_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};

// Gives the window the dark title bar when the user's apps theme is dark, the light one when it
// is light, and leaves it as it is when the setting cannot be read.
void ApplySystemTheme(HWND window);

} // namespace orv
