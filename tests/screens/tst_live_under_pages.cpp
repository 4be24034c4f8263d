#include "core/log.h"
#include "real_frame.h"
#include "screens/settings/settings_screen.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"
#include "ui/live/recovery_controller.h"
#include "widgets/live/mjpeg_view.h"
#include "widgets/preview/preview_panel.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The program's frame with its page stack, the connected home on a simulated camera and the
// settings page over it: live that starts while the home is hidden waits, unwatched, for the
// user's return instead of being taken for a lost camera.
class TestLiveUnderPages : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    sim::SimLiveStream* live = nullptr;

    QAbstractButton* button(const QString& name) const { return frame->pressable(name); }
    PreviewPanel* panel() const { return frame->app().findChild<PreviewPanel*>(); }
    RecoveryController& recovery() const { return frame->connectedScope()->recoveryController(); }
    PreviewController& preview() const { return frame->connectedScope()->previewController(); }
    QWidget* top() const { return frame->top(); }

    // Every loss the recovery took up, whatever schedule it then followed.
    static QStringList lossesIn(const LogCapture& log) {
        QStringList out;
        for (const QString& line : log.linesStartingWith(QStringLiteral("[Recovery] ")))
            if (line.contains(QStringLiteral("接続喪失疑い")))
                out.append(line);
        return out;
    }

    static quint64 framesShownIn(QWidget* view) {
        auto* mjpeg = qobject_cast<MjpegView*>(view);
        return mjpeg ? mjpeg->stats().framesShown : 0;
    }

    // Frames arrive while fake time passes, so that live in the panel is never silent.
    bool playFor(Duration span) {
        const MonoTime end = frame->clock.monotonicNow() + span;
        while (frame->clock.monotonicNow() < end) {
            frame->clock.advance(2s);
            live->pushFrames(1);
            test::settle();
        }
        return recovery().state().phase == RecoveryPhase::normal;
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = true;
        frame->lab.sntpServers = {};
        sim::CamSim& cam = frame->addCamera();
        live = &frame->addLiveStream();
        QVERIFY(frame->start({1280, 720}));
        QCOMPARE(top()->objectName(), QStringLiteral("homeScreen"));

        frame->scope().cam().selectEndpoint(test::endpointOf(cam));
        QVERIFY(test::driveUntil(frame->clock, [&] {
            return frame->connectedScope() && panel() &&
                   preview().state().mode == PreviewMode::snapshot &&
                   !cam.requestsTo("/events").isEmpty();
        }));
    }

    void cleanup() {
        live = nullptr;
        frame.reset();
    }

    // What starts live while the settings page covers the home: a recovery that the one failed
    // 30 s poll calls for, which finds the camera at its first cycle, or the end of the sleep
    // period that the poll reads. Either way live is started on the hidden home, and for as long
    // as the page stays open nothing more is taken for a loss.
    void liveStartedUnderTheSettingsPage_data() {
        QTest::addColumn<QString>("starter");
        QTest::addColumn<int>("losses");
        QTest::newRow("a status poll fails") << "status" << 1;
        QTest::newRow("the sleep period ends") << "sleep" << 0;
    }

    void liveStartedUnderTheSettingsPage() {
        QFETCH(QString, starter);
        QFETCH(int, losses);
        LogCapture log;
        // The panel, connected first, has put up its snack bar when this runs.
        QStringList snacks;
        int cycles = 0;
        bool checking = false;
        // Goes with this function, as what it writes to does.
        QObject watching;
        connect(&recovery(), &StateHolderBase::changed, &watching, [&] {
            if (recovery().state().checking && !checking)
                ++cycles;
            checking = recovery().state().checking;
            const QString text = frame->snackBar();
            if (!text.isEmpty() && (snacks.isEmpty() || snacks.last() != text))
                snacks.append(text);
        });

        QVERIFY(button(QStringLiteral("ライブ")));
        button(QStringLiteral("ライブ"))->click();
        QVERIFY(test::driveUntil(frame->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);
        if (starter == "sleep") {
            // The user's refresh on the home reads the start of the sleep period: live pauses.
            frame->cam().setSleeping(true);
            button(QStringLiteral("更新"))->click();
            QVERIFY(test::driveUntil(frame->clock, [&] { return !preview().state().source; }));
            QVERIFY(preview().autoPausedBySleep());
        }

        auto* tile = frame->app().findChild<QWidget*>(QStringLiteral("settingsTile"));
        QVERIFY(tile && tile->isVisible());
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        auto* settings = qobject_cast<SettingsScreen*>(top());
        QVERIFY(settings);
        QSignalSpy synced(settings, &SettingsScreen::syncEnded);
        QVERIFY(test::driveUntil(frame->clock, [&] { return synced.count() > 0; }));
        QVERIFY(!panel()->isVisible());

        const MonoTime openedAt = frame->clock.monotonicNow();
        if (starter == "status")
            frame->cam().script("/status", {sim::SimAnswer::closing()});
        else
            frame->cam().setSleeping(false);
        // Live is started on the hidden home.
        QVERIFY(test::driveUntil(
            frame->clock, [&] { return preview().state().source && panel()->streamView(); }, 2min));
        QVERIFY(!panel()->streamView()->isVisible());
        // Minutes under the page: no loss, no cycle, no stream opened for a view nobody sees.
        QVERIFY(test::driveUntil(
            frame->clock, [&] { return frame->clock.monotonicNow() - openedAt >= 5min; }, 6min));
        QCOMPARE(top(), settings);
        QCOMPARE(recovery().state().phase, RecoveryPhase::normal);
        QCOMPARE(frame->scope().camNotifier().state().connectionState,
                 CamConnectionState::connected);
        QCOMPARE(preview().state().mode, PreviewMode::live);
        const QStringList lossLines = lossesIn(log);
        QVERIFY2(lossLines.size() == losses, qPrintable(lossLines.join('|')));
        QVERIFY(!log.contains(QStringLiteral("frame_timeout")));
        QCOMPARE(cycles, losses);
        QCOMPARE(snacks.count(QStringLiteral("デバイスが復旧しました。ライブを再開します")),
                 losses);
        QVERIFY(!live->hasClient());

        // Back on the home, live plays in the panel and keeps playing.
        button(QStringLiteral("戻る"))->click();
        test::settle();
        QCOMPARE(top()->objectName(), QStringLiteral("homeScreen"));
        QVERIFY(panel()->streamView() && panel()->streamView()->isVisible());
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);
        QVERIFY(playFor(30s));
        QCOMPARE(lossesIn(log).size(), losses);
        QCOMPARE(preview().state().mode, PreviewMode::live);
    }
};

ORV_TEST_MAIN(TestLiveUnderPages)
#include "tst_live_under_pages.moc"
