#include "preview_fixture.h"
#include "test_main.h"
#include "widgets/preview/fullscreen_live_view.h"
#include "widgets/preview/preview_controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

class TestFullscreenLiveView : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PreviewFixture> f;
    FullscreenLiveView* view = nullptr;

    void open() {
        f->displayMode.set(PreviewDisplayMode::fullscreen);
        view =
            new FullscreenLiveView(f->clock, f->cam, *f->preview, f->displayMode, f->frame.get());
        view->setGeometry(f->frame->rect());
        view->show();
        test::settle();
    }

    // A tap where a person would tap: on whatever takes the pointer at that point.
    void tap(QPoint at) {
        QWidget* target = view->childAt(at);
        if (!target)
            target = view;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view, at));
    }

    // A pointer movement as the window gets it: to the widget under the pointer, then up.
    void movePointer(QPoint at) {
        QWidget* window = view->window();
        QTest::mouseMove(window->windowHandle(), view->mapTo(window, at));
    }

    QPoint exitControl() const {
        auto* exit = view->findChild<ControlButton*>();
        return exit->mapTo(view, exit->rect().center());
    }

private slots:
    void init() {
        f = std::make_unique<test::PreviewFixture>();
        QVERIFY(f->sim);
        QVERIFY(f->connect());
        f->frame->show();
    }

    void cleanup() { f.reset(); }

    void playsTheStream() {
        QVERIFY(f->startLive());
        open();
        QVERIFY(view->streamView());
        QTRY_VERIFY(f->live->hasClient());
        QCOMPARE(f->live->connections(), 1);
        QVERIFY(view->findChild<LiveIndicator*>()->isVisible());
        QCOMPARE(view->findChild<ControlButton*>()->accessibleName(),
                 QStringLiteral("デフォルト表示に戻す"));
        // Leaving closes the connection.
        delete view;
        QTRY_VERIFY(!f->live->hasClient());
    }

    void withoutLiveShowsTheSnapshot() {
        open();
        QVERIFY(!view->streamView());
        auto* snapshot = view->findChild<SnapshotView*>();
        QVERIFY(snapshot->isVisible());
        QCOMPARE(snapshot->shows(), SnapshotView::Shows::picture);
        QVERIFY(!view->findChild<LiveIndicator*>()->isVisible());
        test::settle();
        QCOMPARE(f->live->connections(), 0);
    }

    void controlsFadeAndComeBack() {
        QVERIFY(f->startLive());
        open();
        QVERIFY(view->controlsVisible());
        f->clock.advance(2999ms);
        QVERIFY(view->controlsVisible());
        f->clock.advance(1ms);
        QVERIFY(!view->controlsVisible());

        // A tap on an empty area shows it for another 3 s; taps while shown push the hiding back.
        tap(QPoint(view->width() / 2, view->height() / 2));
        QVERIFY(view->controlsVisible());
        f->clock.advance(2s);
        tap(QPoint(40, view->height() - 40));
        f->clock.advance(2s);
        QVERIFY(view->controlsVisible());
        f->clock.advance(1s);
        QVERIFY(!view->controlsVisible());

        // Pointer movement counts as well.
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QVERIFY(view->controlsVisible());
    }

    // Moving the pointer anywhere over the view postpones the fade as a tap does, over the exit
    // control and over the control layer as well; a move brings a hidden control back.
    void pointerMovesPostponeTheFade_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("over the exit control") << "exit";
        QTest::newRow("over an empty area") << "empty";
        QTest::newRow("over the LIVE chip") << "live";
    }
    void pointerMovesPostponeTheFade() {
        QFETCH(QString, where);
        QVERIFY(f->startLive());
        open();
        QPoint at(view->width() / 2, view->height() / 2);
        if (where == QStringLiteral("exit"))
            at = exitControl();
        if (where == QStringLiteral("live")) {
            auto* chip = view->findChild<LiveIndicator*>();
            at = chip->mapTo(view, chip->rect().center());
        }
        for (int step = 0; step < 5; ++step) {
            f->clock.advance(2s);
            QVERIFY(view->controlsVisible());
            // Each move to a new place: the same place again is no movement.
            movePointer(at + QPoint(step % 2, 0));
        }
        f->clock.advance(2999ms);
        QVERIFY(view->controlsVisible());
        f->clock.advance(1ms);
        QVERIFY(!view->controlsVisible());
        movePointer(at + QPoint(0, 1));
        QVERIFY(view->controlsVisible());
        QCOMPARE(f->displayMode.state(), PreviewDisplayMode::fullscreen);
    }

    void hiddenControlOnlyShowsItself() {
        QVERIFY(f->startLive());
        open();
        f->clock.advance(3s);
        QVERIFY(!view->controlsVisible());
        tap(exitControl());
        QVERIFY(view->controlsVisible());
        QCOMPARE(f->displayMode.state(), PreviewDisplayMode::fullscreen);
        tap(exitControl());
        QCOMPARE(f->displayMode.state(), PreviewDisplayMode::standard);
    }
};

ORV_TEST_MAIN(TestFullscreenLiveView)
#include "tst_fullscreen_live_view.moc"
