#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/pill_button.h"
#include "ui/theme/hct.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace orv;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orv::PillFill)
Q_DECLARE_METATYPE(orv::RoleOf)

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
    void pillsFollowEveryThemeSwitch_data();
    void pillsFollowEveryThemeSwitch();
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
    // Both come from the one seed: the same hue, told apart by tone alone.
    const Hct lightPrimary = Hct::fromArgb(AppTheme::light().color(QPalette::Highlight).rgb());
    const Hct darkPrimary = Hct::fromArgb(AppTheme::dark().color(QPalette::Highlight).rgb());
    QVERIFY(std::abs(lightPrimary.hue - darkPrimary.hue) < 2.0);
    QVERIFY(darkPrimary.tone - lightPrimary.tone > 35);

    theme.apply(AppThemeMode::dark);
    clock.advance(100ms);
    const int midway = target.palette().color(QPalette::Window).lightness();
    QVERIFY(midway < light.lightness());
    QVERIFY(midway > dark.lightness());
    clock.advance(100ms);
    QCOMPARE(target.palette().color(QPalette::Window), dark);
    QVERIFY(theme.isDark());
}

void TestAppUi::pillsFollowEveryThemeSwitch_data() {
    QTest::addColumn<PillFill>("fill");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<RoleOf>("role");
    QTest::newRow("primary") << PillFill::primary << true << &ColorScheme::primary;
    QTest::newRow("tonal") << PillFill::tonal << true << &ColorScheme::secondaryContainer;
    QTest::newRow("disabled") << PillFill::primary << false
                              << &ColorScheme::surfaceContainerHighest;
}

void TestAppUi::pillsFollowEveryThemeSwitch() {
    QFETCH(PillFill, fill);
    QFETCH(bool, enabled);
    QFETCH(RoleOf, role);
    test::FakeClock clock;
    QWidget frame;
    ThemeAnimator theme(clock, &frame);
    theme.apply(AppThemeMode::light);
    auto* button = new QPushButton(QStringLiteral("再検出"), &frame);
    button->setMinimumHeight(36);
    paintAsPill(button, fill, 20);
    button->setEnabled(enabled);
    button->resize(button->minimumSizeHint().expandedTo(button->minimumSize()));
    QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 40);
    for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::light}) {
        theme.apply(mode);
        clock.advance(ThemeAnimator::switchDuration);
        const QPalette expected = mode == AppThemeMode::dark ? AppTheme::dark() : AppTheme::light();
        const QImage picture = button->grab().toImage();
        // Inside the pill's rounded end, clear of the label.
        QCOMPARE(picture.pixelColor(button->height() / 2, button->height() / 2).rgb(),
                 (AppTheme::scheme(mode == AppThemeMode::dark).*role).rgb());
        // The rounded end leaves the corner to the window beneath.
        QCOMPARE(picture.pixelColor(0, 0).rgb(), expected.color(QPalette::Window).rgb());
    }
}

ORV_TEST_MAIN(TestAppUi)
#include "tst_app_ui.moc"
