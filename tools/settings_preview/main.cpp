#include "core/lab_settings.h"
#include "core/network_guard.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "frame/settings_pages.h"
#include "screens/settings/settings_screen.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

// The program's frame with the settings page open over the connected home, for screenshots of
// the page against a simulated camera: connects over the USB-C link as the offline home does,
// then opens the page. Lab mode only (loopback).
int main(int argc, char* argv[]) {
    using namespace orv;
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption press(QStringLiteral("press"),
                             QStringLiteral("After the page's first sync, press this button."),
                             QStringLiteral("name"));
    QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."),
                              QStringLiteral("pixels"), QStringLiteral("720"));
    parser.addOptions({press, height});
    parser.process(application);

    LabSettings lab = LabSettings::fromEnvironment();
    if (!lab.lab) {
        std::fprintf(stderr, "settings_preview: runs in lab mode only (ORVCAM_LAB=1)\n");
        return 2;
    }
    netguard::setLoopbackOnly(true);
    std::unique_ptr<PrefsStore> prefs = AppScope::openPrefs(lab);
    AppScope scope(SystemClock::instance(), std::move(lab), std::move(prefs));
    std::unique_ptr<OrvcamApp> frame(buildOrvcamApp(scope));
    frame->theme()->setApplicationWide(true);
    frame->setWindowTitle(QStringLiteral("orv_cam_qx_live"));
    frame->resize(1280, parser.value(height).toInt());
    frame->show();

    const QString toPress = parser.value(press);
    auto openWhenHome = std::make_shared<QTimer>();
    QObject::connect(openWhenHome.get(), &QTimer::timeout, frame.get(), [&, openWhenHome] {
        QWidget* top = frame->navigator()->top();
        if (top == nullptr || top->objectName() != QLatin1String("homeScreen") ||
            !scope.camNotifier().state().endpoint)
            return;
        openWhenHome->stop();
        SettingsScreen* page = buildSettingsScreen(scope);
        frame->navigator()->push(page);
        if (toPress.isEmpty())
            return;
        auto pressed = std::make_shared<bool>(false);
        QObject::connect(page, &SettingsScreen::syncEnded, page, [page, toPress, pressed] {
            for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
                if (!*pressed && button->accessibleName() == toPress && button->isVisible()) {
                    *pressed = true;
                    button->click();
                }
        });
    });
    openWhenHome->start(100);
    scope.camNotifier().connectUsb();
    return application.exec();
}
