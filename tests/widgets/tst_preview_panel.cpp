/*
 * Tests the preview panel inside a connected scope against the simulated camera. It covers the
 * layers shown for each preview mode, the recovery overlay and snack-bar texts, the sleep period,
 * full screen, moving the panel between layouts, a minimised window, status polling and switching
 * cameras. init waits for the camera's event stream before building the scope, then builds the
 * panel on a page in the fixture's frame and waits for the first snapshot. Most checks advance the
 * fixture's fake clock and drive the event loop until a condition holds. The static text helpers
 * are checked with table-driven data. cleanup tears down in reverse: the page and panel first,
 * then the scope they use, then the fixture.
 */
#include "named_button.h"
#include "preview_fixture.h"
#include "services/cam_http_client.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "ui/live/connected_scope.h"
#include "ui/live/recovery_controller.h"
#include "widgets/preview/preview_controls.h"
#include "widgets/preview/preview_panel.h"
#include "widgets/preview/recovery_overlay.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace orv;
using namespace std::chrono_literals;

// Registered so that the data columns below can hold these types for QFETCH.
Q_DECLARE_METATYPE(std::optional<orv::RecoveryPhase>)
Q_DECLARE_METATYPE(orv::RecoveryState)
Q_DECLARE_METATYPE(orv::RecoveryPhase)

namespace {

// due only marks that a check is scheduled. The time is set to now because the remaining time is
// passed to statusLine separately.
RecoveryState recoveryState(RecoveryPhase phase, int attempt, bool checking, bool due) {
    RecoveryState state;
    state.phase = phase;
    state.attempt = attempt;
    state.checking = checking;
    if (due)
        state.nextCheckAt = QDateTime::currentDateTime();
    return state;
}

} // namespace

class TestPreviewPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PreviewFixture> f;
    std::unique_ptr<ConnectedScope> scope;
    QWidget* page = nullptr;
    PreviewPanel* panel = nullptr;

    PreviewController& preview() const { return scope->previewController(); }

    // Matches on object name or accessible name, and counts only visible widgets, so hidden layers
    // do not match.
    bool visibleChild(const QString& name) const {
        for (QWidget* w : panel->findChildren<QWidget*>())
            if ((w->objectName() == name || w->accessibleName() == name) && w->isVisible())
                return true;
        return false;
    }

    void startLive() {
        test::run(f->clock, preview().showLive());
        // The panel gets its stream view only after the controller goes live, and the simulated
        // client appears after that.
        QVERIFY(test::driveUntil(f->clock, [&] { return panel->streamView() != nullptr; }));
        QTRY_VERIFY(f->live->hasClient());
    }

    // Counts every status request the simulator has served, used to detect when the poll has
    // fired.
    int statusReads() const { return int(f->sim->requestsTo("/status").size()); }

private slots:
    void init() {
        f = std::make_unique<test::PreviewFixture>();
        QVERIFY(f->sim);
        f->cam.selectEndpoint(test::endpointOf(*f->sim));
        // Waiting for the event stream means the camera is connected before the scope and panel
        // exist.
        QVERIFY(
            test::driveUntil(f->clock, [&] { return !f->sim->requestsTo("/events").isEmpty(); }));
        scope = std::make_unique<ConnectedScope>(f->clock, f->cam, f->appPrefs, f->wakeLock,
                                                 std::make_unique<test::NoFinder>());
        page = new QWidget(f->frame.get());
        auto* layout = new QVBoxLayout(page);
        panel = new PreviewPanel(f->clock, f->cam, preview(), scope->recoveryController(),
                                 scope->displayMode(), page);
        layout->addWidget(panel);
        page->setGeometry(0, 0, 640, 400);
        f->frame->show();
        // The panel's first snapshot marks the starting state every test relies on.
        QVERIFY(test::driveUntil(f->clock,
                                 [&] { return preview().state().mode == PreviewMode::snapshot; }));
    }

    void cleanup() {
        // The panel is built on the scope's controllers and the fixture's clock and camera, so it
        // must go before both.
        delete page;
        scope.reset();
        f.reset();
    }

    void overlayLines_data() {
        QTest::addColumn<RecoveryState>("state");
        QTest::addColumn<int>("untilDueMs");
        QTest::addColumn<QString>("line");

        using P = RecoveryPhase;
        QTest::newRow("checking, short") << recoveryState(P::shortRetry, 1, true, true) << 0
                                         << "デバイスを確認しています…（再試行 1/5）";
        QTest::newRow("checking, polling")
            << recoveryState(P::recoveryPolling, 5, true, true) << 0 << "デバイスを確認しています…";
        QTest::newRow("nothing due, polling")
            << recoveryState(P::recoveryPolling, 5, false, false) << 0 << "再開待機中";
        QTest::newRow("nothing due, short")
            << recoveryState(P::shortRetry, 3, false, false) << 0 << "再開待機中（再試行 3/5）";
        // 545000 ms is 545 s, shown as 09:05. The retry suffix takes the attempt and the total.
        QTest::newRow("9 min 5 s, short") << recoveryState(P::shortRetry, 2, false, true) << 545000
                                          << "次回確認まで 09:05（再試行 2/5）";
        // A due time already past clamps to 00:00 rather than showing a negative time.
        QTest::newRow("due time past") << recoveryState(P::shortRetry, 2, false, true) << -4000
                                       << "次回確認まで 00:00（再試行 2/5）";
        // The polling phase shows no retry count even though attempt is 5.
        QTest::newRow("polling without the suffix")
            << recoveryState(P::recoveryPolling, 5, false, true) << 600000 << "次回確認まで 10:00";
    }

    void overlayLines() {
        QFETCH(RecoveryState, state);
        QFETCH(int, untilDueMs);
        QFETCH(QString, line);
        QCOMPARE(RecoveryOverlay::statusLine(state, Duration(untilDueMs)), line);
    }

    void mmss_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00";
        QTest::newRow("5 s") << 5000 << "00:05";
        // Seconds are truncated: 59.9 s gives 00:59, not 01:00.
        QTest::newRow("59.9 s") << 59900 << "00:59";
        QTest::newRow("9 min 5 s") << 545000 << "09:05";
        QTest::newRow("600 s") << 600000 << "10:00";
        // Minutes are not capped at two digits: 6000000 ms is 100 minutes.
        QTest::newRow("100 min") << 6000000 << "100:00";
        QTest::newRow("negative") << -1000 << "00:00";
    }

    void mmss() {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(RecoveryOverlay::_mmss(Duration(ms)), text);
    }

    void phaseSnackBars_data() {
        QTest::addColumn<std::optional<RecoveryPhase>>("previous");
        QTest::addColumn<RecoveryPhase>("next");
        QTest::addColumn<bool>("sleeping");
        QTest::addColumn<QString>("text"); // empty: none

        using P = RecoveryPhase;
        using O = std::optional<RecoveryPhase>;
        // Without a previous phase no transition is announced, and only the loss from normal and
        // the return from recovered produce text.
        QTest::newRow("no previous phase") << O() << P::shortRetry << false << "";
        QTest::newRow("unchanged") << O(P::shortRetry) << P::shortRetry << false << "";
        QTest::newRow("loss") << O(P::normal) << P::shortRetry << false
                              << "デバイスの応答がありません。接続の復旧を待機します";
        QTest::newRow("to polling") << O(P::shortRetry) << P::recoveryPolling << false << "";
        QTest::newRow("found") << O(P::shortRetry) << P::recovered << false << "";
        QTest::newRow("stopped") << O(P::shortRetry) << P::normal << false << "";
        QTest::newRow("stopped while polling") << O(P::recoveryPolling) << P::normal << false << "";
        QTest::newRow("back") << O(P::recovered) << P::normal << false
                              << "デバイスが復旧しました。ライブを再開します";
        QTest::newRow("back in the sleep period")
            << O(P::recovered) << P::normal << true
            << "デバイスが復旧しました（スリープ時間帯のためライブ再開は保留します）";
    }

    void phaseSnackBars() {
        QFETCH(std::optional<RecoveryPhase>, previous);
        QFETCH(RecoveryPhase, next);
        QFETCH(bool, sleeping);
        QFETCH(QString, text);
        QCOMPARE(PreviewPanel::phaseChangeText(previous, next, sleeping).value_or(QString()), text);
    }

    void sleepTexts() {
        QCOMPARE(PreviewPanel::sleepSnackText(SleepTransition::autoPaused),
                 QStringLiteral(
                     "スリープ時間帯に入りました。ライブを一時停止しました（終了後に自動再開）"));
        QCOMPARE(PreviewPanel::sleepSnackText(SleepTransition::autoResumed),
                 QStringLiteral("スリープ時間帯が終了しました。ライブを再開します"));
        QCOMPARE(PreviewPanel::sleepSnackText(SleepTransition::enteredIdle), std::nullopt);
        QCOMPARE(PreviewPanel::sleepSnackText(SleepTransition::exitedIdle), std::nullopt);
        QCOMPARE(PreviewPanel::sleepBannerText(true),
                 QStringLiteral("スリープ時間帯（手動視聴中）"));
        QCOMPARE(PreviewPanel::sleepBannerText(false),
                 QStringLiteral("スリープ時間帯（自動転送停止中）"));
    }

    void layersFollowThePreview() {
        // The snapshot: only the picture.
        QCOMPARE(panel->findChild<SnapshotView*>()->shows(), SnapshotView::Shows::picture);
        QVERIFY(!visibleChild("liveIndicator"));
        QVERIFY(!visibleChild("停止") && !visibleChild("再生") && !visibleChild("フルスクリーン"));
        // The loading spinner turns only while it shows.
        auto* spinner = panel->findChild<Spinner*>("loadingIndicator");
        QVERIFY(!spinner->isTurning());

        // Looked at after the panel has followed each state: connected after the panel's own.
        bool loadingSeen = false;
        bool turnedWhileLoading = false;
        // Using the panel as context places this slot after the panel's own, so it sees the panel
        // already updated for the loading state.
        const auto watching = connect(&preview(), &StateHolderBase::changed, panel, [&] {
            if (preview().state().mode != PreviewMode::loading)
                return;
            loadingSeen = true;
            turnedWhileLoading = spinner->isVisible() && spinner->isTurning();
        });
        startLive();
        // Disconnected before the later steps so only the start of live is watched.
        disconnect(watching);
        QVERIFY(loadingSeen);
        // The spinner must be both visible and turning during loading, and stopped once live.
        QVERIFY(turnedWhileLoading);
        QVERIFY(!spinner->isTurning());
        QVERIFY(visibleChild("liveIndicator"));
        QVERIFY(visibleChild("停止"));
        QVERIFY(visibleChild("フルスクリーン"));
        QVERIFY(!visibleChild("snapshotView"));

        test::run(f->clock, preview().stopLive());
        QVERIFY(!panel->streamView());
        QVERIFY(visibleChild("再生"));
        QVERIFY(!visibleChild("停止") && !visibleChild("liveIndicator"));

        // Two 500 answers make the snapshot fetch fail, which must show the error layer with a
        // retry button.
        f->sim->script("/snapshot",
                       {sim::SimAnswer::withStatus(500), sim::SimAnswer::withStatus(500)});
        test::run(f->clock, preview().showSnapshot());
        QVERIFY(visibleChild("previewError"));
        QCOMPARE(panel->findChild<QLabel*>("previewErrorText")->text(),
                 PreviewController::snapshotFailedText);
        QVERIFY(visibleChild("再試行"));
    }

    void fullscreenShowsTheSnapshotAndFallsBack() {
        startLive();
        // A missing button skips the click, and the mode comparison then fails.
        if (QAbstractButton* fullscreen = test::namedButton(panel, "フルスクリーン"))
            fullscreen->click();
        QCOMPARE(scope->displayMode().state(), PreviewDisplayMode::fullscreen);
        // The panel lets go of the stream in that step; the full-screen view plays it.
        QVERIFY(!panel->streamView());
        QVERIFY(visibleChild("snapshotView"));
        QVERIFY(!visibleChild("liveIndicator") && !visibleChild("フルスクリーン"));

        // Live stops: the full screen ends by itself.
        test::run(f->clock, preview().stopLive());
        QCOMPARE(scope->displayMode().state(), PreviewDisplayMode::standard);
    }

    void sleepFlagPausesLiveWithABanner() {
        startLive();
        f->sim->setSleeping(true);
        // A status read is forced now rather than waiting for the poll, so the sleep flag is seen
        // at once.
        test::run(f->clock, f->cam.refreshStatus(false));
        QVERIFY(test::driveUntil(f->clock, [&] { return !preview().state().source; }));
        QCOMPARE(preview().state().mode, PreviewMode::snapshot);
        QCOMPARE(f->messenger->currentText(),
                 QStringLiteral(
                     "スリープ時間帯に入りました。ライブを一時停止しました（終了後に自動再開）"));
        QVERIFY(visibleChild("スリープ時間帯（自動転送停止中）"));

        // Live by hand during the sleep period.
        startLive();
        // Live started by hand during the sleep period switches the banner to the manual-viewing
        // text.
        QVERIFY(visibleChild("スリープ時間帯（手動視聴中）"));
    }

    // A camera that answers its status a byte at a time: the tick starts one read, and the
    // receive limit holds for the whole answer, however often a byte comes, so the read ends
    // within its bound and long before the next tick.
    void tricklingStatusReadEndsWithinItsBound() {
        // The simulator's own status serialised, so the trickled answer is a valid body of known
        // length.
        const QByteArray body = QByteArray::fromStdString(f->sim->status().dump());
        QPointer<sim::SimResponder> slow;
        // Only the first request trickles; any later status read is answered at once, so a wrong
        // second read would complete and show in the count.
        f->sim->addRoute("/status", [&](const sim::SimRequest&, sim::SimResponder* responder) {
            if (!slow) {
                slow = responder;
                responder->sendHead(200, {{"Content-Type", "application/json"},
                                          {"Content-Length", QByteArray::number(body.size())}});
                // The head and one byte are sent, and further bytes are written below by the test.
                responder->write(body.left(1));
                return;
            }
            responder->send(200, "application/json", body);
        });
        const int before = statusReads();
        // Thirty seconds fire the poll tick that starts the slow read.
        f->clock.advance(30s);
        QTRY_VERIFY(slow);
        QVERIFY(panel->statusReadInFlight());
        // Four bytes 2 s apart: 8 s of regular traffic that must not extend the read's limit.
        for (int i = 1; i <= 4; ++i) {
            f->clock.advance(2s);
            slow->write(body.mid(i, 1));
            test::settle();
        }
        QVERIFY(panel->statusReadInFlight());
        // Still one read, so the tick does not start a second while one is in flight.
        QCOMPARE(statusReads(), before + 1);
        // Adds the rest of the receive limit. Counted from the read's start, the total is exactly
        // statusReceiveTimeout, where the read must end.
        f->clock.advance(CamHttpClient::statusReceiveTimeout - 8s);
        QTRY_VERIFY(!panel->statusReadInFlight());
    }

    void pollKeepsItsTimeWhenMoved() {
        const int before = statusReads();
        // Twenty seconds before the move and ten after make 30 s. One read at that point shows the
        // poll was not restarted by the move, which would have pushed it to 50 s.
        f->clock.advance(20s);
        // Another layout takes the panel, as the connected home does when the window is resized.
        auto* other = new QWidget(f->frame.get());
        auto* layout = new QVBoxLayout(other);
        layout->addWidget(panel);
        other->setGeometry(0, 0, 800, 500);
        other->show();
        f->clock.advance(10s);
        QTRY_COMPARE(statusReads(), before + 1);
        // The original page is emptied and replaced so cleanup deletes the widget that holds the
        // panel.
        delete page;
        page = other;
        // The event stream retried meanwhile; its request ends before the test does.
        f->cam.disconnect();
        test::settle(100);
    }

    void movingKeepsTheStream() {
        startLive();
        QCOMPARE(f->live->connectionLog().size(), 1);
        auto* other = new QWidget(f->frame.get());
        auto* layout = new QVBoxLayout(other);
        layout->addWidget(panel);
        other->setGeometry(0, 0, 800, 500);
        other->show();
        test::settle(100);
        QVERIFY(f->live->hasClient());
        QCOMPARE(f->live->connectionLog().size(), 1);
        // One log entry that is still open shows the move reused the stream rather than
        // reconnecting.
        QVERIFY(!f->live->connectionLog().first().closedAtMs);
        delete page;
        page = other;
    }

    void minimisedWindowPausesLive() {
        startLive();
        f->frame->setWindowState(Qt::WindowMinimized);
        QVERIFY(test::driveUntil(f->clock, [&] { return !preview().state().source; }));
        QCOMPARE(preview().state().mode, PreviewMode::snapshot);
        // Minimising clears the live request itself, so restoring the window does not restart
        // live.
        QVERIFY(!preview().state().liveRequested);
        f->frame->setWindowState(Qt::WindowNoState);
        test::settle();
        // Not restarted on the return.
        QCOMPARE(preview().state().mode, PreviewMode::snapshot);
    }

    // While the window is minimised nothing starts live: the end of the sleep period that the
    // 30 s poll reads, or a recovery whose running cycle finds the camera, is held and plays
    // when the window comes back.
    void minimisedWindowHoldsWhatWouldResumeLive_data() {
        QTest::addColumn<QString>("resumer");
        QTest::newRow("end of the sleep period") << "sleep";
        QTest::newRow("camera found again") << "recovery";
    }

    void minimisedWindowHoldsWhatWouldResumeLive() {
        QFETCH(QString, resumer);
        startLive();
        RecoveryController& recovery = scope->recoveryController();
        if (resumer == "sleep") {
            f->sim->setSleeping(true);
            test::run(f->clock, f->cam.refreshStatus(false));
            QVERIFY(test::driveUntil(f->clock, [&] { return !preview().state().source; }));
            f->frame->setWindowState(Qt::WindowMinimized);
            f->sim->setSleeping(false);
            const int before = statusReads();
            // Drives until a poll has read the end of the sleep period, then until the controller
            // drops its sleep pause.
            QVERIFY(test::driveUntil(f->clock, [&] { return statusReads() > before; }));
            QVERIFY(test::driveUntil(f->clock, [&] { return !preview().autoPausedBySleep(); }));
        } else {
            f->sim->goAway();
            test::run(f->clock, f->cam.refreshStatus(false));
            QCOMPARE(recovery.state().phase, RecoveryPhase::shortRetry);
            QVERIFY(test::driveUntil(f->clock, [&] {
                // Waits until the first short retry is scheduled and idle, so the camera returns
                // before the next check.
                return recovery.state().attempt == 1 && !recovery.cycleRunning() &&
                       recovery.state().nextCheckAt;
            }));
            QVERIFY(f->sim->comeBack());
            sim::SimAnswer slow;
            slow.delayMs = 300;
            // The delayed status answer keeps the recovery cycle running while the window is
            // minimised.
            f->sim->script("/status", {slow});
            const int before = statusReads();
            f->clock.advance(RecoveryController::shortRetryDelay);
            // Real-time wait, since the delay is served by the simulator.
            QVERIFY(QTest::qWaitFor([&] { return statusReads() > before; }));
            QVERIFY(recovery.cycleRunning());
            f->frame->setWindowState(Qt::WindowMinimized);
            QVERIFY(test::driveUntil(
                f->clock, [&] { return recovery.state().phase == RecoveryPhase::normal; }));
        }
        f->clock.advance(5s);
        test::settle(100);
        QVERIFY(!preview().state().source);
        QVERIFY(preview().liveHeldForForeground());
        // The wake lock was taken for live and released for the pause; no third call means nothing
        // started while minimised.
        QCOMPARE(f->wakeLock.calls, (QList<bool>{true, false}));

        f->frame->setWindowState(Qt::WindowNoState);
        QVERIFY(test::driveUntil(f->clock, [&] { return panel->streamView() != nullptr; }));
        QCOMPARE(preview().state().mode, PreviewMode::live);
        // Restoring the window plays the held start, taking the wake lock once more.
        QCOMPARE(f->wakeLock.calls, (QList<bool>{true, false, true}));
    }

    // A start held while the window is minimised belongs to the time outside the sleep period: a
    // new sleep period that begins meanwhile drops it, so the return plays nothing and the
    // banner says the transfer is stopped.
    void sleepPeriodBeginningDropsTheHeldStart() {
        startLive();
        f->sim->setSleeping(true);
        test::run(f->clock, f->cam.refreshStatus(false));
        QVERIFY(test::driveUntil(f->clock, [&] { return !preview().state().source; }));
        f->frame->setWindowState(Qt::WindowMinimized);
        f->sim->setSleeping(false);
        int before = statusReads();
        QVERIFY(test::driveUntil(f->clock, [&] { return statusReads() > before; }));
        // The end of the sleep period while minimised becomes a held start rather than live.
        QVERIFY(test::driveUntil(f->clock, [&] { return preview().liveHeldForForeground(); }));

        f->sim->setSleeping(true);
        before = statusReads();
        QVERIFY(test::driveUntil(f->clock, [&] { return statusReads() > before; }));
        // The next poll reads the sleep flag again and the held start is dropped.
        QVERIFY(test::driveUntil(f->clock, [&] { return !preview().liveHeldForForeground(); }));

        f->frame->setWindowState(Qt::WindowNoState);
        f->clock.advance(5s);
        test::settle(100);
        QVERIFY(!preview().state().source);
        QCOMPARE(preview().state().mode, PreviewMode::snapshot);
        QVERIFY(!panel->streamView());
        // No third wake-lock call: restoring the window started nothing.
        QCOMPARE(f->wakeLock.calls, (QList<bool>{true, false}));
        QVERIFY(visibleChild(PreviewPanel::sleepBannerText(false)));
        QVERIFY(!visibleChild(PreviewPanel::sleepBannerText(true)));
    }

    // Another camera picked while the found one is being reconnected: the recovery ends, the
    // old camera's set-up writes nothing to the new one, no snack bar says the old one
    // recovered, and the new selection is evaluated (live, as live was the choice).
    void anotherCameraDuringTheReconnection() {
        startLive();
        RecoveryController& recovery = scope->recoveryController();
        f->sim->goAway();
        test::run(f->clock, f->cam.refreshStatus(false));
        QVERIFY(test::driveUntil(f->clock, [&] {
            return recovery.state().attempt == 1 && !recovery.cycleRunning() &&
                   recovery.state().nextCheckAt;
        }));
        QVERIFY(f->sim->comeBack());
        sim::SimAnswer slow;
        slow.delayMs = 400;
        // The delayed set-up request keeps the recovery in the recovered phase while another
        // camera is chosen.
        f->sim->script("/config/nightmode", {slow});
        f->clock.advance(RecoveryController::shortRetryDelay);
        // The second request is the reconnection's set-up, the first having come from the original
        // connection.
        QVERIFY(test::driveUntil(
            f->clock, [&] { return f->sim->requestsTo("/config/nightmode").size() == 2; }));
        QCOMPARE(recovery.state().phase, RecoveryPhase::recovered);
        // Counted now, so any later set-up write to the old camera would show as a change.
        const qsizetype oldSleeptime = f->sim->requestsTo("/config/sleeptime").size();

        auto other = test::startCamSim();
        QVERIFY(other);
        other->setMac(QStringLiteral("AA:BB:CC:00:00:02"));
        sim::SimLiveStream otherLive(*other);
        otherLive.setPaced(false);
        f->cam.selectEndpoint(test::endpointOf(*other));
        // Selecting another camera ends the recovery in that same step.
        QCOMPARE(recovery.state().phase, RecoveryPhase::normal);
        QVERIFY(!f->messenger->currentText().startsWith(QStringLiteral("デバイスが復旧しました")));
        QVERIFY(test::driveUntil(f->clock, [&] {
            return preview().state().source && !other->requestsTo("/events").isEmpty();
        }));
        f->clock.advance(5s);
        test::settle(500);

        QCOMPARE(preview().state().source->endpoint.ip, other->host());
        QCOMPARE(f->cam.state().endpoint->ip, other->host());
        // One set-up request each on the new camera shows it was set up once, by its own
        // connection.
        QCOMPARE(other->requestsTo("/config/nightmode").size(), 1);
        QCOMPARE(other->requestsTo("/config/sleeptime").size(), 1);
        QCOMPARE(f->sim->requestsTo("/config/sleeptime").size(), oldSleeptime);
        QCOMPARE(f->cam.state().connectionState, CamConnectionState::connected);
    }

    // The live stream drops while the status answers: the first probe finds the camera, and
    // live comes back without a new connection. 3 s later the camera goes away: its status read
    // finds nobody, so this is a new loss with its snack bar and its first cycle at once. Or its
    // streams fail again while it answers: the schedule of the recovery before goes on, without
    // a snack bar, the next check 30 s later. The snack bar and the overlay as they stand when
    // the choice is made.
    void quickLossAfterARecovery_data() {
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("snackBar");
        QTest::addColumn<QString>("overlay");
        const QString recovered = QStringLiteral("デバイスが復旧しました。ライブを再開します");
        QTest::newRow("gone 3 s later")
            << true << "デバイスの応答がありません。接続の復旧を待機します"
            << "次回確認まで 00:00（再試行 0/5）";
        QTest::newRow("streams fail again while the status answers")
            << false << recovered << "次回確認まで 00:30（再試行 1/5）";
    }

    void quickLossAfterARecovery() {
        QFETCH(bool, gone);
        QFETCH(QString, snackBar);
        QFETCH(QString, overlay);
        RecoveryController& recovery = scope->recoveryController();
        // Live counts as back only when the recovery is over and the controller, the panel and the
        // simulator all have the stream.
        const auto liveAgain = [&] {
            return recovery.state().phase == RecoveryPhase::normal && preview().state().source &&
                   panel->streamView() != nullptr && f->live->hasClient();
        };
        startLive();
        f->live->dropClient();
        QVERIFY(test::driveUntil(f->clock,
                                 [&] { return recovery.state().phase != RecoveryPhase::normal; }));
        QVERIFY(test::driveUntil(f->clock, liveAgain));
        QVERIFY(recovery.foundAgain());
        QCOMPARE(f->messenger->currentText(),
                 QStringLiteral("デバイスが復旧しました。ライブを再開します"));
        // Three seconds of steady live before the second loss, as the data rows describe.
        f->clock.advance(3s);
        test::settle();
        QVERIFY(liveAgain());

        std::optional<MonoTime> lostAt;
        std::optional<MonoTime> firstCycleAt;
        QString snackAtLoss;
        QString overlayAtLoss;
        // Goes with this function, as what it writes to does.
        QObject watching;
        connect(&recovery, &StateHolderBase::changed, &watching, [&] {
            const RecoveryState& s = recovery.state();
            // Captures once, at the first state change with a scheduled check, what the snack bar
            // and overlay showed at that moment.
            if (s.phase != RecoveryPhase::normal && s.nextCheckAt && !lostAt) {
                lostAt = f->clock.monotonicNow();
                snackAtLoss = f->messenger->currentText();
                if (panel->overlay())
                    overlayAtLoss = panel->overlay()->statusText();
            }
            if (s.checking && !firstCycleAt)
                firstCycleAt = f->clock.monotonicNow();
        });
        if (gone) {
            f->sim->goAway();
        } else {
            // The status still answers while the streams fail, so the camera is reachable but live
            // is not.
            QVERIFY(f->sim->failStreams("404"));
            f->live->dropClient();
        }
        QVERIFY(test::driveUntil(
            f->clock, [&] { return lostAt.has_value(); }, 10s));
        QCOMPARE(snackAtLoss, snackBar);
        QCOMPARE(recovery.resumedSchedule(), !gone);
        QCOMPARE(overlayAtLoss, overlay);
        if (gone) {
            QVERIFY(test::driveUntil(f->clock, [&] { return firstCycleAt.has_value(); }));
            // A new loss starts its first check at the moment of loss.
            QCOMPARE(*firstCycleAt, *lostAt);
            return;
        }
        QVERIFY(!firstCycleAt);
        QVERIFY(test::driveUntil(f->clock, [&] { return firstCycleAt.has_value(); }));
        // The resumed schedule waits one short retry delay and counts this as attempt 2, after the
        // earlier recovery's attempt 1.
        QCOMPARE(*firstCycleAt - *lostAt, RecoveryController::shortRetryDelay);
        QCOMPARE(recovery.state().attempt, 2);
    }

    void anotherCameraFetchesItsSnapshot() {
        auto second = test::startCamSim();
        QVERIFY(second);
        const QString secondMac = QStringLiteral("AA:BB:CC:00:00:02");
        second->setMac(secondMac);
        const int reads = int(second->requestsTo("/snapshot").size());
        // Full screen is set first so the test can see the camera switch return to standard.
        scope->displayMode().set(PreviewDisplayMode::fullscreen);
        f->cam.selectEndpoint(test::endpointOf(*second));
        QVERIFY(test::driveUntil(
            f->clock, [&] { return int(second->requestsTo("/snapshot").size()) > reads; }));
        QCOMPARE(scope->displayMode().state(), PreviewDisplayMode::standard);
        // The new camera's status read ends here, not suspended past the test on a stopped clock.
        QVERIFY(test::driveUntil(f->clock, [&] {
            const auto& status = f->cam.state().status;
            return status && status->macAddress == secondMac;
        }));
    }
};

ORV_TEST_MAIN(TestPreviewPanel)
#include "tst_preview_panel.moc"
