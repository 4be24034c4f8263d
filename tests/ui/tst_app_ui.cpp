#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>

using namespace orv;
using namespace std::chrono_literals;

namespace {
QWidget* page(const QString& name) {
    auto* widget = new QLabel(name);
    widget->setObjectName(name);
    return widget;
}

QStringList names(const Navigator& navigator) {
    QStringList out;
    for (QWidget* widget : navigator.pages())
        out.append(widget->objectName());
    return out;
}
} // namespace

class TestAppUi : public QObject {
    Q_OBJECT
private slots:
    void navigatorStack();
    void snackBarOutlivesItsPage();
    void themeSwitchTakes200ms();
};

void TestAppUi::navigatorStack() {
    Navigator navigator;
    navigator.push(page("home"));
    navigator.push(page("settings"));
    navigator.push(page("update"));
    QCOMPARE(names(navigator), (QStringList{"home", "settings", "update"}));
    QVERIFY(navigator.pop());
    QCOMPARE(navigator.top()->objectName(), QStringLiteral("settings"));
    navigator.pushReplacement(page("setup"));
    QCOMPARE(names(navigator), (QStringList{"home", "setup"}));
    navigator.push(page("more"));
    navigator.popUntilFirst();
    QCOMPARE(names(navigator), QStringList{"home"});
    QVERIFY(!navigator.pop());
    QCOMPARE(names(navigator), QStringList{"home"});
}

void TestAppUi::snackBarOutlivesItsPage() {
    test::FakeClock clock;
    QWidget frame;
    frame.resize(800, 600);
    auto* navigator = new Navigator(&frame);
    new Messenger(clock, &frame);
    frame.show();
    navigator->push(page("home"));
    QWidget* settings = page("settings");
    navigator->push(settings);
    Messenger::of(settings)->showSnackBar(QStringLiteral("保存しました"));
    QPointer<QWidget> gone(settings);
    navigator->pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
    Messenger* messenger = frame.findChild<Messenger*>();
    QCOMPARE(messenger->currentText(), QStringLiteral("保存しました"));
    clock.advance(3999ms);
    QCOMPARE(messenger->currentText(), QStringLiteral("保存しました"));
    clock.advance(1ms);
    QCOMPARE(messenger->currentText(), QString());
}

void TestAppUi::themeSwitchTakes200ms() {
    test::FakeClock clock;
    QWidget target;
    ThemeAnimator theme(clock, &target);
    theme.apply(AppThemeMode::light);
    const QColor light = AppTheme::light().color(QPalette::Window);
    const QColor dark = AppTheme::dark().color(QPalette::Window);
    QCOMPARE(target.palette().color(QPalette::Window), light);
    QVERIFY(light.lightness() > dark.lightness());
    // Both come from the one seed: the same hue.
    QCOMPARE(AppTheme::light().color(QPalette::Highlight).hslHue(),
             AppTheme::dark().color(QPalette::Highlight).hslHue());

    theme.apply(AppThemeMode::dark);
    clock.advance(100ms);
    const int midway = target.palette().color(QPalette::Window).lightness();
    QVERIFY(midway < light.lightness());
    QVERIFY(midway > dark.lightness());
    clock.advance(100ms);
    QCOMPARE(target.palette().color(QPalette::Window), dark);
    QVERIFY(theme.isDark());
}

ORV_TEST_MAIN(TestAppUi)
#include "tst_app_ui.moc"
