#include "core/lab_settings.h"
#include "core/network_guard.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/app_start.h"
#include "frame/orvcam_app.h"
#include "frame/settings_pages.h"
#include "models/cam_endpoint.h"
#include "screens/settings/settings_screen.h"
#include "services/cam/cam_notifier.h"
#include "services/prefs/app_prefs_notifier.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/theme/app_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QTimer>
#include <cstdio>

// The program's frame with the settings page open over the connected home, for screenshots of
// the page and of the pages it opens against a simulated camera and its fake cloud: starts as the
// program does (the cloud first), connects over the USB-C link as the offline home does, opens the
// page once the camera's status is read, then presses the buttons named by --press in order,
// each as soon as it can be pressed.
// Lab mode only (loopback).
int main(int argc, char* argv[]) {
    using namespace orv;
    QApplication application(argc, argv);
    QApplication::setStyle(new AppStyle);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption press(
        QStringLiteral("press"),
        QStringLiteral("Press this button once it shows and is enabled; repeat for a sequence."),
        QStringLiteral("name"));
    QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Window width."),
                             QStringLiteral("pixels"), QStringLiteral("1280"));
    QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."),
                              QStringLiteral("pixels"), QStringLiteral("720"));
    QCommandLineOption theme(QStringLiteral("theme"),
                             QStringLiteral("light or dark; without it the stored setting holds."),
                             QStringLiteral("theme"));
    parser.addOptions({press, width, height, theme});
    parser.process(application);

    const QString themeName = parser.value(theme);
    if (!themeName.isEmpty() && themeName != QLatin1String("light") &&
        themeName != QLatin1String("dark")) {
        std::fprintf(stderr, "settings_preview: --theme is light or dark\n");
        return 2;
    }

    LabSettings lab = LabSettings::fromEnvironment();
    if (!lab.lab) {
        std::fprintf(stderr, "settings_preview: runs in lab mode only (ORVCAM_LAB=1)\n");
        return 2;
    }
    netguard::setLoopbackOnly(true);
    setCameraHttpPort(lab.cameraPort);
    std::unique_ptr<PrefsStore> prefs = AppScope::openPrefs(lab);
    AppScope scope(SystemClock::instance(), std::move(lab), std::move(prefs));
    // Stored as the settings page stores it, so that the page shows the theme it is drawn in.
    if (!themeName.isEmpty()) {
        AppSettings settings = scope.appPrefs().state();
        settings.darkMode =
            themeName == QLatin1String("dark") ? ThemeModePref::dark : ThemeModePref::light;
        scope.appPrefs().update(settings);
    }
    std::unique_ptr<OrvcamApp> frame(buildOrvcamApp(scope));
    frame->theme()->setApplicationWide(true);
    frame->setWindowTitle(QStringLiteral("orv_cam_qx_live"));
    frame->resize(parser.value(width).toInt(), parser.value(height).toInt());

    auto toPress = std::make_shared<QStringList>(parser.values(press));
    auto presser = std::make_shared<QTimer>();
    QObject::connect(presser.get(), &QTimer::timeout, frame.get(), [&frame, toPress, presser] {
        if (toPress->isEmpty()) {
            presser->stop();
            return;
        }
        for (QAbstractButton* button : frame->findChildren<QAbstractButton*>())
            if (button->accessibleName() == toPress->constFirst() && button->isVisible() &&
                button->isEnabled()) {
                toPress->removeFirst();
                button->click();
                return;
            }
    });
    auto openWhenHome = std::make_shared<QTimer>();
    QObject::connect(openWhenHome.get(), &QTimer::timeout, frame.get(),
                     [&frame, &scope, openWhenHome, presser] {
                         // Opened once the camera's status is in, as a person would open it
                         // after the home shows the camera: the page's release check compares
                         // with the running version it reads then, and a check made without one
                         // stands for a day (the update page then offers no update).
                         QWidget* top = frame->navigator()->top();
                         const CamState& cam = scope.camNotifier().state();
                         if (top == nullptr || top->objectName() != QLatin1String("homeScreen") ||
                             !cam.endpoint || !cam.status)
                             return;
                         openWhenHome->stop();
                         frame->navigator()->push(buildSettingsScreen(scope));
                         presser->start(100);
                     });

    AppStart start;
    start.clock = &scope.clock();
    start.cloud = &scope.cloud();
    start.initializeMedia = [] {};
    start.startRoot = [&frame, &scope, openWhenHome] {
        frame->show();
        openWhenHome->start(100);
        scope.camNotifier().connectUsb();
    };
    startApp(std::move(start));
    return application.exec();
}
