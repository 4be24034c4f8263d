#include "core/log.h"
#include "fake_snapshot_platform.h"
#include "frame/notifier_cam_link.h"
#include "frame/orvcam_app.h"
#include "screens/home_screen.h"
#include "screens/live_connected_parts.h"
#include "screens/settings/settings_screen.h"
#include "services/snapshot/snapshot_service.h"
#include "test_main.h"
#include "ui/live/connected_scope.h"
#include "ui/live/mjpeg_view.h"
#include "ui/live/recovery_controller.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "widgets/preview/preview_panel.h"
#include "widgets/preview_fixture.h"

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

    std::unique_ptr<test::PreviewFixture> f;
    std::unique_ptr<ClockSyncService> clockSync;
    std::unique_ptr<NotifierCamLink> link;
    std::unique_ptr<test::FakeSnapshotPlatform> platform;
    std::unique_ptr<SnapshotService> snapshots;
    std::unique_ptr<OrvcamApp> app;
    QPointer<ConnectedScope> scope;

    QAbstractButton* button(const QString& name) const {
        for (auto* b : app->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisible() && b->isEnabled())
                return b;
        return nullptr;
    }
    PreviewPanel* panel() const { return app->findChild<PreviewPanel*>(); }
    RecoveryController& recovery() const { return scope->recoveryController(); }
    PreviewController& preview() const { return scope->previewController(); }
    QWidget* top() const { return app->navigator()->top(); }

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
        const MonoTime end = f->clock.monotonicNow() + span;
        while (f->clock.monotonicNow() < end) {
            f->clock.advance(2s);
            f->live->pushFrames(1);
            test::settle();
        }
        return recovery().state().phase == RecoveryPhase::normal;
    }

private slots:
    void init() {
        f = std::make_unique<test::PreviewFixture>();
        QVERIFY(f->sim);
        clockSync = std::make_unique<ClockSyncService>(f->clock, f->cam, QStringList{});
        f->cam.setClockSyncService(clockSync.get());
        link = std::make_unique<NotifierCamLink>(f->cam, f->appPrefs);
        platform = std::make_unique<test::FakeSnapshotPlatform>();
        snapshots = std::make_unique<SnapshotService>(f->appPrefs, f->clock, *platform);
        HomePages pages;
        pages.buildSettings = [this] {
            return new SettingsScreen({f->clock, f->cam, *link, f->appPrefs, f->store});
        };
        pages.makeConnectedParts = [this] {
            auto parts = std::make_unique<LiveConnectedParts>(
                f->clock, LiveParts{&f->cam, &f->appPrefs, &f->wakeLock, snapshots.get(),
                                    [] { return std::make_unique<test::NoFinder>(); }});
            scope = &parts->scope();
            return parts;
        };
        app = std::make_unique<OrvcamApp>(f->clock, [this, pages] {
            return new HomeScreen(f->clock, *link, f->devicePrefs, pages);
        });
        app->resize(1280, 720);
        app->show();
        f->clock.advance(1s);
        test::settle();
        QCOMPARE(top()->objectName(), QStringLiteral("homeScreen"));

        link->selectEndpoint(test::endpointOf(*f->sim));
        QVERIFY(test::driveUntil(f->clock, [&] {
            return scope && panel() && preview().state().mode == PreviewMode::snapshot &&
                   !f->sim->requestsTo("/events").isEmpty();
        }));
    }

    void cleanup() {
        app.reset();
        snapshots.reset();
        platform.reset();
        link.reset();
        f->cam.setClockSyncService(nullptr);
        clockSync.reset();
        f.reset();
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
        connect(&recovery(), &StateHolderBase::changed, this, [&] {
            if (recovery().state().checking && !checking)
                ++cycles;
            checking = recovery().state().checking;
            const QString text = app->messenger()->currentText();
            if (!text.isEmpty() && (snacks.isEmpty() || snacks.last() != text))
                snacks.append(text);
        });

        QVERIFY(button(QStringLiteral("ライブ")));
        button(QStringLiteral("ライブ"))->click();
        QVERIFY(test::driveUntil(f->clock, [&] { return panel()->streamView() != nullptr; }));
        QTRY_VERIFY(f->live->hasClient());
        f->live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);
        if (starter == "sleep") {
            // The user's refresh on the home reads the start of the sleep period: live pauses.
            f->sim->setSleeping(true);
            button(QStringLiteral("更新"))->click();
            QVERIFY(test::driveUntil(f->clock, [&] { return !preview().state().source; }));
            QVERIFY(preview().autoPausedBySleep());
        }

        auto* tile = app->findChild<QWidget*>(QStringLiteral("settingsTile"));
        QVERIFY(tile && tile->isVisible());
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        auto* settings = qobject_cast<SettingsScreen*>(top());
        QVERIFY(settings);
        QSignalSpy synced(settings, &SettingsScreen::syncEnded);
        QVERIFY(test::driveUntil(f->clock, [&] { return synced.count() > 0; }));
        QVERIFY(!panel()->isVisible());

        const MonoTime openedAt = f->clock.monotonicNow();
        if (starter == "status")
            f->sim->script("/status", {sim::SimAnswer::closing()});
        else
            f->sim->setSleeping(false);
        // Live is started on the hidden home.
        QVERIFY(test::driveUntil(
            f->clock, [&] { return preview().state().source && panel()->streamView(); }, 2min));
        QVERIFY(!panel()->streamView()->isVisible());
        // Minutes under the page: no loss, no cycle, no stream opened for a view nobody sees.
        QVERIFY(test::driveUntil(
            f->clock, [&] { return f->clock.monotonicNow() - openedAt >= 5min; }, 6min));
        QCOMPARE(top(), settings);
        QCOMPARE(recovery().state().phase, RecoveryPhase::normal);
        QCOMPARE(f->cam.state().connectionState, CamConnectionState::connected);
        QCOMPARE(preview().state().mode, PreviewMode::live);
        const QStringList lossLines = lossesIn(log);
        QVERIFY2(lossLines.size() == losses, qPrintable(lossLines.join('|')));
        QVERIFY(!log.contains(QStringLiteral("frame_timeout")));
        QCOMPARE(cycles, losses);
        QCOMPARE(snacks.count(QStringLiteral("デバイスが復旧しました。ライブを再開します")),
                 losses);
        QVERIFY(!f->live->hasClient());

        // Back on the home, live plays in the panel and keeps playing.
        button(QStringLiteral("戻る"))->click();
        test::settle();
        QCOMPARE(top()->objectName(), QStringLiteral("homeScreen"));
        QVERIFY(panel()->streamView() && panel()->streamView()->isVisible());
        QTRY_VERIFY(f->live->hasClient());
        f->live->pushFrames(2);
        QTRY_VERIFY(framesShownIn(panel()->streamView()) >= 1);
        QVERIFY(playFor(30s));
        QCOMPARE(lossesIn(log).size(), losses);
        QCOMPARE(preview().state().mode, PreviewMode::live);
    }
};

ORV_TEST_MAIN(TestLiveUnderPages)
#include "tst_live_under_pages.moc"
