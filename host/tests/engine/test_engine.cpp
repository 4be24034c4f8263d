// The engine the host is tested against under the test system: it does what the host asks the
// way the real engine does (loads the application module and runs its entry point, makes a view,
// draws frames, hands out registrars, offers messages to the view) and writes every request to the
// log that the tests read. Switches in the environment make it fail or change its timing.

#include "orv/engine/module_entry.h"
#include "orv/engine/view_controller.h"
#include "test_log.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <windows.h>
// Builds on the definitions of windows.h.
#include <shellscalingapi.h>

// The registrar handed to plug-ins carries only the plug-in name it was asked for, which
// OrvPluginRegistrarAddPlugin writes to the log.
struct OrvPluginRegistrar {
    std::string name;
};

namespace orv {

namespace {

using test::AppendLogLine;
using test::Hex;

// A private message posted to the view window to draw one frame; ViewWindowProc passes it to
// TestEngine::DrawFrame.
constexpr UINT kDrawFrameMessage = WM_APP + 1;
constexpr const wchar_t kViewClassName[] = L"OrvTestView";

// The main window's class, as the view saw it while it was attached, so that the end of the
// process can tell whether the class was unregistered by then.
std::wstring HostClassName;

std::string HandleText(HWND window) {
    return Hex(reinterpret_cast<std::uintptr_t>(window));
}

// Position, then size: left 10, top 20, right 110, bottom 70 gives "10,20,100x50".
std::string RectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

// Converts to the ANSI code page. With length -1 the size counts the terminating null, so "ab"
// gives 3 and the resize drops the null; an empty text or a failed conversion gives an empty
// string.
std::string Narrow(const std::wstring& text) {
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return narrow;
}

// False until HandleTopLevelWindowProc has recorded the host's class name; after that it asks the
// system whether that class is still registered for the program's module.
bool HostClassRegistered() {
    if (HostClassName.empty()) {
        return false;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), HostClassName.c_str(), &window_class);
}

// The engine resolves the project's relative paths against the program's own folder.
std::wstring ResolveBesideProgram(const std::wstring& path) {
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program, length);
    // Keeps everything up to and including the last backslash, so C:\app\orv.exe gives C:\app\.
    // With no backslash, npos + 1 wraps to 0 and the path is returned as given.
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + path;
}

// Every failing path of the ViewController constructor writes this one message. It is flushed so
// that it reaches standard error even if the process ends soon after.
void ReportFailure() {
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
}

// Callback for EnumThreadWindows: sends WM_FONTCHANGE to each enumerated window that is not of the
// view class, and returns TRUE so that enumeration goes on.
BOOL CALLBACK SendFontChange(HWND window, LPARAM) {
    wchar_t class_name[64];
    ::GetClassNameW(window, class_name, 64);
    if (std::wstring(class_name) != kViewClassName) {
        ::SendMessageW(window, WM_FONTCHANGE, 0, 0);
    }
    return TRUE;
}

HHOOK WindowCreationBlocker = nullptr;

// Returning nonzero for HCBT_CREATEWND stops the window from being created. The hook removes
// itself first, so only the first creation after it was installed is blocked.
LRESULT CALLBACK BlockWindowCreation(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        AppendLogLine("window-creation-blocked");
        ::UnhookWindowsHookEx(WindowCreationBlocker);
        WindowCreationBlocker = nullptr;
        return 1;
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

// Owns the loaded application module and frees it when destroyed. Each request is logged together
// with the view's parent, whether a next-frame callback is armed and the frame count.
class TestEngine : public Engine {
public:
    explicit TestEngine(HMODULE module) : module_(module) {}
    ~TestEngine() override {
        AppendLogLine("engine-shutdown");
        ::FreeLibrary(module_);
    }

    void SetView(HWND view) { view_ = view; }

    // std::map keeps one registrar per plug-in name at a stable address, so asking twice for the
    // same name returns the same pointer.
    OrvPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override {
        AppendLogLine("registrar " + plugin_name + " view-parent=" + HandleText(ViewParent()) +
                      " armed=" + (next_frame_callback_ ? "1" : "0") +
                      " frames=" + std::to_string(frames_));
        auto& registrar = registrars_[plugin_name];
        registrar.name = plugin_name;
        return &registrar;
    }

    void SetNextFrameCallback(std::function<void()> callback) override {
        AppendLogLine("arm-next-frame frames=" + std::to_string(frames_) +
                      " root-visible=" + (RootVisible() ? "1" : "0"));
        next_frame_callback_ = std::move(callback);
    }

    void ReloadSystemFonts() override { AppendLogLine("reload-fonts"); }

    void DrawFrame() {
        ++frames_;
        AppendLogLine("frame " + std::to_string(frames_) +
                      " armed=" + (next_frame_callback_ ? "1" : "0") + " view-parent=" +
                      HandleText(ViewParent()) + " root-visible=" + (RootVisible() ? "1" : "0"));
        // The callback is moved out and the member cleared before it runs. Each arming therefore
        // fires at most once, and a callback that arms a new one does not lose it.
        if (next_frame_callback_) {
            std::function<void()> callback = std::move(next_frame_callback_);
            next_frame_callback_ = nullptr;
            callback();
            RECT window_rect{};
            ::GetWindowRect(ViewParent(), &window_rect);
            AppendLogLine(
                "next-frame-callback-done root-visible=" + std::string(RootVisible() ? "1" : "0") +
                " window-rect=" + RectText(window_rect));
        }
    }

private:
    // Before the host takes the view in, the parent is the message-only parent; after that it is
    // the host's window, and the root tells whether the whole window is visible.
    HWND ViewParent() const { return ::GetAncestor(view_, GA_PARENT); }
    bool RootVisible() const { return ::IsWindowVisible(::GetAncestor(view_, GA_ROOT)); }

    HMODULE module_;
    HWND view_ = nullptr;
    std::map<std::string, OrvPluginRegistrar> registrars_;
    std::function<void()> next_frame_callback_;
    int frames_ = 0;
};

// CreateViewWindow stores the engine in GWLP_USERDATA only after creation, so a message that
// arrives earlier sees null and draws nothing.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* engine = reinterpret_cast<TestEngine*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case kDrawFrameMessage:
        if (engine != nullptr) {
            engine->DrawFrame();
        }
        return 0;
    case WM_SETFOCUS:
        AppendLogLine("view-focus");
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
        ::EndPaint(window, &paint);
        return 0;
    }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

class TestView : public View {
public:
    TestView(HWND window) : window_(window) {}
    ~TestView() override { ::DestroyWindow(window_); }

    NativeWindow GetNativeWindow() const override {
        return reinterpret_cast<NativeWindow>(window_);
    }

    HWND window() const { return window_; }

private:
    HWND window_;
};

// The class is registered once per process. The flag turns true only on success, so a failed
// registration is tried again on the next call.
HWND CreateViewWindow(int width, int height, TestEngine* engine) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW view_class{};
        view_class.lpfnWndProc = ViewWindowProc;
        view_class.hInstance = ::GetModuleHandleW(nullptr);
        view_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        view_class.lpszClassName = kViewClassName;
        registered = ::RegisterClassW(&view_class) != 0;
    }
    // A child of the message-only parent until the host gives it a place in its window.
    HWND window =
        ::CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                          HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    }
    return window;
}

} // namespace

// The engine and the view are set together, and only when creation succeeds; the two switches are
// read before anything can fail.
struct ViewController::Impl {
    std::unique_ptr<TestEngine> engine;
    std::unique_ptr<TestView> view;
    bool first_frame_before = false;
    bool font_probe = false;
};

ViewController::ViewController(int width, int height, const EngineProject& project)
    : impl_(std::make_unique<Impl>()) {
    std::string options;
    // Engine options are joined with commas: 1, 2, 3 gives "1,2,3", and no options gives an empty
    // list.
    for (std::int32_t option : project.engine_options()) {
        if (!options.empty()) {
            options += ',';
        }
        options += std::to_string(option);
    }
    AppendLogLine("view-controller-create width=" + std::to_string(width) +
                  " height=" + std::to_string(height) + " assets=" + Narrow(project.assets_path()) +
                  " icu=" + Narrow(project.icu_data_path()) +
                  " module=" + Narrow(project.module_path()) + " entrypoint=[" +
                  project.entrypoint() + "] options=" + options);

    // The "engine" value of the fail switch fails before the module is loaded; "view" fails after
    // the entry point has already run.
    const std::string fail = test::ReadSwitch(test::kFailVariable);
    impl_->first_frame_before = test::ReadSwitch(test::kFirstFrameVariable) == "before";
    impl_->font_probe = test::ReadSwitch(test::kFontProbeVariable) == "1";
    if (fail == "engine") {
        ReportFailure();
        return;
    }

    HMODULE module = ::LoadLibraryA(Narrow(ResolveBesideProgram(project.module_path())).c_str());
    if (module == nullptr) {
        ReportFailure();
        return;
    }
    const std::string entrypoint_name =
        project.entrypoint().empty() ? ORV_MODULE_DEFAULT_ENTRYPOINT : project.entrypoint();
    auto entrypoint = reinterpret_cast<OrvModuleEntry>(
        reinterpret_cast<void*>(::GetProcAddress(module, entrypoint_name.c_str())));
    if (entrypoint == nullptr) {
        ::FreeLibrary(module);
        ReportFailure();
        return;
    }
    auto engine = std::make_unique<TestEngine>(module);
    // The pointers stay valid while the project's argument strings do, which covers the call
    // below; its return value is not looked at.
    std::vector<const char*> argv;
    for (const std::string& argument : project.entrypoint_arguments()) {
        argv.push_back(argument.c_str());
    }
    entrypoint(static_cast<int>(argv.size()), argv.data());

    // Returning here destroys the local engine, which logs engine-shutdown and frees the module,
    // so the entry point has run but no engine is kept.
    if (fail == "view") {
        ReportFailure();
        return;
    }
    HWND view_window = CreateViewWindow(width, height, engine.get());
    if (view_window == nullptr) {
        ReportFailure();
        return;
    }
    engine->SetView(view_window);
    impl_->engine = std::move(engine);
    impl_->view = std::make_unique<TestView>(view_window);

    if (impl_->font_probe) {
        AppendLogLine("font-probe create");
        ::EnumThreadWindows(::GetCurrentThreadId(), SendFontChange, 0);
    }
    // "before" draws synchronously, inside this constructor and so before the host can arm a
    // next-frame callback; otherwise the frame waits for the message loop.
    if (impl_->first_frame_before) {
        impl_->engine->DrawFrame();
    } else {
        ::PostMessageW(view_window, kDrawFrameMessage, 0, 0);
    }
}

// Logs whether the host's class is still registered while a view exists. With the font probe on
// and a view whose root is not the view itself, it also sends WM_FONTCHANGE to that root.
ViewController::~ViewController() {
    if (impl_->view) {
        HWND root = ::GetAncestor(impl_->view->window(), GA_ROOT);
        AppendLogLine("view-controller-destroy class-registered=" +
                      std::string(HostClassRegistered() ? "1" : "0"));
        if (impl_->font_probe && root != impl_->view->window()) {
            AppendLogLine("font-probe destroy");
            ::SendMessageW(root, WM_FONTCHANGE, 0, 0);
        }
    }
    // The view goes first because its window's user data points at the engine, so the engine must
    // outlive it.
    impl_->view.reset();
    impl_->engine.reset();
}

Engine* ViewController::engine() const {
    return impl_->engine.get();
}

View* ViewController::view() const {
    return impl_->view.get();
}

// Posts rather than drawing in place, so the extra frame is drawn from the message loop after the
// current call returns.
void ViewController::ForceRedraw() {
    AppendLogLine("force-redraw");
    if (impl_->view) {
        ::PostMessageW(impl_->view->window(), kDrawFrameMessage, 0, 0);
    }
}

std::optional<std::intptr_t>
ViewController::HandleTopLevelWindowProc(const WindowMessage& message) {
    // The first top-level message seen while a view exists records the host's class name, which
    // HostClassRegistered and DllMain read later.
    if (HostClassName.empty() && impl_->view) {
        wchar_t class_name[256];
        const int length = ::GetClassNameW(reinterpret_cast<HWND>(message.window), class_name, 256);
        HostClassName.assign(class_name, static_cast<std::size_t>(length));
    }
    switch (message.message) {
    // WM_FONTCHANGE is logged but left unhandled, so the host goes on to process it; the probe is
    // the only message answered here.
    case WM_FONTCHANGE:
        AppendLogLine("offered font-change");
        break;
    case test::kProbeMessage:
        AppendLogLine("offered probe");
        return test::kProbeResult;
    }
    return std::nullopt;
}

std::uint32_t GetDpiForMonitor(NativeMonitor monitor) {
    // With the fail switch set to "window", a DPI query installs the hook that blocks the next
    // window created on this thread; the null check keeps it to one hook at a time.
    if (test::ReadSwitch(test::kFailVariable) == "window" && WindowCreationBlocker == nullptr) {
        WindowCreationBlocker =
            ::SetWindowsHookExW(WH_CBT, BlockWindowCreation, nullptr, ::GetCurrentThreadId());
    }
    // 96 is the fallback when the monitor's DPI cannot be read.
    UINT dpi_x = 96;
    UINT dpi_y = 96;
    if (FAILED(::GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpi_x,
                                  &dpi_y))) {
        dpi_x = 96;
    }
    AppendLogLine("monitor-dpi " + std::to_string(dpi_x));
    return dpi_x;
}

void ResyncOutputStreams() {
    AppendLogLine("resync-output-streams");
}

} // namespace orv

extern "C" void OrvPluginRegistrarAddPlugin(OrvPluginRegistrarRef registrar,
                                            const char* plugin_name) {
    orv::test::AppendLogLine("plugin " + std::string(plugin_name) +
                             " registrar=" + registrar->name);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The end of the process: by now the host has ended its window object.
    if (reason == DLL_PROCESS_DETACH && !orv::HostClassName.empty()) {
        // Logs only if a host class name was ever recorded, that is, only if the host sent a
        // top-level message while a view existed.
        orv::test::AppendLogLine("engine-unload class-registered=" +
                                 std::string(orv::HostClassRegistered() ? "1" : "0"));
    }
    return TRUE;
}
