/*
 * Tests the preview mode toggle, a two-segment control whose checked segment mirrors the preview
 * controller's last choice between live and snapshot. The snapshot flow is checked end to end:
 * fetching from the simulated camera, the fake platform's save dialog, the file written into a
 * temporary folder, and the snack bar with its actions. Each test builds a connected preview
 * fixture, a snapshot service on the fake platform and the toggle as a child of the fixture's
 * frame. The fixture's clock drives all asynchronous steps. Tests find segments by their visible
 * text, so those labels are part of what is tested.
 */
#include "choose_control.h"
#include "fake_snapshot_platform.h"
#include "jpeg_encoder.h"
#include "named_button.h"
#include "preview_fixture.h"
#include "services/snapshot/snapshot_service.h"
#include "test_main.h"
#include "ui/control_keys.h"
#include "widgets/snapshot/preview_mode_toggle.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

using namespace orv;
using namespace std::chrono_literals;

class TestPreviewModeToggle : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PreviewFixture> f;
    // Stands in for the save dialog and the system. chosen is the path the dialog returns,
    // requests records each time it opened, and opened records folders asked to be shown.
    std::unique_ptr<test::FakeSnapshotPlatform> platform;
    std::unique_ptr<SnapshotService> snapshots;
    std::unique_ptr<QTemporaryDir> folder;
    // Owned by the fixture's frame, not by the test, so it is never deleted here.
    PreviewModeToggle* toggle = nullptr;

    QPushButton* segment(const QString& text) const {
        // Looks the segment up by its label each time rather than holding a pointer.
        return test::named<QPushButton>(toggle, text);
    }

    // Taps "スナップ" and waits until the flow has ended.
    void snap() { test::run(f->clock, toggle->runSnapshotFlow()); }

private slots:
    void init() {
        f = std::make_unique<test::PreviewFixture>();
        QVERIFY(f->sim);
        QVERIFY(f->connect());
        platform = std::make_unique<test::FakeSnapshotPlatform>();
        // The service gets the fixture's prefs and clock, so save-folder state and timing come
        // from the fixture.
        snapshots = std::make_unique<SnapshotService>(f->appPrefs, f->clock, *platform);
        folder = std::make_unique<QTemporaryDir>();
        // Every dialog starts in the temporary folder, so saved files never leave it.
        platform->downloads = folder->path();
        toggle = new PreviewModeToggle(*f->preview, f->cam, *snapshots, f->frame.get());
        // Enter presses a segment as the program's frame has it.
        new ControlKeys(f->frame.get());
        // Showing the frame is needed for clicks, key presses and isVisible checks to behave as on
        // screen.
        f->frame->show();
    }

    void cleanup() {
        // The fixture goes first, taking its frame and the toggle with it, so the toggle is gone
        // before the snapshot service it was built on.
        f.reset();
        snapshots.reset();
        platform.reset();
    }

    void selectionFollowsTheLastChoice() {
        // At start the controller is in snapshot mode, so that segment is checked.
        QVERIFY(segment("スナップ")->isChecked());
        QVERIFY(!segment("ライブ")->isChecked());
        QVERIFY(segment("スナップ")->isEnabled() && segment("ライブ")->isEnabled());
        QVERIFY(f->startLive());
        QVERIFY(segment("ライブ")->isChecked());
        QVERIFY(!segment("スナップ")->isChecked());
        test::run(f->clock, f->preview->stopLive());
        // Paused: live is still the choice.
        QVERIFY(segment("ライブ")->isChecked());
    }

    void liveTap() {
        segment("ライブ")->click();
        // A tap only starts the switch; the controller's source appears once the fixture clock has
        // run the flow.
        QVERIFY(test::driveUntil(f->clock, [&] { return bool(f->preview->state().source); }));
        const auto playing = f->preview->state().source;
        // Already live: the tap changes nothing.
        segment("ライブ")->click();
        test::settle();
        QCOMPARE(f->preview->state().source, playing);
        // A single wake-lock call proves the second tap did not restart the source.
        QCOMPARE(f->wakeLock.calls, QList<bool>{true});
    }

    // "スナップ", then "ライブ" while the snapshot loads: live is the last choice and stays, the
    // late snapshot neither hides it nor opens the save dialog, and no source runs unseen.
    void liveTappedWhileTheSnapshotLoads() {
        sim::SimAnswer slow;
        // The delayed answer keeps the controller in loading long enough to tap live before the
        // snapshot lands.
        slow.delayMs = 300;
        f->sim->script("/snapshot", {slow});
        const QByteArray late = sim::encodeJpeg(sim::testPicture(320, 180, 5));
        f->sim->setSnapshot(late);
        segment("スナップ")->click();
        QVERIFY(test::driveUntil(f->clock, [&] {
            return f->preview->state().mode == PreviewMode::loading &&
                   !f->sim->requestsTo("/snapshot").isEmpty();
        }));
        segment("ライブ")->click();
        QVERIFY(test::driveUntil(f->clock, [&] { return bool(f->preview->state().source); }));
        // The late answer arrives.
        QVERIFY(QTest::qWaitFor([&] { return f->cam.state().snapshotBytes == late; }));
        test::settle(100);

        const PreviewState& state = f->preview->state();
        QCOMPARE(state.mode, PreviewMode::live);
        QVERIFY(state.source && state.source->wakelockOn());
        QVERIFY(state.liveRequested);
        QVERIFY(segment("ライブ")->isChecked());
        QCOMPARE(f->wakeLock.calls, QList<bool>{true});
        // An empty request list shows the late snapshot never opened the save dialog.
        QVERIFY(platform->requests.isEmpty());
        QVERIFY(f->messenger->currentText().isEmpty());
    }

    // Both segments are chosen alike by the mouse, the keyboard and an assistive tool's press
    // or toggle; the checked one, shown and reported, is the controller's choice, also when the
    // chosen segment is chosen again.
    void chosenEveryWay_data() {
        QTest::addColumn<int>("way");
        for (test::ChooseBy way :
             {test::ChooseBy::mouse, test::ChooseBy::space, test::ChooseBy::enter,
              test::ChooseBy::returnKey, test::ChooseBy::press, test::ChooseBy::toggle})
            QTest::newRow(test::chooseByName(way)) << int(way);
    }
    void chosenEveryWay() {
        QFETCH(int, way);
        const auto by = test::ChooseBy(way);
        platform->chosen = folder->filePath("shot");
        const auto shows = [&](bool live) {
            for (const QString& name : {QStringLiteral("ライブ"), QStringLiteral("スナップ")}) {
                // Exactly one segment is checked, and the widget state and the accessible state
                // must agree.
                const bool checked = (name == QStringLiteral("ライブ")) == live;
                QCOMPARE(segment(name)->isChecked(), checked);
                QVERIFY(test::accessibleState(segment(name)).checkable);
                QCOMPARE(bool(test::accessibleState(segment(name)).checked), checked);
            }
        };
        // Choosing live twice checks that choosing the checked segment again leaves it checked and
        // the source running.
        for (int again = 0; again < 2; ++again) {
            QVERIFY(test::choose(segment("ライブ"), by));
            QVERIFY(test::driveUntil(f->clock, [&] { return bool(f->preview->state().source); }));
            shows(true);
        }
        // Reads counted before the choice, so the wait below sees a new fetch and not an older
        // one.
        const int reads = int(f->sim->requestsTo("/snapshot").size());
        QVERIFY(test::choose(segment("スナップ"), by));
        QVERIFY(test::driveUntil(f->clock, [&] {
            return f->sim->requestsTo("/snapshot").size() > reads &&
                   f->preview->state().mode == PreviewMode::snapshot;
        }));
        QVERIFY(!f->preview->state().source);
        shows(false);
    }

    void snapshotWhileLiveStopsLiveAndSaves() {
        QVERIFY(f->startLive());
        const int reads = int(f->sim->requestsTo("/snapshot").size());
        // Chosen without an extension; the file is expected as shot.jpeg, so the flow adds one.
        platform->chosen = folder->filePath("shot");

        snap();

        QCOMPARE(f->preview->state().mode, PreviewMode::snapshot);
        QVERIFY(!f->preview->state().source);
        QCOMPARE(int(f->sim->requestsTo("/snapshot").size()), reads + 1);
        QCOMPARE(platform->requests.size(), 1);
        QFile saved(folder->filePath("shot.jpeg"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The camera's picture as fetched, not a frame of the live view.
        QCOMPARE(saved.readAll(), f->sim->snapshot());
        QCOMPARE(f->cam.state().snapshotPath, folder->filePath("shot.jpeg"));
        QCOMPARE(f->messenger->currentText(), QStringLiteral("保存しました：shot.jpeg"));
        QCOMPARE(f->messenger->currentActions(), (QStringList{"共有", "フォルダを開く", "閉じる"}));
        // With actions it stays until dismissed.
        f->clock.advance(60s);
        QCOMPARE(f->messenger->currentText(), QStringLiteral("保存しました：shot.jpeg"));
    }

    void savedBarActions() {
        // Already ending in .jpg, so the name is kept as chosen.
        platform->chosen = folder->filePath("shot.jpg");
        snap();
        auto press = [&](const QString& label) {
            // Only visible buttons count, so leftover buttons of an older message are never
            // pressed.
            for (auto* button : f->messenger->findChildren<QPushButton*>())
                if (button->text() == label && button->isVisible()) {
                    button->click();
                    return true;
                }
            return false;
        };
        QVERIFY(press("共有"));
        const QMimeData* shared = QApplication::clipboard()->mimeData();
        QVERIFY(shared);
        // Sharing puts both the file's URL and the image on the clipboard, then closes the
        // message.
        QCOMPARE(shared->urls(), QList<QUrl>{QUrl::fromLocalFile(folder->filePath("shot.jpg"))});
        QVERIFY(shared->hasImage());
        QCOMPARE(f->messenger->currentText(), QString());

        snap();
        QVERIFY(press("フォルダを開く"));
        test::settle();
        // Opening the folder asks the platform for the folder that holds the saved file.
        QCOMPARE(platform->opened, QStringList{folder->path()});
    }

    void outcomes_data() {
        QTest::addColumn<QString>("camera"); // "fails", "empty", "picture"
        QTest::addColumn<QString>("dialog"); // "cancel", "unwritable", "save"
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dialogOpened");

        QTest::newRow("no snapshot") << "fails"
                                     << "save"
                                     << "スナップショットを取得できませんでした" << false;
        // A zero-byte picture is treated as a failed fetch, so the dialog never opens.
        QTest::newRow("empty snapshot is no snapshot")
            << "empty"
            << "save"
            << "スナップショットを取得できませんでした" << false;
        // Cancelling shows no message at all.
        QTest::newRow("cancelled") << "picture"
                                   << "cancel"
                                   << "" << true;
        QTest::newRow("write fails") << "picture"
                                     << "unwritable"
                                     << "保存に失敗しました：" << true;
    }

    void outcomes() {
        QFETCH(QString, camera);
        QFETCH(QString, dialog);
        QFETCH(QString, message);
        QFETCH(bool, dialogOpened);

        if (camera == "fails")
            f->sim->script("/snapshot",
                           {sim::SimAnswer::withStatus(500), sim::SimAnswer::withStatus(500)});
        if (camera == "empty")
            f->sim->setSnapshot(QByteArray());
        if (dialog == "save")
            platform->chosen = folder->filePath("shot");
        if (dialog == "unwritable") {
            // A plain file named plain makes plain/shot a path under a non-directory, so writing
            // it fails.
            QFile plain(folder->filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            platform->chosen = folder->filePath("plain/shot");
        }

        snap();

        QCOMPARE(platform->requests.size(), dialogOpened ? 1 : 0);
        if (message.isEmpty())
            QVERIFY(f->messenger->currentText().isEmpty());
        else
            QVERIFY(f->messenger->currentText().startsWith(message));
        // In every failure row the message has no actions, nothing is saved, and neither the
        // camera's snapshot path nor the remembered save folder changes.
        QVERIFY(f->messenger->currentActions().isEmpty());
        QVERIFY(!QFile::exists(folder->filePath("shot.jpeg")));
        QCOMPARE(f->cam.state().snapshotPath, std::nullopt);
        QCOMPARE(f->appPrefs.state().snapshotSaveDir, std::nullopt);
    }
};

ORV_TEST_MAIN(TestPreviewModeToggle)
#include "tst_preview_mode_toggle.moc"
