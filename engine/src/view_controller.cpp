#include "orv/engine/view_controller.h"

#include "qt_engine.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <iostream>

namespace orv {

struct ViewController::Impl {
    // The view goes first, taking the module's widgets with it, then the engine.
    std::unique_ptr<QtEngine> engine;
    std::unique_ptr<QtView> view;

    ~Impl() {
        view.reset();
        engine.reset();
    }
};

ViewController::ViewController(int width, int height, const EngineProject& project)
    : impl_(std::make_unique<Impl>()) {
    // The module draws with widgets; without an application object there is nothing to draw on.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        QtEngine::running() != nullptr) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        return;
    }
    auto engine = std::make_unique<QtEngine>();
    auto view = std::make_unique<QtView>(width, height);
    if (!engine->Run(project, view.get())) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        return;
    }
    impl_->view = std::move(view);
    impl_->engine = std::move(engine);
}

ViewController::~ViewController() = default;

Engine* ViewController::engine() const {
    return impl_->engine.get();
}

View* ViewController::view() const {
    return impl_->view.get();
}

void ViewController::ForceRedraw() {
    if (impl_->engine) {
        impl_->engine->ScheduleFrame();
    }
}

std::optional<std::intptr_t> ViewController::HandleTopLevelWindowProc(const WindowMessage&) {
    // Qt delivers the window's events to the view itself; nothing comes through here on Linux.
    return std::nullopt;
}

std::uint32_t GetDpiForMonitor(NativeMonitor monitor) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return 96;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (monitor >= static_cast<NativeMonitor>(screens.size())) {
        return 96;
    }
    const qreal dpi = screens.at(static_cast<qsizetype>(monitor))->logicalDotsPerInch();
    return dpi > 0 ? static_cast<std::uint32_t>(dpi) : 96;
}

void ResyncOutputStreams() {
    std::ios::sync_with_stdio(true);
}

} // namespace orv
