/*
 * Drives the settings screen against a simulated camera through a page fixture on a fake clock.
 * Each test connects the camera, then opens the screen with a stub cloud-update service and a
 * counting OTA page factory. It then clicks buttons and answers dialogs, and checks the requests
 * the camera received, the snack messages, the navigator and the screen's state. A loopback UDP
 * socket that is bound but never read is the only time server, so clock syncs take their manual
 * path. connectCamera must run before openPage, which waits for the screen's first sync to end.
 */
#include "choose_control.h"
#include "core/json.h"
#include "core/prefs_store.h"
#include "frame/orvcam_app.h"
#include "page_fixture.h"
#include "screens/settings/settings_screen.h"
#include "services/cam/cam_notifier.h"
#include "services/cam_http_client.h"
#include "services/clock/clock_sync_service.h"
#include "services/cloud/cloud_updates.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QUdpSocket>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Stands in for the update service: it counts checks, keeps the last force flag, and emits changed
// on every phase change so the page's badge follows it.
class FakeCloud final : public CloudUpdates {
public:
    CloudOtaState current;
    int checks = 0;
    // Starts true and is not reset in init, so the false expected after opening shows that the
    // page's own check passed force as false.
    bool lastForce = true;
    void set(CloudOtaPhase phase) {
        current.phase = phase;
        emit changed();
    }
    const CloudOtaState& cloudState() const override { return current; }
    // Ignores both strings and completes at once, so a check never leaves the page waiting.
    QCoro::Task<> check(QString, QString, bool force) override {
        ++checks;
        lastForce = force;
        co_return;
    }
    QCoro::Task<> downloadAndPrepare() override { co_return; }
    // Goes back to idle through set, so a reset also emits changed.
    void reset() override { set(CloudOtaPhase::idle); }
};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class TestSettingsActions : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // A time server that never answers: a bound loopback port nobody reads.
    std::unique_ptr<QUdpSocket> deafTimeServer;
    // Rebuilt in init for every test and destroyed in cleanup before the time-server socket.
    std::unique_ptr<test::PageFixture> f;
    FakeCloud cloud;
    // QPointer becomes null if the navigator deletes the page, rather than dangling.
    QPointer<SettingsScreen> page;
    int otaPagesOpened = 0;

    // Waiting for the first /events request lets the fixture drive the fake clock through the
    // set-up's clock sync, which has to time out against the deaf server.
    void connectCamera(DiscoveryMethod method) {
        f->notifier.selectEndpoint(f->endpoint(method));
        // The set-up's clock sync waits out the deaf time server on the fake clock.
        QVERIFY(f->drive([&] { return !f->cam->requestsTo("/events").isEmpty(); }));
    }

    void openPage() {
        SettingsActionDeps actions;
        actions.clockSync = f->clockSync.get();
        actions.cloud = &cloud;
        // Counts each call, so a test can tell whether the OTA entry opened a page or did nothing.
        actions.buildOtaScreen = [this] {
            ++otaPagesOpened;
            auto* ota = new QWidget;
            ota->setObjectName("otaPage");
            return ota;
        };
        page = new SettingsScreen({clock, f->notifier, f->link, f->appPrefs, f->store},
                                  std::move(actions));
        // With a 0..1 range no bar stays in the busy mode that a 0..0 range gives.
        for (QProgressBar* bar : page->findChildren<QProgressBar*>())
            bar->setRange(0, 1);
        // The spy is made before the push, so a sync that ends while the page is being pushed is
        // still counted.
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        f->app->navigator()->push(page);
        QVERIFY(f->drive([&] { return synced.count() > 0; }));
    }

    OverlayDialog* dialog() const { return DialogHost::of(page)->top(); }
    void answer(const char* label) {
        OverlayDialog* open = dialog();
        QVERIFY(open);
        // The label is looked up inside the open dialog's card only, so a page button with the
        // same text is not clicked instead.
        QAbstractButton* b = f->button(text(label), open->card());
        QVERIFY(b);
        b->click();
    }

private slots:
    void init() {
        otaPagesOpened = 0;
        cloud.current = CloudOtaState{};
        cloud.checks = 0;
        deafTimeServer = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port, which becomes the fixture's only time server
        // below.
        QVERIFY(deafTimeServer->bind(QHostAddress::LocalHost, 0));
        f = std::make_unique<test::PageFixture>(
            clock, test::PageOptions{
                       .window = {900, 2400},
                       .timeServers = QStringList{
                           QStringLiteral("127.0.0.1:%1").arg(deafTimeServer->localPort())}});
    }
    void cleanup() {
        f.reset();
        deafTimeServer.reset();
    }

    // Opening the page runs exactly one update check, and that check is not forced.
    void opensWithTheDailyCheck() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        QCOMPARE(cloud.checks, 1);
        QCOMPARE(cloud.lastForce, false);
    }

    void badgeAndOtaEntry() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        auto* badge = page->findChild<QLabel*>("updateBadge");
        // The badge is hidden while the cloud state is idle and shows once the phase becomes
        // available.
        QVERIFY(badge && !badge->isVisibleTo(f->app.get()));
        cloud.set(CloudOtaPhase::available);
        QVERIFY(badge->isVisibleTo(f->app.get()));
        f->button(text("ファームウェア更新 (OTA)"))->click();
        QCOMPARE(otaPagesOpened, 1);
        QCOMPARE(f->app->navigator()->top()->objectName(), QStringLiteral("otaPage"));
        f->app->navigator()->pop();
        // Without a camera the entry opens nothing.
        f->notifier.disconnect();
        test::settle(5);
        f->button(text("ファームウェア更新 (OTA)"))->click();
        QCOMPARE(otaPagesOpened, 1);
    }

    void badgeFollowsEveryThemeSwitch() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        cloud.set(CloudOtaPhase::available);
        auto* badge = page->findChild<QLabel*>("updateBadge");
        QVERIFY(badge && badge->isVisibleTo(f->app.get()));
        // Light, dark, then light again, so both directions of the switch are checked.
        for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::light}) {
            f->app->setThemeMode(mode);
            // Advancing the fake clock by the switch duration finishes the theme animation before
            // the badge is grabbed.
            clock.advance(ThemeAnimator::switchDuration);
            test::settle(5);
            // The expected pill colour is the error colour of the scheme for the mode just set.
            const QColor error = AppTheme::scheme(mode == AppThemeMode::dark).error;
            // Inside the pill, left of the label.
            QCOMPARE(badge->grab().toImage().pixelColor(2, badge->height() / 2).rgb(), error.rgb());
        }
    }

    // The manual sync's offset follows the page's country; the deaf time server makes it manual.
    void syncClock_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<int>("offset");
        // 540 minutes is the nine-hour offset; the DE row expects 0.
        QTest::newRow("JP") << "JP" << 540;
        QTest::newRow("DE") << "DE" << 0;
    }
    void syncClock() {
        QFETCH(QString, country);
        QFETCH(int, offset);
        // Set in the simulated camera's config before connecting, so the page reads this country
        // on its first sync.
        f->cam->config()["network"]["country_code"] = country.toStdString();
        connectCamera(DiscoveryMethod::usbDirect);
        openPage();
        QCOMPARE(page->state().countryCode, country);
        // The count is taken first because connecting may already have posted a clock sync;
        // exactly one more must follow the click.
        const int before = f->bodies("/config/clock_sync").size();
        f->button(text("時刻を再同期"))->click();
        QVERIFY(f->drive([&] { return f->snacks.contains(text("時刻を同期しました")); }));
        const QStringList sent = f->bodies("/config/clock_sync");
        QCOMPARE(sent.size(), before + 1);
        const Json body = Json::parse(sent.last().toStdString());
        QCOMPARE(body["source"].get<std::string>(), std::string("manual"));
        QCOMPARE(body["tz_offset_min"].get<int>(), offset);
        QVERIFY(!page->state().syncingClock);
    }

    // The camera went while the page stayed open: no clock was set, and the page says so.
    void syncClockWithoutCamera() {
        connectCamera(DiscoveryMethod::usbDirect);
        openPage();
        // The page stays open while the notifier drops the camera, so the button is still there to
        // click.
        f->notifier.disconnect();
        test::settle(5);
        const int before = f->bodies("/config/clock_sync").size();
        const qsizetype shown = f->snacks.size();
        f->button(text("時刻を再同期"))->click();
        // Waits for both the syncing flag to clear and a new snack, since either could come first.
        QVERIFY(f->drive([&] { return !page->state().syncingClock && f->snacks.size() > shown; }));
        QCOMPARE(f->snacks.mid(shown),
                 QStringList{
                     text("時刻の同期に失敗しました: Failed to sync clock: Camera not connected")});
        // The failure text carries the client's own message, and no clock_sync body reached the
        // camera.
        QCOMPARE(f->bodies("/config/clock_sync").size(), before);
    }

    void rebootDeclined() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        f->button(text("Camを再起動"))->click();
        QCOMPARE(dialog()->card()->objectName(), QStringLiteral("rebootDialog"));
        answer("キャンセル");
        test::settle(20);
        QVERIFY(f->cam->requestsTo("/config/reboot").isEmpty());
        QVERIFY(!page->state().rebooting);
        // Closed by a click on the barrier: the same.
        f->button(text("Camを再起動"))->click();
        // done(0) closes the dialog as a barrier click does, with no answer chosen.
        dialog()->done(0);
        test::settle(20);
        QVERIFY(f->cam->requestsTo("/config/reboot").isEmpty());
    }

    void rebootAccepted() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        // Status reads are counted before the reboot, so the later wait sees only reads made
        // afterwards.
        const int statusReads = f->cam->requestsTo("/status").size();
        f->button(text("Camを再起動"))->click();
        answer("再起動");
        QVERIFY(f->drive([&] { return f->snacks.contains(text("再起動コマンドを送信しました")); }));
        QCOMPARE(f->cam->requestsTo("/config/reboot").size(), 1);
        // The reboot request carries an empty JSON object as its body.
        QCOMPARE(f->bodies("/config/reboot").first(), QStringLiteral("{}"));
        // The clock re-sync waits for the camera to answer again, then reads its status.
        QVERIFY(f->drive([&] { return f->cam->requestsTo("/status").size() > statusReads; }));
        QVERIFY(!page->state().rebooting);
    }

    void rebootNeverAnswered() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        // The simulated camera takes the reboot request and never answers it.
        f->cam->script("/config/reboot", {SimAnswer::silence()});
        f->button(text("Camを再起動"))->click();
        // Taken just before confirming, so the elapsed time below spans the request's whole wait.
        const auto asked = clock.monotonicNow();
        answer("再起動");
        QVERIFY(f->drive([&] {
            return std::any_of(f->snacks.begin(), f->snacks.end(), [](const QString& s) {
                return s.startsWith(text("再起動に失敗しました: "));
            });
        }));
        // The failure is shown only after at least the client's post-receive timeout has passed on
        // the fake clock.
        QVERIFY(clock.monotonicNow() - asked >= CamHttpClient::postReceiveTimeout);
        QCOMPARE(f->cam->requestsTo("/config/reboot").size(), 1);
        QVERIFY(!page->state().rebooting);
    }

    void factoryResetOverUsb() {
        connectCamera(DiscoveryMethod::usbDirect);
        openPage();
        QVERIFY(!page->state().ssidCtrl.isEmpty());
        f->button(text("Cam を工場出荷状態に戻す"))->click();
        answer("キャンセル");
        test::settle(20);
        // Cancelling posts nothing to /config/network.
        QVERIFY(f->bodies("/config/network").isEmpty());

        f->button(text("Cam を工場出荷状態に戻す"))->click();
        answer("実行");
        QVERIFY(f->drive(
            [&] { return !page->state().resetting && !f->bodies("/config/network").isEmpty(); }));
        // The reset posts an empty SSID and passphrase, clears both fields, and over USB keeps the
        // endpoint and the page.
        QCOMPARE(f->bodies("/config/network"),
                 QStringList{QStringLiteral(R"({"wifi_ssid":"","wifi_passphrase":""})")});
        QVERIFY(page->state().ssidCtrl.isEmpty());
        QVERIFY(page->state().passCtrl.isEmpty());
        QVERIFY(f->notifier.state().endpoint.has_value());
        QCOMPARE(f->app->navigator()->top(), page.data());
        QVERIFY(f->snacks.last().startsWith(text("工場出荷状態に戻しました")));
    }

    // The card showed over USB-C, then the camera's link changed before the confirmation.
    void factoryResetOverAnotherLinkGoesHome() {
        connectCamera(DiscoveryMethod::usbDirect);
        openPage();
        f->button(text("Cam を工場出荷状態に戻す"))->click();
        // The first card is dismissed before the endpoint moves to mDNS, so the reset below runs
        // on a link other than USB.
        dialog()->done(0);
        test::settle(5);
        f->notifier.selectEndpoint(f->endpoint(DiscoveryMethod::mdns));
        test::settle(5);
        // The card is hidden now; its step runs as the tap would.
        QMetaObject::invokeMethod(page->findChild<QObject*>("factoryResetCard"), "resetRequested");
        answer("実行");
        QVERIFY(f->drive([&] {
            return dialog() && dialog()->card()->objectName() == "factoryResetDoneDialog";
        }));
        answer("OK");
        test::settle(20);
        // After OK the endpoint is cleared and the navigator is back to its single page.
        QVERIFY(!f->notifier.state().endpoint);
        QCOMPARE(f->app->navigator()->pages().size(), 1);
    }

    // However a dialog over the page closes, the keyboard focus comes back to the page: F5 and
    // Escape, sent to the window's focus, work on without a click; opened from the keyboard,
    // the focus is back on the control that opened it.
    void keysWorkAfterEveryDialog_data() {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("openBy");
        QTest::addColumn<QString>("dialogName");
        QTest::addColumn<QString>("closeBy");
        const QString reboot = text("Camを再起動");
        const QString reset = text("Cam を工場出荷状態に戻す");
        const QString time = text("開始時間 7:00 PM");
        const QString help = text("USB-C 接続ヘルプ");
        // The way of choosing is stored as an int, matching the int column the test reads back.
        const auto add = [](const char* name, bool usb, const QString& opener, test::ChooseBy by,
                            const char* dialog, const QString& close) {
            QTest::newRow(name) << usb << opener << int(by) << QString::fromUtf8(dialog) << close;
        };
        // closeBy "Escape" and "barrier" are handled by name in the test; any other value is the
        // label of a dialog button.
        add("reboot, cancelled", false, reboot, test::ChooseBy::mouse, "rebootDialog",
            text("キャンセル"));
        add("reboot, Escape", false, reboot, test::ChooseBy::space, "rebootDialog", "Escape");
        add("reboot, the barrier", false, reboot, test::ChooseBy::returnKey, "rebootDialog",
            "barrier");
        add("reboot, confirmed", false, reboot, test::ChooseBy::enter, "rebootDialog",
            text("再起動"));
        // The factory-reset rows set usb, since the card is only used over USB-C.
        add("factory reset, cancelled", true, reset, test::ChooseBy::mouse, "factoryResetDialog",
            text("キャンセル"));
        add("factory reset, Escape", true, reset, test::ChooseBy::space, "factoryResetDialog",
            "Escape");
        add("time picker, Cancel", false, time, test::ChooseBy::mouse, "timePicker", "Cancel");
        add("time picker, OK", false, time, test::ChooseBy::space, "timePicker", "OK");
        add("time picker, Escape", false, time, test::ChooseBy::space, "timePicker", "Escape");
        add("USB-C help, closed", false, help, test::ChooseBy::enter, "usbHelpDialog",
            text("閉じる"));
        add("USB-C help, Escape", false, help, test::ChooseBy::mouse, "usbHelpDialog", "Escape");
    }
    void keysWorkAfterEveryDialog() {
        QFETCH(bool, usb);
        QFETCH(QString, opener);
        QFETCH(int, openBy);
        QFETCH(QString, dialogName);
        QFETCH(QString, closeBy);
        connectCamera(usb ? DiscoveryMethod::usbDirect : DiscoveryMethod::mdns);
        openPage();
        // The window must be active so that key clicks reach the widget that has the focus.
        QVERIFY(QTest::qWaitForWindowActive(f->app.get()));
        QAbstractButton* control = f->button(opener);
        QVERIFY(control && control->isEnabled());
        QVERIFY(test::choose(control, test::ChooseBy(openBy)));
        OverlayDialog* open = dialog();
        QVERIFY(open);
        QCOMPARE(open->card()->objectName(), dialogName);
        // Opening a dialog moves the focus into it, or onto the overlay itself.
        QVERIFY(open->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == open);

        if (closeBy == "Escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (closeBy == "barrier")
            QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(3, 3));
        else
            answer(closeBy.toUtf8().constData());
        // Whatever closed it, no dialog is left open over the page.
        QVERIFY(f->app->dialogs()->dialogs().isEmpty());
        if (closeBy == text("再起動"))
            QVERIFY(f->drive([&] { return !page->state().rebooting; }));

        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus == page || page->isAncestorOf(focus), focus->metaObject()->className());
        // The confirmed reboot disabled its row meanwhile: the focus moved on within the page.
        if (test::ChooseBy(openBy) != test::ChooseBy::mouse && closeBy != text("再起動"))
            QCOMPARE(focus, control);

        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        const qsizetype reads = f->cam->requestsTo("/config").size();
        // F5 sent to the focused widget must start a sync that reads /config exactly once more.
        QTest::keyClick(focus, Qt::Key_F5);
        QVERIFY(f->drive([&] { return synced.count() > 0; }));
        QCOMPARE(f->cam->requestsTo("/config").size(), reads + 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Escape goes back from the settings page, leaving the navigator one page deep.
        QCOMPARE(f->app->navigator()->depth(), 1);
    }

    void subnetSubmit() {
        connectCamera(DiscoveryMethod::mdns);
        openPage();
        auto* field = page->findChild<QLineEdit*>("subnetField");
        // Leading and trailing spaces are trimmed before the value is saved.
        field->setText(QStringLiteral("  192.168.50 "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f->app->messenger()->currentText(), text("保存しました"));
        QCOMPARE(f->appPrefs.state().subnetOverride, std::optional(QStringLiteral("192.168.50")));
        // The prefs state changes at once, but the store is checked only after the event loop has
        // run.
        test::settle(20);
        QCOMPARE(f->store.getString("subnet_override"),
                 std::optional(QStringLiteral("192.168.50")));
        field->setText(QStringLiteral("   "));
        // Input that is only blanks removes the stored override instead of saving an empty one.
        QTest::keyClick(field, Qt::Key_Return);
        test::settle(20);
        QVERIFY(!f->store.contains("subnet_override"));
    }
};

ORV_TEST_MAIN(TestSettingsActions)
#include "tst_settings_actions.moc"
