#include "core/log.h"
#include "real_frame.h"
#include "screens/home_screen.h"
#include "services/snapshot/snapshot_service.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"
#include "ui/live/recovery_controller.h"
#include "widgets/live/mjpeg_view.h"
#include "widgets/preview/fullscreen_live_view.h"
#include "widgets/preview/preview_panel.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace orv;
using namespace std::chrono_literals;

namespace {

QString lossLinePrefix() {
    return QStringLiteral("[Recovery] 接続喪失疑い");
}

} // namespace

// The connected page in the program's frame (offscreen) against a simulated camera: live in the
// panel, the camera lost and found again, the full screen, a snapshot saved.
class TestLiveEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    sim::SimLiveStream* live = nullptr;
    std::unique_ptr<QTemporaryDir> folder;

    bool press(const QString& name) { return frame->press(name); }
    HomeScreen* home() const { return frame->home(); }
    PreviewPanel* panel() const { return home()->findChild<PreviewPanel*>(); }
    RecoveryController& recovery() const { return frame->connectedScope()->recoveryController(); }
    PreviewController& preview() const { return frame->connectedScope()->previewController(); }
    CamNotifier& cam() const { return frame->scope().camNotifier(); }

    static quint64 framesShownIn(QWidget* view) {
        auto* mjpeg = qobject_cast<MjpegView*>(view);
        return mjpeg ? mjpeg->stats().framesShown : 0;
    }

    // Never two stream connections at once: each one opened after the one before had closed,
    // and none was taken over by a second.
    void oneStreamAtATime() {
        const auto& log = live->connectionLog();
        for (qsizetype i = 0; i < log.size(); ++i) {
            QVERIFY2(log[i].closedBy != "takeover", qPrintable(QString::number(i)));
            if (i + 1 < log.size()) {
                QVERIFY(log[i].closedAtMs);
                QVERIFY(log[i + 1].openedAtMs >= *log[i].closedAtMs);
            }
        }
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = true;
        // Without time servers: the set-up's clock sync posts the PC's time, so that it is counted.
        frame->lab.sntpServers = {};
        sim::CamSim& sim = frame->addCamera();
        live = &frame->addLiveStream();
        folder = std::make_unique<QTemporaryDir>();
        frame->saveDialog.downloads = folder->path();
        QVERIFY(frame->start({1280, 720}));

        frame->scope().cam().selectEndpoint(test::endpointOf(sim));
        QVERIFY(test::driveUntil(frame->clock, [&] {
            return frame->connectedScope() && panel() &&
                   preview().state().mode == PreviewMode::snapshot &&
                   !sim.requestsTo("/events").isEmpty();
        }));
    }

    void cleanup() {
        live = nullptr;
        frame.reset();
        folder.reset();
    }

    // The layouts move the one panel: its stream stays the one connection and its poll keeps its
    // first due time.
    void resizeKeepsTheStreamAndThePoll() {
        QVERIFY(press("ライブ"));
        QVERIFY(test::driveUntil(frame->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        PreviewPanel* shown = panel();
        const qsizetype connections = live->connectionLog().size();
        QCOMPARE(connections, 1);
        const MonoTime firstPoll = frame->connectedScopeMadeAt() + PreviewPanel::statusPollInterval;
        // Frames keep coming while time passes, so that the loss watch stays quiet.
        while (frame->clock.monotonicNow() + 2s < firstPoll - 2s) {
            frame->clock.advance(2s);
            live->pushFrames(1);
            test::settle();
        }
        const qsizetype reads = frame->cam().requestsTo("/status").size();
        for (const int width : {800, 500, 1280, 500}) {
            frame->app().resize(width, 720);
            test::settle();
            QCOMPARE(panel(), shown);
            QVERIFY(panel()->streamView() && panel()->streamView()->isVisible());
        }
        live->pushFrames(1);
        test::settle();
        frame->clock.advance(
            std::chrono::duration_cast<Duration>(firstPoll - frame->clock.monotonicNow()) + 100ms);
        QTRY_COMPARE(frame->cam().requestsTo("/status").size(), reads + 1);
        QCOMPARE(live->connectionLog().size(), connections);
        QVERIFY(live->hasClient());
    }

    // Leaving the connected home ends the selection's scope: the stream closes, the screen may
    // sleep again, and only the home is left.
    void disconnectAndGoHomeEndsTheScope() {
        QVERIFY(press("ライブ"));
        QTRY_VERIFY(live->hasClient());
        QVERIFY(frame->wakeLock.calls.contains(true));
        QVERIFY(press(QStringLiteral("ホームへ戻る（切断）")));
        test::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frame->connectedScope());
        QCOMPARE(cam().state().connectionState, CamConnectionState::offline);
        QVERIFY(!cam().state().endpoint);
        QVERIFY(cam().state().discovered.isEmpty());
        QTRY_VERIFY(!live->hasClient());
        QCOMPARE(frame->wakeLock.calls.last(), false);
        QVERIFY(home()->findChild<QWidget*>(QStringLiteral("offlineHome")));
        QVERIFY(!panel());
    }

    void liveLostFoundAndFullScreen() {
        // Live in the panel.
        QVERIFY(press("ライブ"));
        QVERIFY(test::driveUntil(frame->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(3);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);
        test::settle();
        const MonoTime lastFrame = frame->clock.monotonicNow();

        // The camera loses power: frames stop, and from the loss on it answers nothing.
        bool away = false;
        MonoTime lostAt{};
        int mostAttempts = 0;
        // Goes with this function, as what it writes to does.
        QObject watching;
        connect(&recovery(), &StateHolderBase::changed, &watching, [&] {
            const RecoveryState& state = recovery().state();
            mostAttempts = std::max(mostAttempts, state.attempt);
            if (state.phase == RecoveryPhase::shortRetry && !away) {
                away = true;
                lostAt = frame->clock.monotonicNow();
                frame->cam().goAway();
            }
        });
        QVERIFY(test::driveUntil(
            frame->clock, [&] { return recovery().state().phase == RecoveryPhase::shortRetry; },
            60s));
        QVERIFY(lostAt - lastFrame <= 12s);
        QCOMPARE(cam().state().connectionState, CamConnectionState::waitingRecovery);
        QVERIFY(panel()->overlay() && panel()->overlay()->isVisible());
        // Behind the overlay a picture, not the blank of a failed stream view.
        QVERIFY(test::driveUntil(frame->clock,
                                 [&] { return preview().state().mode == PreviewMode::paused; }));
        const QImage behind = QImage::fromData(cam().state().snapshotBytes.value_or(QByteArray()));
        QVERIFY(!behind.isNull());
        QCOMPARE(qAlpha(behind.pixel(behind.width() / 2, behind.height() / 2)), 255);
        QCOMPARE(frame->snackBar(),
                 QStringLiteral("デバイスの応答がありません。接続の復旧を待機します"));

        // Cycle 1 misses; the overlay counts down to cycle 2.
        QVERIFY(test::driveUntil(frame->clock, [&] {
            const RecoveryState& s = recovery().state();
            return s.attempt == 1 && !s.checking && s.nextCheckAt;
        }));
        QCOMPARE(panel()->overlay()->statusText(),
                 QStringLiteral("次回確認まで 00:30（再試行 1/5）"));
        frame->clock.advance(1s);
        QCOMPARE(panel()->overlay()->statusText(),
                 QStringLiteral("次回確認まで 00:29（再試行 1/5）"));

        // It answers again on cycle 2: reconnected, and live resumes in the panel.
        QVERIFY(frame->cam().comeBack());
        QVERIFY(test::driveUntil(frame->clock, [&] {
            return recovery().state().phase == RecoveryPhase::normal && preview().state().source;
        }));
        QCOMPARE(mostAttempts, 2);
        QCOMPARE(frame->snackBar(), QStringLiteral("デバイスが復旧しました。ライブを再開します"));
        QCOMPARE(cam().state().connectionState, CamConnectionState::connected);
        QVERIFY(!panel()->overlay());
        QVERIFY(test::driveUntil(frame->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);

        // Full screen in and out: the stream moves between the views, one connection at a time.
        const qsizetype before = live->connectionLog().size();
        QVERIFY(press("フルスクリーン"));
        auto* fullscreen = home()->findChild<FullscreenLiveView*>();
        QVERIFY(fullscreen && fullscreen->isVisible());
        QCOMPARE(fullscreen->geometry(), home()->rect());
        QVERIFY(
            test::driveUntil(frame->clock, [&] { return fullscreen->streamView() != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        QTRY_COMPARE(live->connectionLog().size(), before + 1);
        live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(fullscreen->streamView()) >= 1);
        QVERIFY(!panel()->streamView());

        QVERIFY(press("デフォルト表示に戻す"));
        QVERIFY(test::driveUntil(frame->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_COMPARE(live->connectionLog().size(), before + 2);
        QTRY_VERIFY(live->hasClient());
        test::settle(100);
        QVERIFY(!home()->findChild<FullscreenLiveView*>());
        oneStreamAtATime();
    }

    // A camera whose status and configuration answer while its live stream and event stream
    // fail: it never stopped answering, so live is tried again without the connect-time writes,
    // and a stream that fails right after such a resumption waits for the next cycle of the
    // schedule, the overlay counting down meanwhile.
    // The shorter rows see the first short cycles only, which keeps the run short.
    void streamsFailWhileStatusAnswers_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<bool>("eventsClosed");
        QTest::addColumn<int>("seconds");
        QTest::newRow("not found") << QByteArray("404") << false << 90;
        QTest::newRow("busy with another client") << QByteArray("502") << false << 35;
        QTest::newRow("busy, event stream closed at once") << QByteArray("502") << true << 35;
    }

    void streamsFailWhileStatusAnswers() {
        QFETCH(QByteArray, how);
        QFETCH(bool, eventsClosed);
        QFETCH(int, seconds);
        const Duration horizon = std::chrono::seconds(seconds);
        QVERIFY(frame->cam().failStreams(how));
        if (eventsClosed)
            frame->cam().failAlways("/events", sim::SimAnswer::closing());
        int cycles = 0;
        QStringList countdowns;
        // Goes with this function, as what it writes to does.
        QObject watching;
        connect(&recovery(), &StateHolderBase::changed, &watching, [&] {
            const RecoveryState& s = recovery().state();
            if (s.checking)
                cycles = std::max(cycles, s.attempt);
            if (!s.checking && s.nextCheckAt && panel()->overlay() &&
                *s.nextCheckAt > QDateTime::fromMSecsSinceEpoch(frame->clock.nowUnixMillis()))
                countdowns.append(panel()->overlay()->statusText());
        });
        QVERIFY(press("ライブ"));
        const MonoTime pressedAt = frame->clock.monotonicNow();
        QVERIFY(test::driveUntil(
            frame->clock, [&] { return frame->clock.monotonicNow() - pressedAt >= horizon; },
            120s));
        const qsizetype nightmode = frame->cam().requestsTo("/config/nightmode").size();
        const qsizetype sleeptime = frame->cam().requestsTo("/config/sleeptime").size();
        const qsizetype clockSyncs = frame->cam().requestsTo("/config/clock_sync").size();
        const qsizetype streams = frame->cam().requestsTo("/stream_lp.mjpeg").size();
        const qsizetype statusReads = frame->cam().requestsTo("/status").size();
        qInfo("over %lld fake s: nightmode %lld, sleeptime %lld, clock_sync %lld, stream %lld, "
              "status %lld, cycles %d",
              qint64(std::chrono::duration_cast<std::chrono::seconds>(frame->clock.monotonicNow() -
                                                                      pressedAt)
                         .count()),
              qint64(nightmode), qint64(sleeptime), qint64(clockSyncs), qint64(streams),
              qint64(statusReads), cycles);
        // The selection's set-up, and nothing since.
        QCOMPARE(nightmode, 1);
        QCOMPARE(sleeptime, 1);
        QCOMPARE(clockSyncs, 1);
        // Cycles at once, then 30 s after each: the press and one stream per cycle.
        const int due = 1 + seconds / 30;
        QVERIFY2(cycles >= due - 1 && cycles <= due, qPrintable(QString::number(cycles)));
        QVERIFY(streams <= 1 + cycles);
        QVERIFY(!countdowns.isEmpty());
        QCOMPARE(countdowns.first(), QStringLiteral("次回確認まで 00:30（再試行 1/5）"));
    }

    // The web front before the camera refuses its event stream (404, the body a moment after
    // the head) and the front goes away for 15 s and comes back, ten times over: each outage is
    // one loss, live comes back after it, and the refused event stream, asked again and again,
    // is never taken for a loss of the recovered camera.
    void refusedEventStreamIsNoLossAfterARecovery() {
        frame->cam().failAlways("/events", sim::SimAnswer::fromFront(404, "<p>Not Found</p>"));
        LogCapture log;
        const auto losses = [&] { return log.linesStartingWith(lossLinePrefix()).size(); };
        const auto phase = [&] { return recovery().state().phase; };
        // Live goes on, a frame a second.
        const auto playFor = [&](Duration span) {
            const MonoTime until = frame->clock.monotonicNow() + span;
            while (frame->clock.monotonicNow() < until && phase() == RecoveryPhase::normal) {
                live->pushFrames(1);
                test::settle(5);
                frame->clock.advance(1s);
            }
        };
        const auto liveAgain = [&] {
            return phase() == RecoveryPhase::normal && preview().state().source &&
                   panel()->streamView() != nullptr && live->hasClient();
        };
        QVERIFY(press("ライブ"));
        QVERIFY(test::driveUntil(frame->clock, liveAgain));
        playFor(60s);
        QCOMPARE(losses(), 0);
        for (int outage = 1; outage <= 10; ++outage) {
            frame->cam().goAway();
            const MonoTime awayAt = frame->clock.monotonicNow();
            QVERIFY(test::driveUntil(
                frame->clock, [&] { return phase() == RecoveryPhase::shortRetry; }, 60s));
            QVERIFY(test::driveUntil(frame->clock,
                                     [&] { return frame->clock.monotonicNow() - awayAt >= 15s; }));
            QVERIFY(frame->cam().comeBack());
            QVERIFY(test::driveUntil(frame->clock, liveAgain, 120s));
            const qsizetype asked = frame->cam().requestsTo("/events").size();
            playFor(60s);
            QVERIFY2(phase() == RecoveryPhase::normal, qPrintable(QString::number(outage)));
            QCOMPARE(losses(), outage);
            QVERIFY(log.linesStartingWith(QStringLiteral("[Recovery] 回復直後")).isEmpty());
            // Asked again after 1, 2, 4 … 30 s, quietly.
            QVERIFY(frame->cam().requestsTo("/events").size() - asked >= 3);
        }
        QCOMPARE(cam().state().connectionState, CamConnectionState::connected);
    }

    // The camera found again stops answering a few seconds after live came back: that is a new
    // loss, with its snack bar and its first cycle at once, not the schedule of the recovery
    // before taken up again.
    void lostAgainSoonAfterItWasFound() {
        const auto phase = [&] { return recovery().state().phase; };
        const auto liveAgain = [&] {
            return phase() == RecoveryPhase::normal && preview().state().source &&
                   panel()->streamView() != nullptr && live->hasClient();
        };
        std::optional<MonoTime> lostAt;
        std::optional<MonoTime> firstCycleAt;
        // Goes with this function, as what it writes to does.
        QObject watching;
        connect(&recovery(), &StateHolderBase::changed, &watching, [&] {
            const RecoveryState& s = recovery().state();
            if (s.phase == RecoveryPhase::shortRetry && !lostAt)
                lostAt = frame->clock.monotonicNow();
            if (s.checking && s.attempt == 1 && !firstCycleAt)
                firstCycleAt = frame->clock.monotonicNow();
        });
        QVERIFY(press("ライブ"));
        QVERIFY(test::driveUntil(frame->clock, liveAgain));
        for (int loss = 1; loss <= 2; ++loss) {
            // Live plays for a few seconds, a frame a second.
            for (int second = 0; second < 5; ++second) {
                live->pushFrames(1);
                test::settle(5);
                frame->clock.advance(1s);
            }
            QVERIFY(phase() == RecoveryPhase::normal);
            lostAt.reset();
            firstCycleAt.reset();
            LogCapture log;
            frame->cam().goAway();
            QVERIFY(test::driveUntil(
                frame->clock, [&] { return phase() == RecoveryPhase::shortRetry; }, 60s));
            QCOMPARE(frame->snackBar(),
                     QStringLiteral("デバイスの応答がありません。接続の復旧を待機します"));
            QVERIFY(test::driveUntil(
                frame->clock, [&] { return firstCycleAt.has_value(); }, 60s));
            QVERIFY2(*firstCycleAt == *lostAt, qPrintable(QString::number(loss)));
            QCOMPARE(log.linesStartingWith(lossLinePrefix()).size(), 1);
            QVERIFY(log.linesStartingWith(QStringLiteral("[Recovery] 回復直後")).isEmpty());
            QVERIFY(test::driveUntil(frame->clock,
                                     [&] { return frame->clock.monotonicNow() - *lostAt >= 15s; }));
            QVERIFY(frame->cam().comeBack());
            QVERIFY(test::driveUntil(frame->clock, liveAgain, 120s));
        }
    }

    void snapshotSavedThroughTheDialog() {
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(frame->clock.nowUnixMillis()).toLocalTime();
        const QString taken = SnapshotService::buildDefaultFileName(local, {});
        QFile(folder->filePath(taken)).open(QIODevice::WriteOnly);
        QFile existing(folder->filePath("x.jpeg"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("kept");
        existing.close();

        // "x" becomes "x.jpeg", which is there: asked, declined, nothing written.
        frame->saveDialog.chosen = folder->filePath("x");
        QVERIFY(press("スナップ"));
        QVERIFY(test::driveUntil(frame->clock,
                                 [&] { return !frame->saveDialog.replaceAsked.isEmpty(); }));
        test::settle();
        QCOMPARE(frame->saveDialog.requests.last().suggestedName,
                 SnapshotService::buildDefaultFileName(local, {taken, "x.jpeg"}));
        QVERIFY(frame->saveDialog.requests.last().suggestedName.endsWith("_2.jpeg"));
        QCOMPARE(frame->saveDialog.replaceAsked, QStringList{folder->filePath("x.jpeg")});
        QVERIFY(QFile(folder->filePath("x.jpeg")).open(QIODevice::ReadOnly));
        QFile check(folder->filePath("x.jpeg"));
        check.open(QIODevice::ReadOnly);
        QCOMPARE(check.readAll(), QByteArray("kept"));
        QVERIFY(!frame->snackBar().startsWith("保存しました"));

        frame->saveDialog.chosen = folder->filePath("shot");
        QVERIFY(press("スナップ"));
        QVERIFY(test::driveUntil(frame->clock,
                                 [&] { return frame->snackBar().startsWith("保存しました"); }));
        QCOMPARE(frame->snackBar(), QStringLiteral("保存しました：shot.jpeg"));
        QFile saved(folder->filePath("shot.jpeg"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), frame->cam().snapshot());
        QCOMPARE(cam().state().snapshotPath, folder->filePath("shot.jpeg"));
    }
};

ORV_TEST_MAIN(TestLiveEndToEnd)
#include "tst_live_end_to_end.moc"
