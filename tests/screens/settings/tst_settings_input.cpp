#include "core/json.h"
#include "core/prefs_store.h"
#include "named_button.h"
#include "real_frame.h"
#include "screens/settings/settings_screen.h"
#include "services/prefs/app_prefs_notifier.h"
#include "test_main.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/pull_refresh_area.h"
#include "wheel_strokes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QWindow>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Waits on the network alone, in real time: a camera that answers needs no fake time.
bool network(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < boundMs)
        test::settle(5);
    return done();
}

// What a person sees of the application's own settings, and how often they were stored.
QString appSettingsText(const AppSettings& s, const MemoryPrefsStore& store) {
    return QStringLiteral("connect %1, quality %2, autostart %3, theme %4, writes %5")
        .arg(int(s.preferredConnect))
        .arg(int(s.defaultQuality))
        .arg(s.autostartLive)
        .arg(int(s.darkMode))
        .arg(store.writes());
}

// The ways a button is pressed from the keyboard besides Space.
enum class EnterKey { returnKey, keypadEnter };

// The kinds of button on the settings page, each with what its press does there.
enum class ButtonKind {
    cardSave,
    busyButton,
    dialogNo,
    dialogYes,
    toolButton,
    segment,
    switchRow,
    timeRow
};

} // namespace

Q_DECLARE_METATYPE(EnterKey)
Q_DECLARE_METATYPE(ButtonKind)

// The settings page as the program builds it, opened by the user from the connected home of the
// program's own frame in lab mode, against the simulated camera on the USB-C link, driven as a
// person drives it: the wheel and the touchpad over the page, the mouse on a drop-down, keys
// through the window to the focused control, and the accessibility interface a screen reader
// reads.
class TestSettingsInput : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    QPointer<SettingsScreen> page;

    PullRefreshArea* list() const { return page->findChild<PullRefreshArea*>("settingsList"); }
    QScrollBar* bar() const { return list()->verticalScrollBar(); }

    // Keys as the keyboard sends them: to the window that has the keyboard (an open drop-down
    // list grabs it), which hands them to its focused control.
    QWindow* keyboardWindow() const {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup->windowHandle() : frame->app().windowHandle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(keyboardWindow(), k, modifiers);
    }
    void type(const QString& characters) {
        for (const QChar c : characters)
            QTest::keyClick(keyboardWindow(), c.toLatin1());
    }
    void press(EnterKey k) {
        if (k == EnterKey::returnKey)
            key(Qt::Key_Return);
        else
            key(Qt::Key_Enter, Qt::KeypadModifier);
    }
    // A control the user reaches with Tab: focused the way the keyboard focuses it.
    void focus(QWidget* control) {
        QVERIFY(control);
        list()->ensureWidgetVisible(control);
        control->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control);
    }

    qsizetype configReads() const { return frame->cam().requestsTo("/config").size(); }
    qsizetype posts() const {
        qsizetype count = 0;
        for (const SimRequest& r : frame->cam().requests())
            count += r.method == "POST";
        return count;
    }
    // A sync would ask the camera at once, and the camera answers in real time.
    bool readsConfigAfter(qsizetype before) {
        return network([&] { return configReads() > before; }, 300);
    }
    bool syncs(QSignalSpy& spy, int count) {
        return frame->drive([&] { return spy.count() >= count; });
    }

    // The SSID and the passphrase typed by the user, not saved.
    void typeCredentials() {
        auto* ssid = frame->shown<QLineEdit>("ssidField", page);
        auto* pass = frame->shown<QLineEdit>("passField", page);
        QVERIFY(ssid && pass);
        QTest::mouseClick(ssid, Qt::LeftButton, {}, ssid->rect().center());
        QCOMPARE(QApplication::focusWidget(), ssid);
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("typed-ssid"));
        QTest::mouseClick(pass, Qt::LeftButton, {}, pass->rect().center());
        type(QStringLiteral("typed-pass"));
        QCOMPARE(ssid->text(), QStringLiteral("typed-ssid"));
        QCOMPARE(pass->text(), QStringLiteral("typed-pass"));
        QCOMPARE(page->state().ssidCtrl, QStringLiteral("typed-ssid"));
        QCOMPARE(page->state().passCtrl, QStringLiteral("typed-pass"));
    }
    void verifyCredentialsKept() {
        QCOMPARE(frame->shown<QLineEdit>("ssidField", page)->text(), QStringLiteral("typed-ssid"));
        QCOMPARE(frame->shown<QLineEdit>("passField", page)->text(), QStringLiteral("typed-pass"));
        QCOMPARE(page->state().ssidCtrl, QStringLiteral("typed-ssid"));
        QCOMPARE(page->state().passCtrl, QStringLiteral("typed-pass"));
    }

    // Waits for a drop-down's list to close. The offscreen platform then leaves no window
    // active, where a desktop gives the activation back to the window beneath the list.
    void waitForListClosed(QComboBox* combo) {
        QTRY_VERIFY(!combo->view()->isVisible());
        test::settle(20);
        if (!frame->app().isActiveWindow()) {
            frame->app().activateWindow();
            QTRY_VERIFY(frame->app().isActiveWindow());
        }
    }

    // Chooses item `index` of the drop-down with the mouse: a click opens its list, the pointer
    // moves onto the item and a click chooses it.
    void chooseWithTheMouse(QComboBox* combo, int index) {
        QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
        QAbstractItemView* view = combo->view();
        QVERIFY(view->isVisible());
        const QRect item = view->visualRect(view->model()->index(index, combo->modelColumn()));
        QMouseEvent move(QEvent::MouseMove, item.center(),
                         view->viewport()->mapToGlobal(item.center()), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        waitForListClosed(combo);
        QCOMPARE(combo->currentIndex(), index);
    }

private slots:
    // The program's frame at its own size, the camera connected by "USB-C で接続", the settings
    // page opened from the "Settings" tile with the camera's configuration read.
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->clock.setUnixSeconds(1'750'000'000);
        frame->addCamera();
        frame->lab.sntpServers = {};
        QVERIFY(frame->start({1280, 720}));
        QVERIFY(QTest::qWaitForWindowActive(&frame->app()));

        QAbstractButton* usb = frame->button(QStringLiteral("USB-C で接続"));
        QVERIFY(usb);
        QTest::mouseClick(usb, Qt::LeftButton, {}, usb->rect().center());
        QVERIFY(frame->drive([&] { return !frame->cam().requestsTo("/events").isEmpty(); }));
        QWidget* tile = frame->shown(QStringLiteral("settingsTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        page = qobject_cast<SettingsScreen*>(frame->top());
        QVERIFY(page);
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QVERIFY(bar()->maximum() > 0);
    }

    void cleanup() {
        page.clear();
        frame.reset();
    }

    // However the wheel or the touchpad is turned up at the top of the page, in one go or with
    // pauses, with momentum or none: the page only scrolls, no pull shows, the camera is not read
    // and what the user typed stays.
    void wheelNeverPulls_data() { test::addUpwardStrokes(); }
    void wheelNeverPulls() {
        QFETCH(test::WheelStroke, stroke);
        typeCredentials();
        const qsizetype before = configReads();
        QWidget* viewport = list()->viewport();
        const QPoint at = viewport->mapTo(&frame->app(), QPoint(viewport->width() / 2, 24));
        bool pullShown = false;
        for (const test::WheelStep& step : stroke) {
            test::sendWheelStep(&frame->app(), at, step);
            pullShown = pullShown || list()->pullProgress() > 0 || frame->shown("refreshIndicator");
            QVERIFY(!page->state().syncing);
            if (step.restAfter.count() > 0)
                frame->clock.advance(step.restAfter);
        }
        QVERIFY(!pullShown);
        QVERIFY(!list()->isRefreshing());
        QCOMPARE(bar()->value(), bar()->minimum());
        QVERIFY(!readsConfigAfter(before));
        verifyCredentialsKept();
    }

    // A press at the top dragged down past the distance, and F5, each read the camera once.
    void pullSyncsOnce_data() {
        QTest::addColumn<bool>("drag");
        QTest::newRow("a drag past the distance") << true;
        QTest::newRow("F5") << false;
    }
    void pullSyncsOnce() {
        QFETCH(bool, drag);
        typeCredentials();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        const qsizetype before = configReads();
        if (drag) {
            QWidget* viewport = list()->viewport();
            const QPoint from(viewport->width() / 2, 30);
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 4; ++step) {
                const QPoint to = from + QPoint(0, (PullRefreshArea::pullDistance + 40) * step / 4);
                QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &move);
            }
            QTest::mouseRelease(viewport, Qt::LeftButton, {},
                                from + QPoint(0, PullRefreshArea::pullDistance + 40));
        } else {
            key(Qt::Key_F5);
        }
        QVERIFY(list()->isRefreshing());
        QVERIFY(frame->shown("refreshIndicator"));
        QVERIFY(syncs(synced, 1));
        QCOMPARE(configReads(), before + 1);
        QVERIFY(!list()->isRefreshing());
        QVERIFY(!frame->shown("refreshIndicator"));
        QVERIFY(!readsConfigAfter(before + 1));
        QCOMPARE(synced.count(), 1);
    }

    // Every drop-down of the page, chosen with the mouse (so that it keeps the focus and the
    // pointer rests on it), then the wheel turned over it: the page scrolls, and its value, the
    // stored preferences and the camera's configuration stay as the user chose them.
    void dropDownsNeverTakeTheWheel_data() {
        QTest::addColumn<QString>("caption");
        for (const char* caption :
             {"Country Code", "Capture Interval", "優先接続経路", "初期画質", "テーマ (Dark Mode)"})
            QTest::newRow(caption) << text(caption);
    }
    void dropDownsNeverTakeTheWheel() {
        QFETCH(QString, caption);
        auto* combo = test::named<QComboBox>(page, caption);
        QVERIFY(combo);
        // Scrolled to the middle of the page, as far as the page goes.
        QWidget* viewport = list()->viewport();
        bar()->setValue(combo->mapTo(list()->widget(), QPoint()).y() - viewport->height() / 2);
        const int chosen = (combo->currentIndex() + 1) % combo->count();
        chooseWithTheMouse(combo, chosen);
        QVERIFY(combo->hasFocus());
        frame->clock.advance(ThemeAnimator::switchDuration);
        test::settle(20);
        const QString value = combo->currentText();
        const QString country = page->state().countryCode;
        const QString interval = page->state().captureInterval;
        const QString settings =
            appSettingsText(frame->scope().appPrefs().state(), frame->prefsStore());
        const QByteArray config = json::dump(frame->cam().config());
        const qsizetype postsBefore = posts();

        bool scrolled = false;
        for (const int direction : {-1, 1}) {
            for (int notch = 0; notch < 3; ++notch) {
                const QPoint at = combo->mapTo(&frame->app(), combo->rect().center());
                QVERIFY(viewport->rect().contains(viewport->mapFrom(&frame->app(), at)));
                QWidget* under = frame->app().childAt(at);
                QVERIFY(under == combo || combo->isAncestorOf(under));
                const int before = bar()->value();
                const bool canMove =
                    direction < 0 ? before < bar()->maximum() : before > bar()->minimum();
                test::sendWheelStep(&frame->app(), at, {.angle = 120 * direction});
                if (canMove)
                    QVERIFY(bar()->value() != before);
                scrolled = scrolled || bar()->value() != before;
                QCOMPARE(combo->currentText(), value);
            }
        }
        QVERIFY(scrolled);
        frame->clock.advance(ThemeAnimator::switchDuration);
        test::settle(20);
        QVERIFY(combo->hasFocus());
        QVERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentText(), value);
        QCOMPARE(page->state().countryCode, country);
        QCOMPARE(page->state().captureInterval, interval);
        QCOMPARE(appSettingsText(frame->scope().appPrefs().state(), frame->prefsStore()), settings);
        QCOMPARE(json::dump(frame->cam().config()), config);
        QCOMPARE(posts(), postsBefore);
    }

    // "Capture Interval" has its place in the Tab order, after the resolution segments and
    // before the card's "保存", and the keyboard steps through it without losing it: Down, Down
    // steps twice, Alt+Down and Space open its list.
    void captureIntervalFromTheKeyboard() {
        QWidget* image = frame->shown("imageCard", page);
        QVERIFY(image);
        QCOMPARE(page->state().captureInterval, QStringLiteral("1sec"));
        focus(image->findChild<QWidget*>("resolution_720p"));
        key(Qt::Key_Tab);
        auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(combo);
        QCOMPARE(combo->accessibleName(), QStringLiteral("Capture Interval"));

        key(Qt::Key_Down);
        QCOMPARE(page->state().captureInterval, QStringLiteral("5sec"));
        QCOMPARE(QApplication::focusWidget(), combo);
        key(Qt::Key_Down);
        QCOMPARE(page->state().captureInterval, QStringLiteral("10sec"));
        QCOMPARE(combo->currentText(), QStringLiteral("10sec"));
        QCOMPARE(QApplication::focusWidget(), combo);
        key(Qt::Key_Up);
        QCOMPARE(page->state().captureInterval, QStringLiteral("5sec"));
        QCOMPARE(QApplication::focusWidget(), combo);

        key(Qt::Key_Down, Qt::AltModifier);
        QVERIFY(combo->view()->isVisible());
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        waitForListClosed(combo);
        QCOMPARE(page->state().captureInterval, QStringLiteral("10sec"));
        QCOMPARE(QApplication::focusWidget(), combo);
        key(Qt::Key_Space);
        QVERIFY(combo->view()->isVisible());
        key(Qt::Key_Escape);
        waitForListClosed(combo);
        QCOMPARE(page->state().captureInterval, QStringLiteral("10sec"));
        QCOMPARE(QApplication::focusWidget(), combo);
        // Escape closed the list only, not the page.
        QCOMPARE(frame->top(), page.data());

        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), image->findChild<QWidget*>("saveImage"));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), combo);
    }

    // Return and the keypad's Enter press every kind of button on the page, as Space does.
    void enterPressesEveryButton_data() {
        QTest::addColumn<ButtonKind>("kind");
        QTest::addColumn<EnterKey>("enter");
        const QList<std::pair<const char*, ButtonKind>> kinds{
            {"a card's 保存", ButtonKind::cardSave},
            {"時刻を再同期", ButtonKind::busyButton},
            {"a dialog's キャンセル", ButtonKind::dialogNo},
            {"a dialog's 再起動", ButtonKind::dialogYes},
            {"the back button", ButtonKind::toolButton},
            {"a resolution segment", ButtonKind::segment},
            {"a switch", ButtonKind::switchRow},
            {"a time row and the picker's OK", ButtonKind::timeRow}};
        for (const auto& [name, kind] : kinds) {
            QTest::addRow("%s, Return", name) << kind << EnterKey::returnKey;
            QTest::addRow("%s, keypad Enter", name) << kind << EnterKey::keypadEnter;
        }
    }
    void enterPressesEveryButton() {
        QFETCH(ButtonKind, kind);
        QFETCH(EnterKey, enter);
        const qsizetype imagePosts = frame->cam().requestsTo("/config/image").size();
        const auto openReboot = [&] {
            focus(frame->button(text("Camを再起動")));
            press(enter);
            OverlayDialog* dialog = frame->app().dialogs()->top();
            return dialog && dialog->card()->objectName() == "rebootDialog" ? dialog : nullptr;
        };
        switch (kind) {
        case ButtonKind::cardSave:
            focus(frame->button(text("保存"), frame->shown("imageCard", page)));
            press(enter);
            QVERIFY(frame->drive(
                [&] { return frame->cam().requestsTo("/config/image").size() > imagePosts; }));
            QVERIFY(frame->drive([&] { return !page->state().savingImage; }));
            break;
        case ButtonKind::busyButton:
            focus(frame->button(text("時刻を再同期")));
            press(enter);
            QVERIFY(page->state().syncingClock);
            QVERIFY(frame->drive([&] {
                return frame->app().messenger()->currentText() == text("時刻を同期しました");
            }));
            break;
        case ButtonKind::dialogNo:
        case ButtonKind::dialogYes: {
            OverlayDialog* dialog = openReboot();
            QVERIFY(dialog);
            const bool yes = kind == ButtonKind::dialogYes;
            QAbstractButton* answer =
                frame->button(yes ? text("再起動") : text("キャンセル"), dialog);
            answer->setFocus(Qt::TabFocusReason);
            press(enter);
            QVERIFY(frame->app().dialogs()->dialogs().isEmpty());
            if (yes)
                QVERIFY(frame->drive([&] { return frame->cam().reboots() == 1; }));
            else
                QVERIFY(!network(
                    [&] { return !frame->cam().requestsTo("/config/reboot").isEmpty(); }, 300));
            break;
        }
        case ButtonKind::toolButton:
            focus(frame->button(text("戻る")));
            press(enter);
            QCOMPARE(frame->top()->objectName(), QStringLiteral("homeScreen"));
            break;
        case ButtonKind::segment:
            QCOMPARE(page->state().resolution, QStringLiteral("FullHD"));
            focus(frame->shown("resolution_720p", page));
            press(enter);
            QCOMPARE(page->state().resolution, QStringLiteral("720p"));
            break;
        case ButtonKind::switchRow: {
            QVERIFY(page->state().nightOn);
            focus(frame->shown("scheduleSwitch", frame->shown("nightCard", page)));
            press(enter);
            QVERIFY(!page->state().nightOn);
            break;
        }
        case ButtonKind::timeRow: {
            focus(frame->shown("endRow", frame->shown("nightCard", page)));
            press(enter);
            OverlayDialog* picker = frame->app().dialogs()->top();
            QVERIFY(picker && picker->card()->objectName() == "timePicker");
            // Enter in the picker's field answers nothing.
            auto* edit = picker->findChild<QTimeEdit*>();
            QCOMPARE(QApplication::focusWidget(), edit);
            edit->setTime(QTime(6, 30));
            press(enter);
            QCOMPARE(frame->app().dialogs()->top(), picker);
            frame->button(QStringLiteral("OK"), picker)->setFocus(Qt::TabFocusReason);
            press(enter);
            QVERIFY(frame->app().dialogs()->dialogs().isEmpty());
            QCOMPARE(page->state().nightEnd, std::optional(TimeOfDay{6, 30}));
            break;
        }
        }
    }

    // A time row tells a screen reader the time it shows, with its title; a picked time is
    // heard at once.
    void timeRowsCarryTheirTime_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::newRow("night mode, start") << "nightCard"
                                           << "startRow" << text("開始時間 7:00 PM");
        QTest::newRow("night mode, end") << "nightCard"
                                         << "endRow" << text("終了時間 5:00 AM");
        QTest::newRow("sleep time, start") << "sleepCard"
                                           << "startRow" << text("開始時間 9:00 AM");
        QTest::newRow("sleep time, end") << "sleepCard"
                                         << "endRow" << text("終了時間 5:00 PM");
    }
    void timeRowsCarryTheirTime() {
        QFETCH(QString, card);
        QFETCH(QString, row);
        QFETCH(QString, name);
        QWidget* schedule = frame->shown(card, page);
        auto* control = frame->shown<QAbstractButton>(row, schedule);
        QVERIFY(control);
        const auto heard = [&] {
            return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        };
        QCOMPARE(heard(), name);

        auto* onOff = frame->shown<QAbstractButton>("scheduleSwitch", schedule);
        if (!onOff->isChecked())
            QTest::mouseClick(onOff, Qt::LeftButton, {}, QPoint(20, onOff->height() / 2));
        QVERIFY(control->isEnabled());
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        OverlayDialog* picker = frame->app().dialogs()->top();
        QVERIFY(picker);
        picker->findChild<QTimeEdit*>()->setTime(QTime(6, 30));
        frame->button(QStringLiteral("OK"), picker)->click();
        QCOMPARE(heard(), name.section(u' ', 0, 0) + QStringLiteral(" 6:30 AM"));
    }

    // Each drop-down and field of the page has its caption tied to it as its label: the
    // accessibility interface reports the caption as the control's label, and the control as
    // what the caption labels.
    void captionsLabelTheirControls_data() {
        QTest::addColumn<QString>("caption");
        for (const char* caption :
             {"Country Code", "Capture Interval", "優先接続経路", "初期画質", "テーマ (Dark Mode)",
              "SSID", "Passphrase", "サブネット手動指定"})
            QTest::newRow(caption) << text(caption);
    }
    void captionsLabelTheirControls() {
        QFETCH(QString, caption);
        QWidget* control = test::named<QComboBox>(page, caption);
        if (!control)
            control = test::named<QLineEdit>(page, caption);
        QVERIFY(control);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QStringList labels;
        QAccessibleInterface* label = nullptr;
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
            labels.append(other->text(QAccessible::Name));
            if (other->text(QAccessible::Name) == caption)
                label = other;
        }
        QCOMPARE(labels, QStringList{caption});
        QVERIFY(label);
        QCOMPARE(qobject_cast<QLabel*>(label->object())->buddy(), control);
        bool labelsControl = false;
        for (const auto& [other, relation] : label->relations(QAccessible::Labelled))
            labelsControl = labelsControl || other->object() == control;
        QVERIFY(labelsControl);
    }

    // Every drop-down the page shows, also one added later, has a caption as its label.
    void everyDropDownHasACaption() {
        const QList<QComboBox*> combos = page->findChildren<QComboBox*>();
        QVERIFY(!combos.isEmpty());
        for (QComboBox* combo : combos) {
            const auto related =
                QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label);
            QVERIFY2(related.size() == 1, qPrintable(combo->accessibleName()));
            QCOMPARE(related.first().first->text(QAccessible::Name), combo->accessibleName());
        }
    }
};

ORV_TEST_MAIN(TestSettingsInput)
#include "tst_settings_input.moc"
