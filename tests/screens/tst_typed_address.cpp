#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"
#include "ui/navigator.h"
#include "widgets/snapshot/preview_mode_toggle.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The program's own frame in lab mode, with no camera anywhere: the user types an address that
// cannot be a camera's URL host into "IP を手動入力", and then uses every page that talks to the
// camera. Each use ends in an error the page shows, or in a logged line where no page shows one,
// and the program goes on; nothing is sent anywhere.
class TestTypedAddress : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;

    bool drive(const std::function<bool()>& done) { return frame->drive(done, 10min, 20); }

    void typeAddress(const QString& address, bool keepStartingText) {
        QVERIFY(frame->press(QStringLiteral("IP を手動入力")));
        auto* field = frame->shown<QLineEdit>(QStringLiteral("ipField"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("192.168.1."));
        if (!keepStartingText) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, address);
        }
        QCOMPARE(field->text(), address);
        QVERIFY(frame->press(QStringLiteral("接続")));
        test::settle();
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->clock.setUnixSeconds(1'750'000'000);
        frame->lab.sntpServers = {};
        QVERIFY(frame->start({1280, 1000}));
    }

    void cleanup() { frame.reset(); }

    void everyUseFailsAsAnError_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("keepStartingText");
        QTest::newRow("with a port") << QStringLiteral("127.0.0.1:8080") << false;
        QTest::newRow("a scheme") << QStringLiteral("http://127.0.0.1") << false;
        QTest::newRow("a path") << QStringLiteral("127.0.0.1/status") << false;
        QTest::newRow("a trailing dot") << QStringLiteral("127.0.0.1.") << false;
        QTest::newRow("the dialog's starting text") << QStringLiteral("192.168.1.") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << QStringLiteral("   ") << false;
        QTest::newRow("an IPv6 literal") << QStringLiteral("::1") << false;
        QTest::newRow("300 characters") << QString(300, u'7') << false;
    }
    void everyUseFailsAsAnError() {
        QFETCH(QString, address);
        QFETCH(bool, keepStartingText);

        // Selected as typed, without a probe: the connected home with the address as given.
        typeAddress(address, keepStartingText);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(frame->scope().cam().state().endpoint);
        QCOMPARE(frame->scope().cam().state().endpoint->ip, address);
        QCOMPARE(frame->scope().cam().state().connectionState, CamConnectionState::connected);
        auto* toggle = frame->app().findChild<PreviewModeToggle*>();
        QVERIFY(toggle);

        // The first snapshot: the preview's error.
        QVERIFY(drive([&] {
            return frame->shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::snapshotFailedText;
        }));

        // Live: the preview's error, and with no stream there is no full screen to go to.
        QVERIFY(frame->press(QStringLiteral("ライブ")));
        QVERIFY(drive([&] {
            return frame->shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::liveFailedText;
        }));
        test::settle();
        QCOMPARE(frame->shownText(QStringLiteral("previewErrorText")),
                 PreviewController::liveFailedText);
        QVERIFY(!frame->pressable(QStringLiteral("フルスクリーン")));
        QVERIFY(!frame->shown(QStringLiteral("fullscreenLiveView")));
        // "再試行" asks again, and fails the same way.
        QVERIFY(frame->press(QStringLiteral("再試行")));
        test::settle();
        QVERIFY(drive([&] {
            return frame->shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::liveFailedText;
        }));

        // A snapshot to save: the fetch fails, so nothing is saved, and the snack bar says so.
        QVERIFY(frame->press(QStringLiteral("スナップ")));
        QVERIFY(drive([&] { return frame->snackBar() == PreviewModeToggle::fetchFailedText; }));
        QCOMPARE(frame->shownText(QStringLiteral("previewErrorText")),
                 PreviewController::snapshotFailedText);
        QVERIFY(!frame->scope().cam().state().snapshotPath);

        // The status refresh of the connected home: the holder absorbs it, the home stays.
        QVERIFY(frame->press(QStringLiteral("更新")));
        test::settle();
        QCOMPARE(frame->scope().cam().state().connectionState, CamConnectionState::connected);

        // The settings page: its device sync shows the failure banner, a save the snack bar.
        auto* tile = frame->shown(QStringLiteral("settingsTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(frame->top()->objectName(), QStringLiteral("settingsScreen"));
        QWidget* settings = frame->top();
        QVERIFY(drive([&] {
            return frame->showsLabel(QStringLiteral("設定値の取得に失敗しました"), settings);
        }));
        QWidget* night = nullptr;
        for (QWidget* card : settings->findChildren<QWidget*>(QStringLiteral("nightCard")))
            if (card->isVisibleTo(&frame->app()))
                night = card;
        QVERIFY(night);
        auto* save = night->findChild<QAbstractButton*>(QStringLiteral("saveSchedule"));
        QVERIFY(save && save->isEnabled());
        save->click();
        QVERIFY(drive([&] {
            return frame->snackBar() ==
                   QStringLiteral("保存に失敗しました: invalid camera address");
        }));

        // The update page: binding the camera fails in its log, the cloud check goes on.
        QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)")));
        auto* page = qobject_cast<OtaScreen*>(frame->top());
        QVERIFY(page);
        QSignalSpy attached(page, &OtaScreen::attachEnded);
        QVERIFY(drive([&] { return attached.count() == 1; }));
        QCOMPARE(page->controller().state().deviceIp, address);
        QVERIFY(page->controller().state().log.contains(
            QStringLiteral("status 取得失敗: invalid camera address")));
        QVERIFY(frame->log().contains(
            QStringLiteral("[OtaController] status 取得失敗: invalid camera address")));

        // Back on the connected home, the program runs on: the user leaves for the offline home.
        QVERIFY(frame->app().navigator()->pop());
        QVERIFY(frame->app().navigator()->pop());
        test::settle();
        QCOMPARE(frame->top()->objectName(), QStringLiteral("homeScreen"));
        QVERIFY(frame->press(QStringLiteral("ホームへ戻る（切断）")));
        QVERIFY(drive([&] { return frame->shown(QStringLiteral("offlineHome")) != nullptr; }));
        QVERIFY(!frame->scope().cam().state().endpoint);
    }
};

ORV_TEST_MAIN(TestTypedAddress)
#include "tst_typed_address.moc"
