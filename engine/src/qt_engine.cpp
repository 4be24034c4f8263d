#include "qt_engine.h"

#include "orv/engine/module_entry.h"
#include "orv/engine/root_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace orv {

namespace {

// Off unless asked for (QT_LOGGING_RULES): a line for each plug-in as it attaches, so that the
// order the program registered them in can be seen from outside.
Q_LOGGING_CATEGORY(lcPlugins, "orv.engine.plugins", QtInfoMsg)

QtEngine* RunningEngine = nullptr;

// Relative project paths are taken from the program's own folder, not from wherever it was
// started.
QString ResolveBesideProgram(const std::wstring& path) {
    const QString given = QString::fromStdWString(path);
    return QDir(QCoreApplication::applicationDirPath()).filePath(given);
}

} // namespace

QtEngine::QtEngine() = default;

QtEngine::~QtEngine() {
    *alive_ = false;
    if (RunningEngine == this) {
        RunningEngine = nullptr;
    }
    // The module's widgets go with the view before the module's code is unloaded; the library
    // itself stays mapped, since Qt may still hold pointers into it (meta objects, resources).
}

bool QtEngine::Run(const EngineProject& project, QtView* view) {
    module_.setFileName(ResolveBesideProgram(project.module_path()));
    if (!module_.load()) {
        return false;
    }
    const std::string name =
        project.entrypoint().empty() ? ORV_MODULE_DEFAULT_ENTRYPOINT : project.entrypoint();
    auto entry = reinterpret_cast<OrvModuleEntry>(module_.resolve(name.c_str()));
    if (entry == nullptr) {
        return false;
    }
    view_ = view;
    running_ = true;
    RunningEngine = this;

    std::vector<const char*> argv;
    for (const std::string& argument : project.entrypoint_arguments()) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    entry(static_cast<int>(argv.size() - 1), argv.data());
    return true;
}

OrvPluginRegistrarRef QtEngine::GetRegistrarForPlugin(const std::string& plugin_name) {
    if (!running_) {
        std::fputs("Cannot get plugin registrar on an engine that isn't running; call Run first.\n",
                   stderr);
        std::fflush(stderr);
        return nullptr;
    }
    std::unique_ptr<OrvPluginRegistrar>& registrar = registrars_[plugin_name];
    if (!registrar) {
        registrar = std::make_unique<OrvPluginRegistrar>();
        registrar->name = plugin_name;
        registrar->log = &registered_;
    }
    return registrar.get();
}

void QtEngine::SetNextFrameCallback(std::function<void()> callback) {
    next_frame_callback_ = std::move(callback);
}

void QtEngine::ReloadSystemFonts() {
    // Setting the application font again makes every widget lay its text out anew with the
    // fonts the system has now.
    QApplication::setFont(QApplication::font());
    if (view_ != nullptr) {
        view_->widget()->update();
    }
}

void QtEngine::ScheduleFrame() {
    if (frame_pending_ || view_ == nullptr || view_->root() == nullptr) {
        return;
    }
    frame_pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive]() {
        if (alive.expired()) {
            return;
        }
        DrawFrame();
    });
}

void QtEngine::DrawFrame() {
    frame_pending_ = false;
    if (view_ == nullptr || view_->root() == nullptr) {
        return;
    }
    view_->widget()->update();
    ++frames_;
    if (next_frame_callback_) {
        std::function<void()> callback = std::move(next_frame_callback_);
        next_frame_callback_ = nullptr;
        callback();
    }
}

QtEngine* QtEngine::running() {
    return RunningEngine;
}

void QtEngine::AttachRoot(QWidget* root) {
    view_->SetRoot(root);
    ScheduleFrame();
}

QtView::QtView(int width, int height) : widget_(std::make_unique<QWidget>()) {
    widget_->setAttribute(Qt::WA_NativeWindow);
    widget_->resize(width, height);
    auto* layout = new QVBoxLayout(widget_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QtView::~QtView() = default;

NativeWindow QtView::GetNativeWindow() const {
    return static_cast<NativeWindow>(widget_->winId());
}

void QtView::SetRoot(QWidget* root) {
    delete root_.data();
    root_ = root;
    widget_->layout()->addWidget(root);
}

bool RunRootWidget(QWidget* root) {
    QtEngine* engine = QtEngine::running();
    if (engine == nullptr || root == nullptr) {
        return false;
    }
    engine->AttachRoot(root);
    return true;
}

} // namespace orv

extern "C" void OrvPluginRegistrarAddPlugin(OrvPluginRegistrarRef registrar,
                                            const char* plugin_name) {
    if (registrar == nullptr || plugin_name == nullptr) {
        return;
    }
    registrar->log->push_back(plugin_name);
    qCDebug(orv::lcPlugins, "[Engine] plug-in registered: %s", plugin_name);
}
