#pragma once

#include "orv/engine/engine_api.h"
#include "orv/engine/engine_project.h"
#include "orv/engine/plugin_registrar.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv {

// Platform handles travel as plain integers: a window handle (HWND on Windows, the window id on
// X11) and a monitor handle (HMONITOR on Windows).
using NativeWindow = std::uintptr_t;
using NativeMonitor = std::uintptr_t;

// A message for a top-level window, in the platform's own numbering.
struct WindowMessage {
    NativeWindow window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// The running engine: owned by its view controller.
class Engine {
public:
    virtual ~Engine() = default;
    // The registrar under which the plug-in of that name attaches itself.
    virtual OrvPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) = 0;
    // Called once, after the next frame the engine draws.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ReloadSystemFonts() = 0;
};

// The surface the application draws into: owned by its view controller.
class View {
public:
    virtual ~View() = default;
    virtual NativeWindow GetNativeWindow() const = 0;
};

// Creates the engine from the project, starts the application module on it and makes a view of
// the given size. When that fails it writes "Failed to create view controller." on standard error
// and has neither engine nor view. Destroying it destroys the view and shuts the engine down with
// the application.
class ORV_ENGINE_API ViewController {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const;
    View* view() const;

    // Makes the engine draw a frame even when nothing changed.
    void ForceRedraw();

    // Offers a message of the top-level window to the view first; a result means the view handled
    // it and the window's own handling is skipped.
    std::optional<std::intptr_t> HandleTopLevelWindowProc(const WindowMessage& message);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The DPI of a monitor (96 when it cannot be told).
ORV_ENGINE_API std::uint32_t GetDpiForMonitor(NativeMonitor monitor);

// Puts the engine's own output streams in step with the process's standard streams, after these
// were re-opened on a new console.
ORV_ENGINE_API void ResyncOutputStreams();

} // namespace orv
