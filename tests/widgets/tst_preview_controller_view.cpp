#include "preview_controller_fixture.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "widgets/live/mjpeg_view.h"

#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The preview controller's stop with the stream played on its real view: what the view shows is
// what the stop keeps as the camera's snapshot.
class TestPreviewControllerView : public QObject, public test::PreviewControllerFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void stopKeepsTheLastFrame() {
        auto live = std::make_unique<sim::SimLiveStream>(*sim);
        live->setPaced(false);
        selectCamera();
        makeController();
        test::run(clock, controller->showLive());
        std::unique_ptr<QWidget> view(controller->state().source->buildView());
        view->resize(320, 180);
        view->show();
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(1);
        QTRY_VERIFY(controller->state().source->lastFrameAt().has_value());
        // Decoded off the UI thread: on screen a moment later.
        QTRY_VERIFY(static_cast<MjpegView*>(view.get())->hasFrame());
        recovery.calls.clear();
        test::run(clock, controller->stopLive());
        QVERIFY(
            holder->notifier.state().snapshotBytes.value_or(QByteArray()).startsWith("\x89PNG"));
        QCOMPARE(recovery.calls, (QStringList{"stopByUser", "detach"}));
        QCOMPARE(controller->state().mode, PreviewMode::paused);
    }

    // Without a frame on screen (none arrived yet, or the stream failed and the view dropped it)
    // there is nothing to keep: the snapshot the camera state holds stays.
    void stopWithoutAFrameKeepsTheSnapshot_data() {
        QTest::addColumn<bool>("streamFailed");
        QTest::newRow("before the first frame") << false;
        QTest::newRow("after a stream error") << true;
    }
    void stopWithoutAFrameKeepsTheSnapshot() {
        QFETCH(bool, streamFailed);
        auto live = std::make_unique<sim::SimLiveStream>(*sim);
        live->setPaced(false);
        selectCamera();
        makeController();
        const QByteArray snapshot = holder->notifier.state().snapshotBytes.value_or(QByteArray());
        QVERIFY(!snapshot.isEmpty());
        test::run(clock, controller->showLive());
        const auto source = controller->state().source;
        bool failed = false;
        source->onStreamError = [&] { failed = true; };
        std::unique_ptr<QWidget> view(source->buildView());
        view->resize(320, 180);
        view->show();
        QTRY_VERIFY(live->hasClient());
        if (streamFailed) {
            live->pushFrames(1);
            QTRY_VERIFY(source->lastFrameAt().has_value());
            // Decoded off the UI thread: the picture is on screen a moment after its bytes.
            QTRY_VERIFY(source->captureFrame().startsWith("\x89PNG"));
            live->stall();
            test::settle();
            clock.advance(5s);
            QTRY_VERIFY(failed);
        }
        test::run(clock, controller->stopLive());
        QCOMPARE(controller->state().mode, PreviewMode::paused);
        QCOMPARE(holder->notifier.state().snapshotBytes.value_or(QByteArray()), snapshot);
    }
};

ORV_TEST_MAIN(TestPreviewControllerView)
#include "tst_preview_controller_view.moc"
