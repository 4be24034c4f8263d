#include "choose_control.h"
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/control_keys.h"
#include "ui/dialog_host.h"
#include "ui/elided_label.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/pill_button.h"
#include "ui/plain_tool_tips.h"
#include "ui/pressable.h"
#include "ui/segment_button.h"
#include "ui/spinning_indicator.h"
#include "ui/symbol_icon.h"
#include "ui/theme/hct.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>

using namespace orv;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orv::PillFill)
Q_DECLARE_METATYPE(orv::RoleOf)
Q_DECLARE_METATYPE(orv::Symbol)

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
    void snackBarTextFollowsEveryThemeSwitch_data();
    void snackBarTextFollowsEveryThemeSwitch();
    void snackBarKeepsItsActionsInside_data();
    void snackBarKeepsItsActionsInside();
    void longTextIsCutWhereItHasNoRoom_data();
    void longTextIsCutWhereItHasNoRoom();
    void themeSwitchTakes200ms();
    void pillsFollowEveryThemeSwitch_data();
    void pillsFollowEveryThemeSwitch();
    void spinnerTurnsOnlyWhileShown();
    void symbolsFollowThePalette_data();
    void symbolsFollowThePalette();
    void questionsBreakBetweenPhrases_data();
    void questionsBreakBetweenPhrases();
    void toolTipsShowTheirTextAsItStands_data();
    void toolTipsShowTheirTextAsItStands();
    void customControlsChosenEveryWay_data();
    void customControlsChosenEveryWay();
    void closedDialogsGiveTheFocusBack();
};

namespace {

// How many fully drawn pixels of `picture` are `colour`, and how many are something else.
std::pair<int, int> opaquePixels(const QImage& picture, const QColor& colour) {
    int same = 0;
    int other = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() == 255)
                ++(pixel.rgb() == colour.rgb() ? same : other);
        }
    return {same, other};
}

} // namespace

void TestAppUi::symbolsFollowThePalette_data() {
    QTest::addColumn<Symbol>("symbol");
    for (int i = 0; i <= int(Symbol::document); ++i)
        QTest::addRow("symbol %d", i) << Symbol(i);
}

// Every symbol, as a button's icon and on its own, is drawn in its role's colour of the palette
// it has when it is painted, and nothing of the palette before stays.
void TestAppUi::symbolsFollowThePalette() {
    QFETCH(Symbol, symbol);
    QWidget owner;
    auto* view = new SymbolView(symbol, 48, QPalette::WindowText, &owner);
    const QIcon icon = symbolIcon(symbol, QPalette::WindowText, &owner);
    const QColor light(0x00, 0x68, 0x76);
    const QColor dark(0x82, 0xD3, 0xE2);
    const QColor disabled(0x77, 0x77, 0x77);
    for (const auto& [now, before] : {std::pair(light, dark), std::pair(dark, light)}) {
        QPalette palette = owner.palette();
        palette.setColor(QPalette::Active, QPalette::WindowText, now);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, now);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        owner.setPalette(palette);
        for (const QImage& picture :
             {icon.pixmap(48, 48).toImage(),
              view->grab().toImage().convertToFormat(QImage::Format_ARGB32)}) {
            QVERIFY(opaquePixels(picture, now).first >= 20);
            QCOMPARE(opaquePixels(picture, before).first, 0);
        }
        const QImage off = icon.pixmap(48, 48, QIcon::Disabled).toImage();
        QVERIFY(opaquePixels(off, disabled).first >= 20);
        QCOMPARE(opaquePixels(off, now).first, 0);
    }
}

void TestAppUi::questionsBreakBetweenPhrases_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("frameWidth");
    const QString reboot =
        QStringLiteral("Cam を再起動します。再起動中（約 30 秒）はライブ映像が途切れ、"
                       "Wi-Fi HaLow 経由の場合は再接続が必要です。続行しますか？");
    const QString reset = QStringLiteral("Cam を工場出荷状態に戻します。Wi-Fi 認証情報（SSID / "
                                         "Passphrase）が消去され、再度 Setup Wizard "
                                         "での入力が必要になります。続行しますか？");
    for (int width : {1280, 800, 500, 360}) {
        QTest::addRow("reboot, %d wide", width) << reboot << width;
        QTest::addRow("factory reset, %d wide", width) << reset << width;
    }
}

// A question's lines end only where a phrase ends: after a comma, a full stop or a question
// mark, or at a blank between Japanese and a Latin word; never inside "約 30 秒",
// "Wi-Fi HaLow" or "続行しますか？".
void TestAppUi::questionsBreakBetweenPhrases() {
    QFETCH(QString, text);
    QFETCH(int, frameWidth);
    QWidget frame;
    frame.resize(frameWidth, 720);
    auto* pages = new Navigator(&frame);
    pages->resize(frame.size());
    new DialogHost(&frame, pages);
    frame.show();
    std::optional<bool> answer;
    askConfirm(pages,
               {.objectName = QStringLiteral("question"),
                .title = QStringLiteral("Cam"),
                .text = text,
                .noText = QStringLiteral("キャンセル"),
                .yesText = QStringLiteral("OK")},
               [&](bool yes) { answer = yes; });
    auto* label = frame.findChild<QLabel*>(QStringLiteral("dialogText"));
    QVERIFY(label);
    QCOMPARE(label->accessibleName(), text);
    QCoreApplication::processEvents();
    QVERIFY(label->window()->findChild<QWidget*>(QStringLiteral("question"))->width() <=
            frameWidth - 32);

    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines.append(label->text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)));
    }
    layout.endLayout();
    QVERIFY(!lines.isEmpty());
    const QString phraseEnds = QStringLiteral("、。？");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        const bool atBlank = line.back() == u' ' && (trimmed.back().unicode() >= 0x80 ||
                                                     lines.at(i + 1).front().unicode() >= 0x80);
        QVERIFY2(phraseEnds.contains(trimmed.back()) || atBlank, qPrintable(lines.join(u'|')));
    }
    for (const QString& kept : {QStringLiteral("30\u00A0秒"), QStringLiteral("Wi-Fi\u00A0HaLow"),
                                QStringLiteral("続行しますか？")})
        if (label->text().remove(QChar(0x2060)).contains(kept))
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString& line) { return line.contains(kept); }),
                     qPrintable(lines.join(u'|')));
    QCOMPARE(lines.join(QString()).replace(QChar(QChar::Nbsp), u' '), text);
}

void TestAppUi::toolTipsShowTheirTextAsItStands_data() {
    QTest::addColumn<QString>("tip");
    QTest::newRow("markup") << "<b>cam</b><img src=\"/nonexistent/cam.png\">";
    QTest::newRow("an entity") << "&amp; &lt;b&gt;";
    QTest::newRow("blanks kept") << "  two  blanks  ";
    QTest::newRow("line breaks kept") << "MAC:\nAA:BB";
    QTest::newRow("plain Japanese") << "名前を編集";
}

// Whatever a tool tip holds is shown as those characters; a widget without one still shows
// its parent's.
void TestAppUi::toolTipsShowTheirTextAsItStands() {
    QFETCH(QString, tip);
    QWidget window;
    new PlainToolTips(&window);
    auto* inner = new QWidget(&window);
    inner->resize(20, 20);
    window.setToolTip(tip);
    window.show();
    for (QWidget* asked : {&window, inner}) {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), asked->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(asked, &help);
        QVERIFY(QToolTip::isVisible());
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), tip);
        QCOMPARE(window.toolTip(), tip);
    }
    QToolTip::hideText();
}

// Hidden by itself or with its window, the indicator stops; shown again, it turns again.
void TestAppUi::spinnerTurnsOnlyWhileShown() {
    QWidget window;
    auto* spinner = new SpinningIndicator(18, QColor(), &window);
    QVERIFY(!spinner->isTurning());
    window.show();
    QVERIFY(spinner->isTurning());
    spinner->hide();
    QVERIFY(!spinner->isTurning());
    spinner->show();
    QVERIFY(spinner->isTurning());
    window.hide();
    QVERIFY(!spinner->isTurning());
    spinner->hide();
    window.show();
    QVERIFY(!spinner->isTurning());
    auto* unshown = new SpinningIndicator(18, QColor(), &window);
    unshown->hide();
    QVERIFY(!unshown->isTurning());
}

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

void TestAppUi::snackBarTextFollowsEveryThemeSwitch_data() {
    QTest::addColumn<bool>("applicationWide");
    QTest::newRow("the application's palette, as the program runs") << true;
    QTest::newRow("the frame's palette alone") << false;
}

void TestAppUi::snackBarTextFollowsEveryThemeSwitch() {
    QFETCH(bool, applicationWide);
    const QPalette before = QApplication::palette();
    {
        test::FakeClock clock;
        QWidget frame;
        frame.resize(800, 600);
        ThemeAnimator theme(clock, &frame);
        theme.setApplicationWide(applicationWide);
        theme.apply(AppThemeMode::light);
        auto* messenger = new Messenger(clock, &frame);
        frame.show();
        messenger->showSnackBar(QStringLiteral("デバイスが復旧しました、ライブを再開します"),
                                std::chrono::hours(1), {{QStringLiteral("再試行"), {}}});
        // Pixels close to a role's colour: the glyphs' cores.
        const auto pixelsNear = [](const QImage& picture, const QColor& colour) {
            int count = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    count += std::abs(pixel.red() - colour.red()) < 24 &&
                             std::abs(pixel.green() - colour.green()) < 24 &&
                             std::abs(pixel.blue() - colour.blue()) < 24;
                }
            return count;
        };
        for (AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
            theme.apply(mode);
            clock.advance(ThemeAnimator::switchDuration);
            const ColorScheme& expected = AppTheme::scheme(mode == AppThemeMode::dark);
            const QImage bar = messenger->grab().toImage();
            QCOMPARE(bar.pixelColor(bar.width() / 2, 2).rgb(), expected.inverseSurface.rgb());
            QVERIFY2(pixelsNear(bar, expected.inverseOnSurface) > 30, "the message in its role");
            QVERIFY2(pixelsNear(bar, expected.inversePrimary) > 30, "the actions in theirs");
        }
    }
    QApplication::setPalette(before);
}

namespace {

// Texts from outside the program as long as they come: a name of 64 characters in Japanese and
// in Latin letters without a blank, an address typed as one word.
void addLongTexts() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a Japanese name") << QStringLiteral("北側駐車場の入口カメラ２号機（ソーラー）")
                                            .repeated(3)
                                            .append(QStringLiteral("東西南北"));
    QTest::newRow("a Latin name without a blank") << QStringLiteral("W").repeated(64);
    QTest::newRow("a typed address") << QStringLiteral("192.168.100.").repeated(5).append("1234");
}

} // namespace

void TestAppUi::snackBarKeepsItsActionsInside_data() {
    addLongTexts();
}

// A message with a long name in it wraps, the name too where no blank gives a place to break:
// the whole message is shown and the bar's actions stay inside it beside the message, on a
// window as narrow as 500 pixels.
void TestAppUi::snackBarKeepsItsActionsInside() {
    QFETCH(QString, text);
    const QString message = QStringLiteral("保存しました：") + text;
    for (const int width : {1280, 500}) {
        test::FakeClock clock;
        QWidget frame;
        frame.resize(width, 720);
        auto* messenger = new Messenger(clock, &frame);
        frame.show();
        messenger->showSnackBar(
            message, std::chrono::hours(1),
            {{QStringLiteral("共有"), {}}, {QStringLiteral("フォルダを開く"), {}}});
        QCoreApplication::sendPostedEvents();
        QVERIFY(frame.rect().contains(messenger->geometry()));
        const QList<QPushButton*> actions = messenger->findChildren<QPushButton*>();
        QCOMPARE(actions.size(), 3);
        for (QPushButton* action : actions) {
            QVERIFY(action->isVisible());
            QVERIFY2(
                messenger->rect().contains(action->geometry()),
                qPrintable(action->text() + QStringLiteral(" out of the bar at %1").arg(width)));
        }
        auto* label = messenger->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(messenger->currentText(), message);
        // The whole message has room, and nothing is drawn in the label's right margin: every
        // line ends inside the label's room.
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        QVERIFY(label->geometry().right() < actions.first()->geometry().left());
        const QImage bar = messenger->grab().toImage();
        const int marginLeft = label->x() + label->contentsRect().right() + 2;
        const QColor background = bar.pixelColor(marginLeft, label->y() + 2);
        for (int x = marginLeft; x < label->geometry().right(); ++x)
            for (int y = label->y() + 2; y < label->geometry().bottom() - 2; ++y)
                QVERIFY2(bar.pixelColor(x, y) == background,
                         qPrintable(QStringLiteral("ink at %1,%2 at %3").arg(x).arg(y).arg(width)));
    }
}

void TestAppUi::longTextIsCutWhereItHasNoRoom_data() {
    addLongTexts();
}

// Where the whole text fits it is shown whole; where it does not, as much of it as fits, then
// "…"; the layout may give it as little room as the ellipsis takes, and a label given its text
// while hidden is cut when it is shown. The whole text is always its tool tip and its name.
void TestAppUi::longTextIsCutWhereItHasNoRoom() {
    QFETCH(QString, text);
    QWidget window;
    new PlainToolTips(&window);
    auto* row = new QHBoxLayout(&window);
    auto* label = new ElidedLabel(&window);
    auto* button = new QPushButton(QStringLiteral("再検出"), &window);
    row->addWidget(label, 1);
    row->addWidget(button);
    label->setFullText(text);
    QVERIFY(label->minimumSizeHint().width() < label->fontMetrics().horizontalAdvance(text) / 10);
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text));
    const int whole = window.sizeHint().width();
    for (const int width : {whole + 40, 500, 320, 120}) {
        window.resize(width, 60);
        window.show();
        QCoreApplication::sendPostedEvents();
        QVERIFY(window.rect().contains(button->geometry()));
        const QString shown = label->text();
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        if (width > whole) {
            QCOMPARE(shown, text);
        } else {
            QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
            QVERIFY(text.startsWith(shown.chopped(1)));
        }
        QCOMPARE(label->fullText(), text);
        QCOMPARE(label->property("fullText").toString(), text);
        QCOMPARE(label->toolTip(), text);
        QCOMPARE(label->accessibleName(), text);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &help);
        QVERIFY(QToolTip::isVisible());
        QTextDocument tip;
        tip.setHtml(QToolTip::text());
        QCOMPARE(tip.toPlainText(), text);
        QToolTip::hideText();
    }

    window.hide();
    label->setFullText(QStringLiteral("Garden"));
    QCOMPARE(label->text(), QStringLiteral("Garden"));
    label->setFullText(text);
    window.show();
    QCoreApplication::sendPostedEvents();
    QVERIFY(label->text().endsWith(QStringLiteral("…")));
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

// The program's own controls, a pill, a segment and a pressable panel, and the toolkit's push and
// tool buttons are chosen alike by the mouse, Space, Enter, Return and an assistive tool's press,
// Enter and Return through the frame's button keys; a segment's toggle chooses it too, and it
// never unchecks itself: its owner checks it, and it reports what it shows. Disabled, none of
// them can be chosen.
void TestAppUi::customControlsChosenEveryWay_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("way");
    for (const char* kind : {"pill", "segment", "panel", "push button", "tool button"})
        for (test::ChooseBy way :
             {test::ChooseBy::mouse, test::ChooseBy::space, test::ChooseBy::enter,
              test::ChooseBy::returnKey, test::ChooseBy::press, test::ChooseBy::toggle})
            QTest::addRow("%s, %s", kind, test::chooseByName(way)) << QString(kind) << int(way);
}

void TestAppUi::customControlsChosenEveryWay() {
    QFETCH(QString, kind);
    QFETCH(int, way);
    const auto by = test::ChooseBy(way);
    QWidget frame;
    frame.resize(400, 200);
    new ControlKeys(&frame);
    int chosen = 0;
    QWidget* control = nullptr;
    SegmentButton* segment = nullptr;
    if (kind == "pill") {
        auto* pill = new QPushButton(QStringLiteral("再検出"), &frame);
        paintAsPill(pill, PillFill::primary, 20);
        QObject::connect(pill, &QPushButton::clicked, [&] { ++chosen; });
        control = pill;
    } else if (kind == "segment") {
        segment = new SegmentButton(QStringLiteral("720p"), SegmentPlace::last, {}, &frame);
        // The owner checks the segment chosen.
        QObject::connect(segment, &QPushButton::clicked, [&] {
            ++chosen;
            segment->setChecked(true);
        });
        control = segment;
    } else if (kind == "push button") {
        auto* button = new QPushButton(QStringLiteral("保存"), &frame);
        QObject::connect(button, &QPushButton::clicked, [&] { ++chosen; });
        control = button;
    } else if (kind == "tool button") {
        auto* button = new QToolButton(&frame);
        button->setAccessibleName(QStringLiteral("戻る"));
        QObject::connect(button, &QToolButton::clicked, [&] { ++chosen; });
        control = button;
    } else {
        auto* panel = new PressableFrame(&frame);
        panel->setAccessibleName(QStringLiteral("Settings"));
        QObject::connect(panel, &PressableFrame::tapped, [&] { ++chosen; });
        control = panel;
    }
    control->setGeometry(10, 10, 200, 40);
    frame.show();

    // Only a segment has a state to toggle; the others offer no such action.
    const bool offered = by != test::ChooseBy::toggle || segment != nullptr;
    QCOMPARE(test::choose(control, by), offered);
    if (!offered) {
        QVERIFY(
            !test::accessibleActions(control).contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(test::choose(control, test::ChooseBy::press));
    }
    // An assistive tool's press of a stock button clicks after a short, real delay.
    QTRY_COMPARE(chosen, 1);
    if (segment) {
        QVERIFY(segment->isChecked());
        QVERIFY(test::accessibleState(segment).checkable);
        QVERIFY(test::accessibleState(segment).checked);
        // Chosen again, the chosen segment stays so.
        QVERIFY(test::choose(segment, by));
        QCOMPARE(chosen, 2);
        QVERIFY(segment->isChecked());
        QVERIFY(test::accessibleState(segment).checked);
        // The owner unchecks it; the segment reports that at once.
        segment->setChecked(false);
        QVERIFY(!test::accessibleState(segment).checked);
    }

    const int before = chosen;
    control->setEnabled(false);
    if (by != test::ChooseBy::press && by != test::ChooseBy::toggle)
        QVERIFY(test::choose(control, by));
    else
        QVERIFY(!test::choose(control, by));
    QTest::qWait(150);
    QCOMPARE(chosen, before);
}

// When a dialog closes the focus goes back where it was when it opened: into the dialog beneath
// for a dialog opened from a dialog, onto the page's control, or, when that control went or was
// hidden meanwhile, to the nearest parent that takes the focus, else the page on top.
void TestAppUi::closedDialogsGiveTheFocusBack() {
    QWidget frame;
    frame.resize(800, 600);
    auto* navigator = new Navigator(&frame);
    navigator->resize(frame.size());
    auto* host = new DialogHost(&frame, navigator);
    auto* pageWidget = new QWidget;
    pageWidget->setFocusPolicy(Qt::StrongFocus);
    auto* first = new QPushButton(QStringLiteral("first"), pageWidget);
    auto* second = new QPushButton(QStringLiteral("second"), pageWidget);
    second->move(0, 40);
    navigator->push(page("home"));
    navigator->push(pageWidget);
    frame.show();
    QVERIFY(QTest::qWaitForWindowActive(&frame));

    second->setFocus();
    auto* outerCard = new DialogCard(QStringLiteral("outer"));
    auto* field = new QLineEdit(outerCard);
    outerCard->content()->addWidget(field);
    OverlayDialog* outer = host->show(outerCard);
    QVERIFY(!second->hasFocus());
    field->setFocus();
    OverlayDialog* inner = host->show(new DialogCard(QStringLiteral("inner")));
    QVERIFY(inner->hasFocus());
    inner->done(0);
    QCOMPARE(QApplication::focusWidget(), field);
    outer->done(0);
    QCOMPARE(QApplication::focusWidget(), second);

    first->setFocus();
    OverlayDialog* hiding = host->show(new DialogCard(QStringLiteral("hiding")));
    first->hide();
    hiding->done(0);
    QCOMPARE(QApplication::focusWidget(), pageWidget);

    second->setFocus();
    OverlayDialog* leaving = host->show(new DialogCard(QStringLiteral("leaving")));
    navigator->pop();
    leaving->done(0);
    QCOMPARE(QApplication::focusWidget(), navigator->top());
}

ORV_TEST_MAIN(TestAppUi)
#include "tst_app_ui.moc"
