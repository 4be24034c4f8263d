#pragma once

#include "orv/engine/view_controller.h"

#include <QLibrary>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct OrvPluginRegistrar {
    std::string name;
    std::vector<std::string>* log = nullptr;
};

namespace orv {

class QtView;

// The engine on Qt: loads the application module, runs its entry point and draws frames of the
// root widget the module hands over. Only one engine runs at a time in a process.
class QtEngine final : public Engine {
public:
    QtEngine();
    ~QtEngine() override;

    // Loads the module and runs its entry point (the project's, or the default one) with the
    // entry arguments, on the given view. False when the module or its entry point is missing.
    bool Run(const EngineProject& project, QtView* view);
    bool IsRunning() const { return running_; }

    OrvPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;
    void SetNextFrameCallback(std::function<void()> callback) override;
    void ReloadSystemFonts() override;

    // A frame follows on the event loop, once the module has given its root widget.
    void ScheduleFrame();
    int frames() const { return frames_; }
    // The plug-in names in the order they attached themselves.
    const std::vector<std::string>& registered_plugins() const { return registered_; }

    static QtEngine* running();
    void AttachRoot(QWidget* root);

private:
    void DrawFrame();

    QLibrary module_;
    QtView* view_ = nullptr;
    bool running_ = false;
    bool frame_pending_ = false;
    int frames_ = 0;
    std::function<void()> next_frame_callback_;
    std::map<std::string, std::unique_ptr<OrvPluginRegistrar>> registrars_;
    std::vector<std::string> registered_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The surface: a native widget that the root widget fills.
class QtView final : public View {
public:
    QtView(int width, int height);
    ~QtView() override;

    NativeWindow GetNativeWindow() const override;
    QWidget* widget() const { return widget_.get(); }
    void SetRoot(QWidget* root);
    QWidget* root() const { return root_; }

private:
    std::unique_ptr<QWidget> widget_;
    QPointer<QWidget> root_;
};

} // namespace orv
