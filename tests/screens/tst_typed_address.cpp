#include "core/log.h"
#include "core/prefs_store.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "screens/ota/ota_screen.h"
#include "still_busy_bars.h"
#include "test_main.h"
#include "ui/dialog_host.h"
#include "ui/live/preview_controller.h"
#include "ui/live/preview_display_mode.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "widgets/snapshot/preview_mode_toggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The program's own frame in lab mode, with no camera anywhere: the user types an address that
// cannot be a camera's URL host into "IP を手動入力", and then uses every page that talks to the
// camera. Each use ends in an error the page shows, or in a logged line where no page shows one,
// and the program goes on; nothing is sent anywhere.
class TestTypedAddress : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<OrvcamApp> app;
    std::unique_ptr<LogCapture> log;

    QAbstractButton* button(const QString& name, QWidget* in = nullptr) const {
        for (QAbstractButton* b : (in ? in : app.get())->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(app.get()) && b->isEnabled())
                return b;
        return nullptr;
    }
    bool press(const QString& name, QWidget* in = nullptr) {
        QAbstractButton* b = button(name, in);
        if (!b)
            return false;
        b->click();
        return true;
    }
    QWidget* top() const { return app->navigator()->top(); }
    template <typename T = QWidget> T* shown(const QString& name) const {
        for (T* widget : app->findChildren<T*>(name))
            if (widget->isVisibleTo(app.get()))
                return widget;
        return nullptr;
    }
    QString shownText(const QString& name) const {
        auto* label = shown<QLabel>(name);
        return label ? label->text() : QString();
    }
    bool showsLabel(QWidget* in, const QString& text) const {
        for (QLabel* label : in->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(app.get()))
                return true;
        return false;
    }
    bool drive(const std::function<bool()>& done) { return test::driveUntil(clock, done, 10min); }
    QString snackBar() const { return app->messenger()->currentText(); }
    bool logged(const QString& fragment) const { return log->contains(fragment); }

    void typeAddress(const QString& address, bool keepStartingText) {
        QVERIFY(press(QStringLiteral("IP を手動入力")));
        auto* field = shown<QLineEdit>(QStringLiteral("ipField"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("192.168.1."));
        if (!keepStartingText) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, address);
        }
        QCOMPARE(field->text(), address);
        QVERIFY(press(QStringLiteral("接続")));
        test::settle();
    }

private slots:
    void initTestCase() { QApplication::setStyle(new test::StillBusyBars); }
    void init() {
        clock.setUnixSeconds(1'750'000'000);
        dir = std::make_unique<QTemporaryDir>();
        LabSettings lab;
        lab.lab = true;
        lab.usbHost = QStringLiteral("127.0.0.1");
        lab.sntpServers = {};
        lab.mdnsTarget = QStringLiteral("127.0.0.1:9");
        lab.dataDir = dir->path();
        lab.memorySecureStore = true;
        scope = std::make_unique<AppScope>(clock, lab, std::make_unique<MemoryPrefsStore>());
        app.reset(buildOrvcamApp(*scope));
        app->resize(1280, 1000);
        app->show();
        QVERIFY(drive([&] { return top() && top()->objectName() == "homeScreen"; }));
        log = std::make_unique<LogCapture>();
    }

    void cleanup() {
        log.reset();
        app.reset();
        scope.reset();
        dir.reset();
    }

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
        QVERIFY(scope->cam().state().endpoint);
        QCOMPARE(scope->cam().state().endpoint->ip, address);
        QCOMPARE(scope->cam().state().connectionState, CamConnectionState::connected);
        auto* toggle = app->findChild<PreviewModeToggle*>();
        QVERIFY(toggle);

        // The first snapshot: the preview's error.
        QVERIFY(drive([&] {
            return shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::snapshotFailedText;
        }));

        // Live: the preview's error, and with no stream there is no full screen to go to.
        QVERIFY(press(QStringLiteral("ライブ")));
        QVERIFY(drive([&] {
            return shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::liveFailedText;
        }));
        test::settle();
        QCOMPARE(shownText(QStringLiteral("previewErrorText")), PreviewController::liveFailedText);
        QVERIFY(!button(QStringLiteral("フルスクリーン")));
        QVERIFY(!shown(QStringLiteral("fullscreenLiveView")));
        // "再試行" asks again, and fails the same way.
        QVERIFY(press(QStringLiteral("再試行")));
        test::settle();
        QVERIFY(drive([&] {
            return shownText(QStringLiteral("previewErrorText")) ==
                   PreviewController::liveFailedText;
        }));

        // A snapshot to save: the fetch fails, so nothing is saved, and the snack bar says so.
        QVERIFY(press(QStringLiteral("スナップ")));
        QVERIFY(drive([&] { return snackBar() == PreviewModeToggle::fetchFailedText; }));
        QCOMPARE(shownText(QStringLiteral("previewErrorText")),
                 PreviewController::snapshotFailedText);
        QVERIFY(!scope->cam().state().snapshotPath);

        // The status refresh of the connected home: the holder absorbs it, the home stays.
        QVERIFY(press(QStringLiteral("更新")));
        test::settle();
        QCOMPARE(scope->cam().state().connectionState, CamConnectionState::connected);

        // The settings page: its device sync shows the failure banner, a save the snack bar.
        auto* tile = shown(QStringLiteral("settingsTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        QWidget* settings = top();
        QVERIFY(drive(
            [&] { return showsLabel(settings, QStringLiteral("設定値の取得に失敗しました")); }));
        QWidget* night = nullptr;
        for (QWidget* card : settings->findChildren<QWidget*>(QStringLiteral("nightCard")))
            if (card->isVisibleTo(app.get()))
                night = card;
        QVERIFY(night);
        auto* save = night->findChild<QAbstractButton*>(QStringLiteral("saveSchedule"));
        QVERIFY(save && save->isEnabled());
        save->click();
        QVERIFY(drive([&] {
            return snackBar() == QStringLiteral("保存に失敗しました: invalid camera address");
        }));

        // The update page: binding the camera fails in its log, the cloud check goes on.
        QVERIFY(press(QStringLiteral("ファームウェア更新 (OTA)")));
        auto* page = qobject_cast<OtaScreen*>(top());
        QVERIFY(page);
        QSignalSpy attached(page, &OtaScreen::attachEnded);
        QVERIFY(drive([&] { return attached.count() == 1; }));
        QCOMPARE(page->controller().state().deviceIp, address);
        QVERIFY(page->controller().state().log.contains(
            QStringLiteral("status 取得失敗: invalid camera address")));
        QVERIFY(logged(QStringLiteral("[OtaController] status 取得失敗: invalid camera address")));

        // Back on the connected home, the program runs on: the user leaves for the offline home.
        QVERIFY(app->navigator()->pop());
        QVERIFY(app->navigator()->pop());
        test::settle();
        QCOMPARE(top()->objectName(), QStringLiteral("homeScreen"));
        QVERIFY(press(QStringLiteral("ホームへ戻る（切断）")));
        QVERIFY(drive([&] { return shown(QStringLiteral("offlineHome")) != nullptr; }));
        QVERIFY(!scope->cam().state().endpoint);
    }
};

ORV_TEST_MAIN(TestTypedAddress)
#include "tst_typed_address.moc"
