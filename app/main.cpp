#include "core/lab_settings.h"
#include "core/network_guard.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/app_start.h"
#include "frame/orvcam_app.h"
#include "models/cam_endpoint.h"
#include "orv/engine/module_entry.h"
#include "orv/engine/root_widget.h"
#include "platform/system_theme.h"
#include "ui/app_theme.h"
#include "ui/theme/app_style.h"

#include <QApplication>
#include <QLocale>

namespace orv {

namespace {

void startRoot(AppScope* scope, SystemTheme* desktop) {
    OrvcamApp* app = buildOrvcamApp(*scope, desktop);
    app->theme()->setApplicationWide(true);
    if (!RunRootWidget(app))
        delete app;
}

} // namespace

} // namespace orv

// The module's entry point. The arguments the engine passes are not read.
extern "C" __attribute__((visibility("default"))) int orv_app_main(int, const char* const*) {
    using namespace orv;
    // The toolkit: one style for every platform, English for its own texts.
    QApplication::setStyle(new AppStyle);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    LabSettings lab = LabSettings::fromEnvironment();
    if (lab.lab)
        netguard::setLoopbackOnly(true);
    setCameraHttpPort(lab.cameraPort);
    std::unique_ptr<PrefsStore> prefs = AppScope::openPrefs(lab);
    // The scope lives as long as the application object: the screens refer to it to the end.
    auto* scope = new AppScope(SystemClock::instance(), std::move(lab), std::move(prefs), qApp);
    // Asked now, so that the desktop's answer is usually there before the first frame.
    SystemTheme* desktop = readSystemTheme().release();
    desktop->setParent(qApp);

    AppStart start;
    start.clock = &scope->clock();
    start.cloud = &scope->cloud();
    start.initializeMedia = initializeMediaLibrary;
    start.startRoot = [scope, desktop] { startRoot(scope, desktop); };
    startApp(std::move(start));
    return 0;
}
