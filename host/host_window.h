#pragma once

#include "orv/engine/engine_project.h"
#include "orv/engine/view_controller.h"
#include "win32_window.h"

#include <memory>

namespace orv {

// The main window: hosts the engine's view, registers the native plug-ins and shows itself once
// the engine has drawn a frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject& project);
    ~HostWindow() override;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    LRESULT HandleMessage(HWND window, UINT const message, WPARAM const wparam,
                          LPARAM const lparam) noexcept override;

private:
    void ShowOnFirstFrame();

    EngineProject project_;
    std::unique_ptr<ViewController> view_controller_;
};

} // namespace orv
