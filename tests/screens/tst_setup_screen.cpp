/*
 * Tests the setup wizard screen on its own, pushed over a test HomeFrame with a started camera
 * simulator. Each test builds a Wizard, detects the camera to reach the Wi-Fi step, fills the
 * form, presses save, and then checks what the simulator received (bodies, request order), the
 * link's resync count, the snack bar and whether the screen closed. Failure answers are scripted
 * on the simulator before saving.
 */
#include "home_frame.h"
#include "screens/setup_screen.h"
#include "sim_fixture.h"
#include "ui/busy_controls.h"

#include <QLineEdit>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// Lets SimAnswer be a QTest data column, as rebootFailing_data uses.
Q_DECLARE_METATYPE(orv::sim::SimAnswer)

namespace {

// Per-test fixture; its constructor pushes the wizard, so every test starts on step 0 with the
// detect button shown.
struct Wizard {
    test::HomeFrame frame;
    std::unique_ptr<CamSim> cam = test::startCamSim();
    // QPointer becomes null when the screen is deleted, which is how tests see that a successful
    // save closed the wizard.
    QPointer<SetupScreen> screen;

    Wizard() {
        // The screen shares the frame's fake clock and link, so driving that clock and setting the
        // link's fields reach the wizard.
        screen = new SetupScreen(frame.clock, frame.link);
        frame.navigator()->push(screen);
        test::flush();
    }

    CamEndpoint camEndpoint() const {
        // Fixed identity with the simulator's loopback host as address, marked usbDirect like a
        // USB-C find.
        return test::endpointAt(cam->host(), QStringLiteral("AA:BB:CC:00:00:01"),
                                QStringLiteral("ORVQX-0001"), DiscoveryMethod::usbDirect);
    }

    // Detects the camera on the link and opens the Wi-Fi step.
    void detect() {
        // Must be set before the click; without it the USB search finds nothing, as
        // detectionFindingNothing shows.
        frame.link.usbFinds = camEndpoint();
        frame.button(QStringLiteral("デバイスを検出"))->click();
        // Step 1 is the Wi-Fi step; step 0 is detection.
        QVERIFY(test::driveUntil(frame.clock, [&] { return screen->currentStep() == 1; }));
        test::flush();
    }

    void fill(const QString& ssid, const QString& passphrase) {
        // setText fills the fields directly, bypassing keystrokes, so the text reaches the form
        // exactly as given, blanks included.
        screen->findChild<QLineEdit*>(QStringLiteral("ssidField"))->setText(ssid);
        screen->findChild<QLineEdit*>(QStringLiteral("passphraseField"))->setText(passphrase);
    }

    QAbstractButton* saveButton() const {
        return screen->findChild<QAbstractButton*>(QStringLiteral("saveButton"));
    }

    // Presses "完了" and waits until the save has ended.
    void save() {
        saveButton()->click();
        // Busy from the press on, until the camera has answered.
        QVERIFY(isControlBusy(saveButton()));
        // The wait ends when the screen is deleted (success) or the button is no longer busy
        // (failure); testing the pointer first avoids calling saveButton on a deleted screen. Two
        // fake minutes leave room for retries.
        QVERIFY(test::driveUntil(
            frame.clock, [&] { return !screen || !isControlBusy(saveButton()); },
            std::chrono::minutes(2)));
        test::flush();
    }

    // Bodies are returned in the order the simulator received them.
    QList<QByteArray> bodiesTo(const QByteArray& path) const {
        QList<QByteArray> out;
        for (const SimRequest& request : cam->requestsTo(path))
            out.append(request.body);
        return out;
    }
};

} // namespace

class TestSetupScreen : public QObject {
    Q_OBJECT
private slots:
    void detectionFindingNothing();
    void detectionOpensTheWifiStep();
    void savePostsTheFormAsTyped_data();
    void savePostsTheFormAsTyped();
    void networkRefused();
    void networkBusyThreeTimes();
    void rebootFailing_data();
    void rebootFailing();
    void noCameraAtSaveDoesNothing();
};

// usbFinds is left unset, so the USB search finds nothing: the error goes to the snack bar, the
// wizard stays on step 0 and usbCalls shows a single attempt.
void TestSetupScreen::detectionFindingNothing() {
    Wizard wizard;
    QVERIFY(wizard.frame.showsText(QStringLiteral("初期設定 (Setup Wizard)")));
    QAbstractButton* detect = wizard.frame.button(QStringLiteral("デバイスを検出"));
    detect->click();
    test::flush();
    // Busy is checked after one flush, before the clock moves, so detection stays busy until its
    // search ends.
    QVERIFY(isControlBusy(detect));
    QVERIFY(test::driveUntil(wizard.frame.clock, [&] { return !isControlBusy(detect); }));
    QCOMPARE(wizard.frame.snackBar(),
             QStringLiteral("Cam が見つかりません。USB-C 接続を確認してください"));
    QCOMPARE(wizard.screen->currentStep(), 0);
    QVERIFY(wizard.frame.visible(QStringLiteral("detectStep")));
    QVERIFY(!wizard.frame.visible(QStringLiteral("wifiStep")));
    QCOMPARE(wizard.frame.link.usbCalls, 1);
}

void TestSetupScreen::detectionOpensTheWifiStep() {
    Wizard wizard;
    wizard.detect();
    QVERIFY(!wizard.frame.visible(QStringLiteral("detectStep")));
    QVERIFY(wizard.frame.visible(QStringLiteral("wifiStep")));
    QWidget* header = wizard.screen->findChild<QWidget*>(QStringLiteral("stepHeader1"));
    // After detection the first step's header carries its stepMark with the "done" property set.
    QVERIFY(header->findChild<QWidget*>(QStringLiteral("stepMark"))->property("done").toBool());
    auto* passphrase = wizard.screen->findChild<QLineEdit*>(QStringLiteral("passphraseField"));
    QCOMPARE(passphrase->echoMode(), QLineEdit::Password);
    QCOMPARE(passphrase->accessibleName(), QStringLiteral("Passphrase"));
    // The home beneath shows the camera the wizard found.
    wizard.frame.navigator()->pop();
    test::flush();
    QVERIFY(wizard.frame.visible(QStringLiteral("connectedHome")));
}

void TestSetupScreen::savePostsTheFormAsTyped_data() {
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QByteArray>("body");
    // Leading and trailing blanks are kept, and an empty passphrase goes out as JSON null while
    // country_code is null in every row.
    QTest::newRow("blanks kept, no passphrase")
        << " a "
        << "" << QByteArray(R"({"wifi_ssid":" a ","wifi_passphrase":null,"country_code":null})");
    // A passphrase with a space, a hyphen and a quote must arrive JSON-escaped, as \" in the body.
    QTest::newRow("spaces only pass")
        << "  "
        << "p a-s\"s"
        << QByteArray(R"({"wifi_ssid":"  ","wifi_passphrase":"p a-s\"s","country_code":null})");
    // The form checks nothing: an empty field goes out as an empty text.
    QTest::newRow("empty SSID")
        << ""
        << "secret"
        << QByteArray(R"({"wifi_ssid":"","wifi_passphrase":"secret","country_code":null})");
}

void TestSetupScreen::savePostsTheFormAsTyped() {
    QFETCH(QString, ssid);
    QFETCH(QString, passphrase);
    QFETCH(QByteArray, body);
    Wizard wizard;
    wizard.detect();
    wizard.fill(ssid, passphrase);
    wizard.save();
    // Exactly one network POST carries the expected body, followed by one reboot, one resync, the
    // success snack bar, the wizard deleted and the navigator back at depth 1.
    QCOMPARE(wizard.bodiesTo("/config/network"), QList<QByteArray>{body});
    QCOMPARE(wizard.cam->requestsTo("/config/reboot").size(), 1);
    // Only POST lines are kept, so any GETs do not affect the check that network comes before
    // reboot.
    QStringList order;
    for (const QString& line : wizard.cam->requestLines())
        if (line.startsWith(QStringLiteral("POST")))
            order << line;
    QCOMPARE(order, (QStringList{QStringLiteral("POST /config/network"),
                                 QStringLiteral("POST /config/reboot")}));
    QCOMPARE(wizard.frame.link.resyncCalls, 1);
    QCOMPARE(wizard.frame.snackBar(),
             QStringLiteral("セットアップが完了しました。Cam を再起動しています。"));
    QVERIFY(!wizard.screen);
    QCOMPARE(wizard.frame.navigator()->depth(), 1);
}

void TestSetupScreen::networkRefused() {
    Wizard wizard;
    wizard.detect();
    // A 400 is answered once and not retried; no reboot or resync follows.
    wizard.cam->script("/config/network", {SimAnswer::withStatus(400)});
    wizard.fill(QStringLiteral("halow"), QStringLiteral("secret"));
    wizard.save();
    QCOMPARE(wizard.cam->requestsTo("/config/network").size(), 1);
    QVERIFY(wizard.cam->requestsTo("/config/reboot").isEmpty());
    QCOMPARE(wizard.frame.link.resyncCalls, 0);
    QVERIFY(wizard.frame.snackBar().startsWith(QStringLiteral("Wi-Fi 設定の保存に失敗しました: ")));
    // The error text must not echo the passphrase.
    QVERIFY(!wizard.frame.snackBar().contains(QStringLiteral("secret")));
    QVERIFY(wizard.screen);
    // The wizard stays on the Wi-Fi step with what was typed, so the user can correct it and save
    // again.
    QCOMPARE(wizard.screen->currentStep(), 1);
    QCOMPARE(wizard.screen->findChild<QLineEdit*>(QStringLiteral("ssidField"))->text(),
             QStringLiteral("halow"));
}

void TestSetupScreen::networkBusyThreeTimes() {
    Wizard wizard;
    wizard.detect();
    // All three scripted 503 answers are used, one request each, before the save gives up with the
    // same failure text as for a 400.
    wizard.cam->script("/config/network", {SimAnswer::withStatus(503), SimAnswer::withStatus(503),
                                           SimAnswer::withStatus(503)});
    wizard.fill(QStringLiteral("halow"), QString());
    wizard.save();
    QCOMPARE(wizard.cam->requestsTo("/config/network").size(), 3);
    QVERIFY(wizard.cam->requestsTo("/config/reboot").isEmpty());
    QVERIFY(wizard.frame.snackBar().startsWith(QStringLiteral("Wi-Fi 設定の保存に失敗しました: ")));
    QVERIFY(wizard.screen);
}

// A camera told to restart may refuse or drop the request: the setup has ended all the same, the
// clock is set once the camera answers again, and the wizard closes.
void TestSetupScreen::rebootFailing_data() {
    QTest::addColumn<SimAnswer>("answer");
    // Rows cover an error status, a connection closed before any answer, and no answer at all.
    QTest::newRow("refused") << SimAnswer::withStatus(500);
    QTest::newRow("connection closed before an answer") << SimAnswer::closing();
    QTest::newRow("no answer") << SimAnswer::silence();
}

void TestSetupScreen::rebootFailing() {
    QFETCH(SimAnswer, answer);
    Wizard wizard;
    wizard.detect();
    wizard.cam->script("/config/reboot", {answer});
    wizard.fill(QStringLiteral("halow"), QString());
    wizard.save();
    // The network save succeeded once; the failed reboot is sent once and still counts as a
    // finished setup, with one resync and the wizard closed.
    QCOMPARE(wizard.cam->requestsTo("/config/network").size(), 1);
    QCOMPARE(wizard.cam->requestsTo("/config/reboot").size(), 1);
    QCOMPARE(wizard.frame.snackBar(),
             QStringLiteral("セットアップが完了しました。Cam を再起動しています。"));
    QCOMPARE(wizard.frame.link.resyncCalls, 1);
    QVERIFY(!wizard.screen);
    QCOMPARE(wizard.frame.navigator()->depth(), 1);
}

void TestSetupScreen::noCameraAtSaveDoesNothing() {
    Wizard wizard;
    wizard.detect();
    // The camera is dropped after detection; pressing save then sends nothing and leaves the
    // button enabled rather than busy.
    wizard.frame.link.disconnect();
    test::flush();
    wizard.fill(QStringLiteral("halow"), QString());
    wizard.saveButton()->click();
    test::flush();
    QVERIFY(wizard.saveButton()->isEnabled());
    QVERIFY(wizard.cam->requestsTo("/config/network").isEmpty());
}

ORV_TEST_MAIN(TestSetupScreen)
#include "tst_setup_screen.moc"
