#include "orv/engine/view_controller.h"
#include "orv/plugins/app_plugin_table.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    orv::EngineProject project(L"data");
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    project.SetEntrypointArguments(std::move(arguments));

    const double scale = orv::GetDpiForMonitor(0) / 96.0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("orv_cam_qx_live"));
    window.resize(static_cast<int>(1280 * scale), static_cast<int>(720 * scale));

    auto view_controller =
        std::make_unique<orv::ViewController>(window.width(), window.height(), project);
    if (view_controller->engine() == nullptr || view_controller->view() == nullptr) {
        return 1;
    }
    orv::RegisterAppPlugins(view_controller->engine());

    QWidget* view = QWidget::find(static_cast<WId>(view_controller->view()->GetNativeWindow()));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // Shown on the first frame only: until the module has drawn, there is nothing to show.
    view_controller->engine()->SetNextFrameCallback([&window]() {
        window.show();
        window.activateWindow();
    });
    view_controller->ForceRedraw();

    const int exit_code = application.exec();
    // The view is the window's child; it leaves the window before the controller destroys it.
    view->setParent(nullptr);
    view_controller.reset();
    return exit_code;
}
