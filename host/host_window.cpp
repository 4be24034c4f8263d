#include "host_window.h"

#include "app_plugins.h"

namespace orv {

HostWindow::HostWindow(const EngineProject& project) : project_(project) {}

HostWindow::~HostWindow() {
    view_controller_.reset();
}

bool HostWindow::OnCreate() {
    if (!Win32Window::OnCreate()) {
        return false;
    }

    const RECT frame = ClientArea();
    view_controller_ = std::make_unique<ViewController>(frame.right - frame.left,
                                                        frame.bottom - frame.top, project_);
    if (view_controller_->engine() == nullptr || view_controller_->view() == nullptr) {
        return false;
    }
    RegisterAppPlugins(view_controller_->engine());
    AttachChildContent(reinterpret_cast<HWND>(view_controller_->view()->GetNativeWindow()));

    view_controller_->engine()->SetNextFrameCallback([this]() { ShowOnFirstFrame(); });

    // The engine may have drawn its first frame before the callback was armed; a forced redraw
    // makes sure another frame follows, so that the window is shown in any case.
    view_controller_->ForceRedraw();

    return true;
}

void HostWindow::OnDestroy() {
    if (view_controller_) {
        // The field is cleared before the controller goes, so that messages sent while the engine
        // shuts down are not offered to it.
        std::unique_ptr<ViewController> view_controller = std::move(view_controller_);
        view_controller.reset();
    }

    Win32Window::OnDestroy();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT const message, WPARAM const wparam,
                                  LPARAM const lparam) noexcept {
    // The view sees every top-level message first: plug-ins and the engine may handle some.
    if (view_controller_) {
        std::optional<std::intptr_t> result = view_controller_->HandleTopLevelWindowProc(
            WindowMessage{reinterpret_cast<NativeWindow>(window), message, wparam, lparam});
        if (result) {
            return *result;
        }
        if (message == WM_FONTCHANGE) {
            view_controller_->engine()->ReloadSystemFonts();
        }
    }

    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::ShowOnFirstFrame() {
    Show();
}

} // namespace orv
