#include "core/log.h"
#include "recovery_controller_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "widgets/live/mjpeg_view.h"

#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The recovery's frame watchdog with the camera's stream played on its real view: the frames the
// view receives are the ones the watchdog counts.
class TestRecoveryControllerView : public QObject, public test::RecoveryControllerFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The watchdog against a real view on the camera's stream: frames every second keep it
    // quiet; when they stop, the loss comes at the first 2 s tick 10 s or more after the last.
    void watchdog_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("frames every second") << "steady";
        QTest::newRow("frames stop") << "stop";
        QTest::newRow("hidden 60 s, then shown") << "hidden";
    }

    void watchdog() {
        QFETCH(QString, pattern);
        LogCapture log;
        sim::SimLiveStream live(*sim);
        live.setPaced(false);
        std::unique_ptr<MjpegView> view(static_cast<MjpegView*>(source->buildView()));
        view->resize(320, 180);
        view->show();
        QVERIFY(network([&] { return live.hasClient(); }));
        controller->attachLiveSource(source);
        // The viewer's own 5 s stall limit reports a stream error first; this test watches
        // the frame watchdog alone.
        source->onStreamError = nullptr;

        std::optional<Duration> lossAt;
        QObject watching;
        connect(controller.get(), &StateHolderBase::changed, &watching, [&] {
            if (!lossAt && !phaseIs(RecoveryPhase::normal))
                lossAt = clock.elapsed();
        });
        const auto frame = [&] {
            const quint64 received = view->stats().framesReceived;
            live.pushFrames(1);
            QVERIFY(network([&] { return view->stats().framesReceived > received; }));
        };
        for (int second = 0; second < 30; ++second) {
            frame();
            clock.advance(1s);
        }
        QVERIFY(!lossAt);
        if (pattern == "steady")
            return;

        frame();
        const Duration lastFrame = clock.elapsed();
        if (pattern == "hidden") {
            view->hide();
            clock.advance(60s);
            QVERIFY(!lossAt);
            view->show();
        }
        const Duration countFrom = clock.elapsed();
        clock.advance(9999ms);
        QVERIFY(!lossAt);
        clock.advance(3s);
        QVERIFY(lossAt);
        QVERIFY(*lossAt - countFrom >= 10s);
        QVERIFY(*lossAt - countFrom <= 12s);
        QVERIFY(countFrom >= lastFrame);
        QCOMPARE(
            log.linesStartingWith(lossLinePrefix),
            QStringList{"[Recovery] 接続喪失疑い（frame_timeout）→ フェーズ1 短期リトライ開始"});
    }
};

ORV_TEST_MAIN(TestRecoveryControllerView)
#include "tst_recovery_controller_view.moc"
