#include "real_frame.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "ui/page_fade.h"
#include "widgets/preview/fullscreen_live_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>

using namespace orv;
using namespace std::chrono_literals;

namespace {

QString nameOf(const QWidget* w) {
    return w ? QStringLiteral("%1 \"%2\" (%3)")
                   .arg(w->metaObject()->className(), w->accessibleName(), w->objectName())
             : QStringLiteral("nothing");
}

} // namespace

// Where the keyboard focus goes when a view or a step it was on goes away, in the program's frame
// (lab mode, the simulated camera on loopback), keys sent through the window: Tab stays inside the
// full screen, and the focus comes back to "フルスクリーン" when it ends; after a detection the
// SSID field has it; after the snapshot's save dialog the window is active again with the focus
// where it was.
class TestFocusReturn : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    sim::SimLiveStream* live = nullptr;

    OrvcamApp* app() const { return &frame->app(); }
    QWidget* top() const { return frame->top(); }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : app();
        QTest::keyClick(window->windowHandle(), k, modifiers);
        test::settle(5);
    }

    void start(bool fakeDesktop) {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = fakeDesktop;
        frame->lab.sntpServers = {};
        frame->clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        frame->addCamera();
        live = &frame->addLiveStream();
        QVERIFY(frame->start({1280, 900}));
        QVERIFY(QTest::qWaitForWindowActive(app()));
        frame->clock.advance(PageFade::duration);
        test::settle(10);
    }

    // A control reached with Tab, pressed with Return.
    void pressFromTheKeyboard(QWidget* control) {
        QVERIFY(control);
        control->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control);
        key(Qt::Key_Return);
    }

private slots:
    void cleanup() {
        live = nullptr;
        frame.reset();
    }

    void fullScreenKeepsAndGivesBackTheFocus_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("left by Return on its exit control") << false;
        QTest::newRow("left by Escape") << true;
    }
    void fullScreenKeepsAndGivesBackTheFocus() {
        QFETCH(bool, escape);
        start(true);
        QVERIFY(frame->connectUsb());
        pressFromTheKeyboard(frame->pressable(QStringLiteral("ライブ")));
        QVERIFY(frame->drive([&] { return frame->pressable(QStringLiteral("停止")) != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(2);
        test::settle(20);
        QAbstractButton* enter = frame->pressable(QStringLiteral("フルスクリーン"));
        pressFromTheKeyboard(enter);
        QVERIFY(frame->drive([&] { return frame->shown("fullscreenLiveView") != nullptr; }, 0s));
        QWidget* view = frame->shown("fullscreenLiveView");
        QAbstractButton* exit = frame->pressable(FullscreenLiveView::exitTooltip, view);
        QVERIFY(exit);
        QCOMPARE(QApplication::focusWidget(), exit);

        // Tab and Shift+Tab never reach the home beneath.
        for (int i = 0; i < 6; ++i) {
            key(i % 2 ? Qt::Key_Backtab : Qt::Key_Tab, i % 2 ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(view->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(nameOf(QApplication::focusWidget())));
        }
        // The control hidden after a while comes back with Tab, so that the focus is seen.
        frame->clock.advance(FullscreenLiveView::hideAfter + 1s);
        test::settle(FullscreenLiveView::fadeMs + 50);
        QVERIFY(!static_cast<FullscreenLiveView*>(view)->controlsVisible());
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), exit);
        QVERIFY(static_cast<FullscreenLiveView*>(view)->controlsVisible());

        key(escape ? Qt::Key_Escape : Qt::Key_Return);
        QVERIFY(frame->drive([&] { return !frame->shown("fullscreenLiveView"); }, 0s));
        test::settle(20);
        enter = frame->pressable(QStringLiteral("フルスクリーン"));
        QVERIFY(enter);
        QVERIFY2(QApplication::focusWidget() == enter,
                 qPrintable(nameOf(QApplication::focusWidget())));
        // The camera stays connected: the Escape went to the full screen alone.
        QVERIFY(frame->shown(QStringLiteral("connectedHome")));
    }

    void detectionGivesTheFocusToTheSsidField() {
        start(true);
        QVERIFY(frame->press(QStringLiteral("初めての設定 (Setup Wizard)")));
        QVERIFY(frame->drive([&] { return top()->objectName() == "setupScreen"; }));
        pressFromTheKeyboard(frame->pressable(QStringLiteral("デバイスを検出")));
        QVERIFY(frame->drive([&] { return frame->shown("ssidField") != nullptr; }));
        test::settle(10);
        // The window's own focus: the offscreen platform may leave no window active once the
        // connection's passing windows have gone, where a desktop gives the activation back.
        QVERIFY2(app()->focusWidget() == frame->shown("ssidField"),
                 qPrintable(nameOf(app()->focusWidget())));
    }

    // The save dialog is the desktop's own window: once it closes the program's window is the
    // active one again, with the focus on "スナップ".
    void saveDialogGivesTheFocusBack() {
        start(false);
        QVERIFY(frame->connectUsb());
        QAbstractButton* snapshot = frame->pressable(QStringLiteral("スナップ"));
        pressFromTheKeyboard(snapshot);
        QPointer<QFileDialog> dialog;
        QVERIFY(frame->drive(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            },
            10s));
        QVERIFY(QTest::qWaitForWindowActive(dialog.data()));
        QVERIFY(!app()->isActiveWindow());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(app()->isActiveWindow());
        QVERIFY2(QApplication::focusWidget() == snapshot,
                 qPrintable(nameOf(QApplication::focusWidget())));
    }
};

ORV_TEST_MAIN(TestFocusReturn)
#include "tst_focus_return.moc"
