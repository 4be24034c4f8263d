#include "screens/settings/app_behavior_card.h"
#include "screens/settings/schedule_card.h"
#include "screens/settings/sync_banners.h"
#include "test_main.h"
#include "ui/control_keys.h"
#include "ui/theme/app_style.h"
#include "ui/wrapped_text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace orv;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// How a person chooses a control: the mouse on its title, a key while it has the focus (sent to
// the window, which hands it to the focused control), or an assistive tool's action.
enum class Way { mouse, space, enter, action };

// False when the control does not offer what was tried (a disabled control has no actions).
bool choose(QAbstractButton* control, Way way, const QString& action) {
    switch (way) {
    case Way::mouse:
        // On the title, away from the switch's track and the row's chevron.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(20, control->height() / 2));
        return true;
    case Way::space:
    case Way::enter:
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control->window()->windowHandle(),
                        way == Way::space ? Qt::Key_Space : Qt::Key_Return);
        return true;
    case Way::action:
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        if (!accessible || !accessible->actionInterface() ||
            !accessible->actionInterface()->actionNames().contains(action))
            return false;
        accessible->actionInterface()->doAction(action);
        return true;
    }
    return false;
}

bool checkedForTools(QAbstractButton* control) {
    return QAccessible::queryAccessibleInterface(control)->state().checked;
}

} // namespace

Q_DECLARE_METATYPE(Way)

// The switch rows and the time rows of the settings cards, chosen the ways a person and an
// assistive tool choose them, in the program's style.
class TestSettingsControls : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;

    template <typename Card> Card* show(Card* card) {
        window = std::make_unique<QWidget>();
        // Enter presses a button as the program's frame has it.
        new ControlKeys(window.get());
        auto* layout = new QVBoxLayout(window.get());
        card->setParent(window.get());
        layout->addWidget(card);
        window->resize(500, 700);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the window did not become active");
        return card;
    }

    static void ways() {
        QTest::addColumn<Way>("way");
        QTest::newRow("mouse") << Way::mouse;
        QTest::newRow("Space") << Way::space;
        QTest::newRow("Enter") << Way::enter;
        QTest::newRow("accessible action") << Way::action;
    }

private slots:
    void initTestCase() { QApplication::setStyle(new AppStyle); }
    void cleanup() { window.reset(); }

    void scheduleSwitch_data() { ways(); }
    void scheduleSwitch() {
        QFETCH(Way, way);
        auto* card = show(new ScheduleCard(
            {.title = QStringLiteral("Night Mode"), .note = {}, .example = false}));
        card->showState(false, std::nullopt, std::nullopt, false);
        // The page answers a switch by showing the new state, as it does.
        connect(card, &ScheduleCard::switched, card,
                [card](bool on) { card->showState(on, std::nullopt, std::nullopt, false); });
        QSignalSpy switched(card, &ScheduleCard::switched);
        auto* row = card->findChild<QCheckBox*>(QStringLiteral("scheduleSwitch"));
        QCOMPARE(row->text(), text("無効"));
        QVERIFY(!checkedForTools(row));

        QVERIFY(choose(row, way, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.first().first().toBool(), true);
        QCOMPARE(row->text(), text("有効"));
        // Heard by what it switches; the state is its checked state.
        QCOMPARE(row->accessibleName(), QStringLiteral("Night Mode"));
        QVERIFY(checkedForTools(row));

        QVERIFY(choose(row, way, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.last().first().toBool(), false);
        QCOMPARE(row->text(), text("無効"));
        QVERIFY(!checkedForTools(row));
    }

    void autostartSwitch_data() { ways(); }
    void autostartSwitch() {
        QFETCH(Way, way);
        auto* card = show(new AppBehaviorCard);
        AppSettings settings;
        card->showState(settings);
        connect(card, &AppBehaviorCard::changed, card, [card, &settings](AppSettingsChanges c) {
            settings = settings.copyWith(c);
            card->showState(settings);
        });
        auto* row = card->findChild<QCheckBox*>(QStringLiteral("autostartSwitch"));
        QVERIFY(row);
        QCOMPARE(row->accessibleName(), text("接続完了で自動的にライブを開始"));
        const bool before = settings.autostartLive;
        QCOMPARE(checkedForTools(row), before);
        QVERIFY(choose(row, way, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(settings.autostartLive, !before);
        QCOMPARE(checkedForTools(row), !before);
        QVERIFY(choose(row, way, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(settings.autostartLive, before);
        QCOMPARE(checkedForTools(row), before);
    }

    void notesKeepPhrasesTogether_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("width");
        const QString sleep = text("この時間帯は映像が転送されません（自動の定期撮像・クラウド転送"
                                   "とアプリの自動ライブ再生を停止）。手動のライブ/スナップは利用"
                                   "できます。Night Mode とは独立して設定できます。");
        const QString sync = text("デバイスとの同期に失敗しました。再試行するか、最後に取得した"
                                  "キャッシュ値でオフライン編集できます。");
        for (int width : {800, 500, 360, 280}) {
            QTest::addRow("sleep time, %d wide", width) << sleep << width;
            QTest::addRow("sync error, %d wide", width) << sync << width;
        }
    }
    // A note of the settings cards wraps only between phrases, or between words where a phrase is
    // wider than the line; it is at the body size, with room between its lines.
    void notesKeepPhrasesTogether() {
        QFETCH(QString, note);
        QFETCH(int, width);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* label = qobject_cast<WrappedText*>(noteLabel(note, window.get()));
        QVERIFY(label);
        layout->addWidget(label);
        layout->addStretch(1);
        window->resize(width, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(label->text(), note);
        QCOMPARE(label->font().pointSizeF(), QApplication::font().pointSizeF());

        const QStringList lines = label->shownLines();
        QCOMPARE(lines.join(QString()), note);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString line = lines.at(i);
            // After a comma or a full stop, at a blank, or where a word ends in kana and the next
            // begins.
            const QChar end = line.back();
            const QChar next = lines.at(i + 1).front();
            const bool kana = end.unicode() >= 0x3041 && end.unicode() <= 0x309F &&
                              !(next.unicode() >= 0x3041 && next.unicode() <= 0x309F);
            QVERIFY2(QStringLiteral("、。 ").contains(end) || kana, qPrintable(lines.join(u'|')));
        }
        for (const QString& word :
             {text("編集"), text("自動"), text("できます"), text("Night Mode")})
            if (note.contains(word))
                QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                     [&](const QString& line) { return line.contains(word); }),
                         qPrintable(lines.join(u'|')));
        // Room between the lines: more than the font's own line spacing.
        if (lines.size() > 1)
            QVERIFY(label->height() >= lines.size() * label->fontMetrics().height() +
                                           (lines.size() - 1) * label->fontMetrics().height() / 4);
    }

    // The sync-error banner keeps its buttons beside the text while the text has room there, and
    // puts them under it on a narrow window, so that the text is not squeezed into a column.
    void syncErrorBannerNarrow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        QTest::newRow("1280 wide") << 1280 << true;
        QTest::newRow("800 wide") << 800 << true;
        QTest::newRow("500 wide") << 500 << false;
        QTest::newRow("360 wide") << 360 << false;
    }
    void syncErrorBannerNarrow() {
        QFETCH(int, width);
        QFETCH(bool, beside);
        auto* banner = show(new SyncErrorBanner);
        window->resize(width, 700);
        test::settle(5);
        QCOMPARE(banner->buttonsBeside(), beside);
        auto* buttons = banner->findChild<QWidget*>(QStringLiteral("syncErrorButtons"));
        QLabel* note = nullptr;
        for (QLabel* label : banner->findChildren<QLabel*>())
            if (label->text().startsWith(text("デバイスとの同期に失敗しました")))
                note = label;
        QVERIFY(buttons && note);
        const QRect textBox(note->mapTo(banner, QPoint()), note->size());
        const QRect buttonBox(buttons->mapTo(banner, QPoint()), buttons->size());
        QVERIFY(!textBox.intersects(buttonBox));
        if (beside) {
            QVERIFY(buttonBox.left() >= textBox.right());
        } else {
            QVERIFY(buttonBox.top() >= textBox.bottom());
            // Under the text the sentence has the banner's width, in a few lines.
            QVERIFY(note->width() > width / 2);
        }
        QVERIFY(buttonBox.right() <= banner->width());
    }

    void timeRows_data() { ways(); }
    void timeRows() {
        QFETCH(Way, way);
        auto* card = show(new ScheduleCard(
            {.title = QStringLiteral("Night Mode"), .note = {}, .example = false}));
        card->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        QSignalSpy picks(card, &ScheduleCard::pickRequested);
        const std::optional<TimeOfDay> start = TimeOfDay{19, 0};
        for (const bool start_ : {true, false}) {
            auto* row = card->findChild<QAbstractButton*>(start_ ? QStringLiteral("startRow")
                                                                 : QStringLiteral("endRow"));
            // Off: the row reads as out of use and opens nothing, whichever way it is chosen.
            card->showState(false, start, std::nullopt, false);
            // A screen reader hears the time the row shows with its title.
            QCOMPARE(row->accessibleName(),
                     start_ ? text("開始時間 7:00 PM") : text("終了時間 未設定"));
            QVERIFY(!row->isEnabled());
            for (QLabel* label : row->findChildren<QLabel*>())
                QCOMPARE(label->foregroundRole(), QPalette::PlaceholderText);
            picks.clear();
            if (way == Way::action)
                QVERIFY(!choose(row, way, QAccessibleActionInterface::pressAction()));
            else
                choose(row, way, QAccessibleActionInterface::pressAction());
            test::settle(150);
            QCOMPARE(picks.count(), 0);

            // On: it opens the picker for its own end of the schedule.
            card->showState(true, start, std::nullopt, false);
            QVERIFY(row->isEnabled());
            QCOMPARE(row->findChild<QLabel*>(QStringLiteral("timeValue"))->foregroundRole(),
                     QPalette::Link);
            QVERIFY(choose(row, way, QAccessibleActionInterface::pressAction()));
            // The press action animates the click for a moment before it lands.
            QTRY_COMPARE(picks.count(), 1);
            QCOMPARE(picks.first().first().toBool(), start_);
        }
    }
};

ORV_TEST_MAIN(TestSettingsControls)
#include "tst_settings_controls.moc"
