/*
 * Win32Window wraps one top-level window. Create registers the shared class on demand and scales
 * the requested origin and size by the nearest monitor's DPI. It passes the object through
 * creation, so WindowProc can keep it in the window's user data and route later messages to
 * HandleMessage. HandleMessage keeps the attached child on the client area, follows DPI and theme
 * changes, and on WM_DESTROY clears the handle and may post WM_QUIT. The class is shared through a
 * process-wide registry and a count of live objects; Destroy unregisters it only when that count
 * is zero, which only the destructor brings about.
 */
#include "win32_window.h"

#include "orv/engine/view_controller.h"
#include "resources/resource.h"

#include <dwmapi.h>

namespace orv {

namespace {

// Not in every SDK's headers: the attribute that gives a window the dark title bar.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

constexpr const wchar_t kWindowClassName[] = L"ORV_CAM_QX_LIVE_WINDOW";

constexpr const wchar_t kThemeRegistryKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kThemeRegistryValue[] = L"AppsUseLightTheme";

// The number of window objects alive: the class goes only when the last of them is gone.
int ActiveWindowCount = 0;

using EnableNonClientDpiScalingFunction = BOOL WINAPI(HWND window);

// Products cut towards zero, as the system does for its own metrics.
int Scale(int source, double scale_factor) {
    // Example at 144 dpi (factor 1.5): 10 becomes 15, and 401 becomes 601 because 601.5 is
    // truncated.
    return static_cast<int>(source * scale_factor);
}

// Lets the system scale the title bar and borders with the monitor's DPI where it offers that.
void EnableFullDpiSupportIfAvailable(HWND window) {
    // Looked up at run time; when the function is not exported, the lookup gives null and the call
    // is skipped.
    HMODULE user32_module = ::LoadLibraryA("User32.dll");
    if (user32_module == nullptr) {
        return;
    }
    auto enable_non_client_dpi_scaling = reinterpret_cast<EnableNonClientDpiScalingFunction*>(
        reinterpret_cast<void*>(::GetProcAddress(user32_module, "EnableNonClientDpiScaling")));
    if (enable_non_client_dpi_scaling != nullptr) {
        enable_non_client_dpi_scaling(window);
    }
    ::FreeLibrary(user32_module);
}

} // namespace

// Whether the window class is registered. Made on first use and never freed, so that it outlives
// every window object, including one that ends during the process's exit.
class WindowClassRegistry {
public:
    static WindowClassRegistry* GetInstance() {
        if (instance_ == nullptr) {
            instance_ = new WindowClassRegistry();
        }
        return instance_;
    }

    // The class name, registering the class first when it is not registered. A failed
    // registration shows up as a failed window creation.
    const wchar_t* GetWindowClass() {
        // The flag is set whatever RegisterClassW returns; only UnregisterWindowClass clears it,
        // so the next call registers again.
        if (!class_registered_) {
            WNDCLASSW window_class{};
            window_class.style = CS_HREDRAW | CS_VREDRAW;
            // The private static WindowProc is reachable here because this class is a friend of
            // Win32Window.
            window_class.lpfnWndProc = Win32Window::WindowProc;
            window_class.cbClsExtra = 0;
            window_class.cbWndExtra = 0;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.hIcon =
                ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
            window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            window_class.hbrBackground = nullptr;
            window_class.lpszMenuName = nullptr;
            window_class.lpszClassName = kWindowClassName;
            ::RegisterClassW(&window_class);
            class_registered_ = true;
        }
        return kWindowClassName;
    }

    void UnregisterWindowClass() {
        ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
        class_registered_ = false;
    }

private:
    WindowClassRegistry() = default;

    static WindowClassRegistry* instance_;

    bool class_registered_ = false;
};

WindowClassRegistry* WindowClassRegistry::instance_ = nullptr;

Win32Window::Win32Window() {
    // Counted at construction, not at Create, so an object whose native window is gone, or was
    // never made, still keeps the class.
    ++ActiveWindowCount;
}

Win32Window::~Win32Window() {
    // Decremented before Destroy so that the last object's destructor sees zero and unregisters
    // the class.
    --ActiveWindowCount;
    Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
    // The count is at least one while this object lives, so this Destroy never unregisters the
    // class.
    Destroy();

    const wchar_t* window_class = WindowClassRegistry::GetInstance()->GetWindowClass();

    const POINT target_point = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
    // The factor is DPI over 96: at 96 the values pass unchanged, and at 144 they grow by half.
    const std::uint32_t dpi = GetDpiForMonitor(reinterpret_cast<NativeMonitor>(monitor));
    const double scale_factor = dpi / 96.0;

    // Passing this as the creation parameter hands the object to WindowProc in WM_NCCREATE.
    HWND window = ::CreateWindowExW(
        0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale_factor),
        Scale(origin.y, scale_factor), Scale(size.width, scale_factor),
        Scale(size.height, scale_factor), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        return false;
    }

    // Applied right after creation so the title bar starts out matching the current theme.
    ApplySystemTheme(window);

    // Create returns OnCreate's result; when that is false, the native window stays in place.
    return OnCreate();
}

bool Win32Window::Show() {
    // ShowWindow reports whether the window was visible before, not whether the call succeeded.
    return ::ShowWindow(window_handle_, SW_SHOWNORMAL);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND const window, UINT const message, WPARAM const wparam,
                                         LPARAM const lparam) noexcept {
    // The object pointer is stored and the handle recorded during WM_NCCREATE, before
    // CreateWindowExW returns. Messages that arrive earlier find zero user data and go straight to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* window_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(window_struct->lpCreateParams));

        auto* that = static_cast<Win32Window*>(window_struct->lpCreateParams);
        EnableFullDpiSupportIfAvailable(window);
        that->window_handle_ = window;
    } else if (Win32Window* that = GetThisFromHandle(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }

    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT const message, WPARAM const wparam,
                                   LPARAM const lparam) noexcept {
    switch (message) {
    // The handle is cleared before Destroy, so Destroy runs OnDestroy and the unregister check
    // without calling DestroyWindow again on a window already being destroyed.
    case WM_DESTROY:
        window_handle_ = nullptr;
        Destroy();
        if (quit_on_destroy_) {
            ::PostQuitMessage(0);
        }
        return 0;

    case WM_DPICHANGED: {
        // lparam points to the system's suggested rectangle in screen coordinates, which the
        // window takes as is: for example, 40,50 to 540,425 gives a 500 by 375 window at 40,50.
        auto* new_rect = reinterpret_cast<RECT*>(lparam);
        const LONG new_width = new_rect->right - new_rect->left;
        const LONG new_height = new_rect->bottom - new_rect->top;
        ::SetWindowPos(window, nullptr, new_rect->left, new_rect->top, new_width, new_height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_SIZE: {
        // ClientArea starts at 0,0, so the content fills the whole client area at its new size.
        if (child_content_ != nullptr) {
            const RECT rect = ClientArea();
            ::MoveWindow(child_content_, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, TRUE);
        }
        return 0;
    }

    case WM_ACTIVATE:
        // Each activation moves the keyboard focus to the content, so it need not be clicked
        // first.
        if (child_content_ != nullptr) {
            ::SetFocus(child_content_);
        }
        return 0;

    // The theme is read from the registry again on each colour change, so a switch between light
    // and dark follows at once.
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    }

    return ::DefWindowProcW(window_handle_, message, wparam, lparam);
}

void Win32Window::Destroy() {
    OnDestroy();

    if (window_handle_ != nullptr) {
        ::DestroyWindow(window_handle_);
        window_handle_ = nullptr;
    }
    if (ActiveWindowCount == 0) {
        WindowClassRegistry::GetInstance()->UnregisterWindowClass();
    }
}

Win32Window* Win32Window::GetThisFromHandle(HWND const window) noexcept {
    // Zero until WM_NCCREATE stores the pointer, so early messages get null here.
    return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32Window::AttachChildContent(HWND content) {
    // Stored first, so later WM_SIZE and WM_ACTIVATE messages find it. It is then reparented,
    // fitted to the client area and focused right away rather than at the next resize or
    // activation.
    child_content_ = content;
    ::SetParent(content, window_handle_);
    const RECT frame = ClientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 TRUE);
    ::SetFocus(child_content_);
}

RECT Win32Window::ClientArea() const {
    RECT frame{};
    ::GetClientRect(window_handle_, &frame);
    return frame;
}

void Win32Window::SetQuitOnDestroy(bool quit_on_destroy) {
    quit_on_destroy_ = quit_on_destroy;
}

bool Win32Window::OnCreate() {
    return true;
}

void Win32Window::OnDestroy() {}

void ApplySystemTheme(HWND window) {
    DWORD light_mode = 0;
    DWORD light_mode_size = sizeof(light_mode);
    // RRF_RT_REG_DWORD accepts only a DWORD value; a missing key or value, or one of another type,
    // returns an error and leaves the title bar unchanged.
    const LSTATUS result = ::RegGetValueW(HKEY_CURRENT_USER, kThemeRegistryKey, kThemeRegistryValue,
                                          RRF_RT_REG_DWORD, nullptr, &light_mode, &light_mode_size);
    if (result != ERROR_SUCCESS) {
        return;
    }
    // A stored zero means apps use the dark theme and gives the dark title bar; any other value
    // gives the light one.
    const BOOL enable_dark_mode = light_mode == 0;
    ::DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &enable_dark_mode,
                            sizeof(enable_dark_mode));
}

} // namespace orv
