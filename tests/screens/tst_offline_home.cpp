/*
 * Drives the offline home through a small test frame with a fake camera link and a fake clock. It
 * checks which layout each window width picks, the colours of the connect buttons after each theme
 * switch, the accessible names, and the dialogs that the USB, Wi-Fi and manual-address paths put
 * up. Each search in the fake link finishes only when the test advances the clock by 100 ms, and
 * `flush` lets the queued work run before each check. `wirelessChoice` calls
 * `chooseWirelessEndpoint` on its own, without a frame.
 */
#include "fake_cam_link.h"
#include "frame/orvcam_app.h"
#include "home_frame.h"
#include "screens/home_screen.h"
#include "screens/offline_home.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/breakpoints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <memory>

using namespace orv;
using namespace std::chrono_literals;

namespace {

using test::flush;
using Frame = test::HomeFrame;

// Builds an endpoint found over mDNS on port 554 with no device id; `mac` may be absent so that
// the wireless choice can be tested with and without one.
CamEndpoint cam(const QString& ip, std::optional<QString> mac) {
    return CamEndpoint{ip, 554, std::move(mac), std::nullopt, DiscoveryMethod::mdns};
}

} // namespace

class TestOfflineHome : public QObject {
    Q_OBJECT
private slots:
    void layoutByWindowWidth_data();
    void layoutByWindowWidth();
    void resizingSwitchesTheLayoutAtOnce();
    void everyControlHasAName();
    void connectButtonsFollowEveryThemeSwitch_data();
    void connectButtonsFollowEveryThemeSwitch();
    void usbFindingNothing();
    void usbFindingTheCamera();
    void progressClosesWhenTheHomeWentMeanwhile();
    void wirelessChoice_data();
    void wirelessChoice();
    void wirelessPrefersTheStoredMac();
    void wirelessFindingNothing();
    void manualEnterDoesNotConnect();
    void manualUnchangedSelectsTheTypedAddress();
    void manualDialogClosesWithoutConnecting();
};

void TestOfflineHome::connectButtonsFollowEveryThemeSwitch_data() {
    QTest::addColumn<bool>("applicationWide");
    QTest::newRow("the application's palette, as the program runs") << true;
    QTest::newRow("the frame's palette alone") << false;
}

void TestOfflineHome::connectButtonsFollowEveryThemeSwitch() {
    QFETCH(bool, applicationWide);
    // An application-wide theme changes QApplication's palette, so it is saved here and put back
    // at the end to keep it from reaching later tests.
    const QPalette before = QApplication::palette();
    {
        // The frame lives in its own block so that it is gone before the palette is restored.
        Frame frame;
        frame.app->theme()->setApplicationWide(applicationWide);
        QAbstractButton* usb = frame.button(QStringLiteral("USB-C で接続"));
        QAbstractButton* wifi = frame.button(QStringLiteral("Wi-Fi HaLow で接続"));
        QVERIFY(usb && wifi);
        // Inside the pill's rounded end, clear of the label and the focus ring.
        auto fill = [](QAbstractButton* button) {
            const QImage picture = button->grab().toImage();
            // Samples the point (h/2, h/2). For a 40 px button that is (20, 20), the centre of the
            // left end's half circle.
            return picture.pixelColor(button->height() / 2, button->height() / 2).rgb();
        };
        QList<QRgb> usbFills;
        // Light, dark, then light again, so that the switch back is checked as well as the first
        // one.
        for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::light}) {
            frame.app->setThemeMode(mode);
            // Waits out the colour animation, so the grab shows the final colours and not a blend.
            frame.clock.advance(ThemeAnimator::switchDuration);
            flush();
            const ColorScheme& expected = AppTheme::scheme(mode == AppThemeMode::dark);
            QCOMPARE(fill(usb), expected.primary.rgb());
            QCOMPARE(fill(wifi), expected.secondaryContainer.rgb());
            usbFills.append(fill(usb));
        }
        // Without this, light and dark could share a colour and every comparison above would pass
        // even if no switch happened.
        QVERIFY(usbFills[0] != usbFills[1]);
    }
    QApplication::setPalette(before);
}

void TestOfflineHome::layoutByWindowWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("heading");
    // Rows on both sides of each breakpoint: 599/600 and 1239/1240. For example, 1239 must give
    // the tablet layout, with isTablet true and isDesktop false.
    QTest::newRow("599") << 599 << "offlineMobile"
                         << "Camera に接続してください";
    QTest::newRow("600") << 600 << "offlineTablet"
                         << "ORV-Cam-QX Live へようこそ";
    QTest::newRow("1239") << 1239 << "offlineTablet"
                          << "ORV-Cam-QX Live へようこそ";
    QTest::newRow("1240") << 1240 << "offlineDesktop"
                          << "Camera に接続";
}

void TestOfflineHome::layoutByWindowWidth() {
    QFETCH(int, width);
    QFETCH(QString, layout);
    QFETCH(QString, heading);
    Frame frame(width, 700);
    QVERIFY(frame.visible(layout));
    QVERIFY(frame.showsText(heading));
    QWidget* home = frame.visible(QStringLiteral("offlineHome"));
    // Tablet covers widths 600 to 1239. Desktop starts at 1240, and anything below 600 is mobile.
    QCOMPARE(Breakpoints::isTablet(home), width >= 600 && width < 1240);
    QCOMPARE(Breakpoints::isDesktop(home), width >= 1240);
    QVERIFY(frame.button(QStringLiteral("USB-C で接続")));
    QVERIFY(frame.button(QStringLiteral("Wi-Fi HaLow で接続")));
    QVERIFY(frame.button(QStringLiteral("初めての設定 (Setup Wizard)")));
    QVERIFY(frame.button(QStringLiteral("IP を手動入力")));
    if (layout == QStringLiteral("offlineTablet"))
        QVERIFY(frame.showsText(
            QStringLiteral("高品質なストリーミングを 11ah 無線または USB で体験してください。")));
    if (layout == QStringLiteral("offlineDesktop"))
        QVERIFY(frame.visible(QStringLiteral("brandPanel")));
}

void TestOfflineHome::resizingSwitchesTheLayoutAtOnce() {
    Frame frame(1240, 700);
    QVERIFY(frame.visible(QStringLiteral("offlineDesktop")));
    // Steps down one layout per resize, with nothing between the resize and the check except a
    // flush.
    frame.app->resize(1239, 700);
    flush();
    QVERIFY(frame.visible(QStringLiteral("offlineTablet")));
    frame.app->resize(599, 700);
    flush();
    QVERIFY(frame.visible(QStringLiteral("offlineMobile")));

    // With a camera selected, a resize keeps it.
    frame.link.setManualEndpoint(QStringLiteral("127.0.0.7"));
    flush();
    frame.app->resize(1300, 700);
    flush();
    QVERIFY(frame.visible(QStringLiteral("connectedHome")));
    QCOMPARE(frame.link.state().endpoint->ip, QStringLiteral("127.0.0.7"));
}

void TestOfflineHome::everyControlHasAName() {
    Frame frame;
    // Checks every button in the frame, hidden ones included, so a button missing from the first
    // layout still counts. The message shows the text of the unnamed button.
    for (QAbstractButton* button : frame.app->findChildren<QAbstractButton*>())
        QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->text()));
    frame.button(QStringLiteral("IP を手動入力"))->click();
    flush();
    for (QLineEdit* field : frame.app->findChildren<QLineEdit*>())
        QCOMPARE(field->accessibleName(), QStringLiteral("IP アドレス"));
}

void TestOfflineHome::usbFindingNothing() {
    Frame frame;
    frame.button(QStringLiteral("USB-C で接続"))->click();
    flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("connectingDialog"));
    QVERIFY(frame.showsText(QStringLiteral("USB-C で接続中…")));

    // Neither Escape nor a click beside it closes the progress.
    OverlayDialog* progress = frame.app->dialogs()->top();
    // The point (3, 3) lies on the overlay, outside the dialog's card. While a search runs,
    // neither that click nor Escape may close the progress.
    QTest::keyClick(progress, Qt::Key_Escape);
    QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(3, 3));
    flush();
    QCOMPARE(frame.dialogs().size(), 1);
    QCOMPARE(frame.topDialogName(), QStringLiteral("connectingDialog"));

    // The fake USB search finishes after 100 ms and finds nothing.
    frame.clock.advance(100ms);
    flush();
    // The count stays 1: the error dialog replaces the progress instead of stacking on top of it.
    QCOMPARE(frame.dialogs().size(), 1);
    QCOMPARE(frame.topDialogName(), QStringLiteral("errorDialog"));
    QVERIFY(frame.showsText(QStringLiteral("接続失敗")));
    QVERIFY(frame.showsText(QStringLiteral("USB-C で Cam が見つかりません")));
    QCOMPARE(frame.link.state().connectionState, CamConnectionState::error);
    frame.button(QStringLiteral("OK"))->click();
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

void TestOfflineHome::usbFindingTheCamera() {
    Frame frame;
    // With `usbFinds` set, the same 100 ms ends in a connection. No dialog remains, and the
    // connected home shows the connection dot.
    frame.link.usbFinds = cam(QStringLiteral("127.0.0.5"), QStringLiteral("AA:BB:CC:00:00:01"));
    frame.button(QStringLiteral("USB-C で接続"))->click();
    frame.clock.advance(100ms);
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    QVERIFY(frame.visible(QStringLiteral("connectedHome")));
    QVERIFY(frame.visible(QStringLiteral("connectionDot")));
}

void TestOfflineHome::progressClosesWhenTheHomeWentMeanwhile() {
    Frame frame;
    frame.button(QStringLiteral("USB-C で接続"))->click();
    flush();
    QCOMPARE(frame.dialogs().size(), 1);
    // The home leaves the stack while the search still runs. The progress must still close when
    // the search ends, and the navigator must not stay disabled.
    frame.app->navigator()->pushReplacement(new QLabel(QStringLiteral("elsewhere")));
    flush();
    frame.clock.advance(100ms);
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    QVERIFY(frame.app->navigator()->isEnabled());
}

void TestOfflineHome::wirelessChoice_data() {
    QTest::addColumn<QList<CamEndpoint>>("found");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("chosen");
    const QList<CamEndpoint> two = {cam("127.0.0.1", QStringLiteral("AA:AA:AA:00:00:01")),
                                    cam("127.0.0.2", QStringLiteral("BB:BB:BB:00:00:02"))};
    // The stored MAC is lower case and matches the second camera in upper case. The comparison
    // therefore ignores case and does not simply take the first camera.
    QTest::newRow("stored MAC in another case, not first")
        << two << std::optional<QString>(QStringLiteral("bb:bb:bb:00:00:02")) << "127.0.0.2";
    // When the stored MAC matches no camera, the choice falls back to the first camera found.
    QTest::newRow("stored MAC matches none")
        << two << std::optional<QString>(QStringLiteral("CC:CC:CC:00:00:03")) << "127.0.0.1";
    // With nothing stored, the camera without a MAC wins here even though it is listed second.
    QTest::newRow("nothing stored prefers a camera without MAC")
        << QList<CamEndpoint>{cam("127.0.0.1", QStringLiteral("AA:AA:AA:00:00:01")),
                              cam("127.0.0.2", std::nullopt)}
        << std::optional<QString>() << "127.0.0.2";
    QTest::newRow("nothing stored, every camera has a MAC")
        << two << std::optional<QString>() << "127.0.0.1";
}

void TestOfflineHome::wirelessChoice() {
    QFETCH(QList<CamEndpoint>, found);
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, chosen);
    QCOMPARE(chooseWirelessEndpoint(found, stored).ip, chosen);
}

void TestOfflineHome::wirelessPrefersTheStoredMac() {
    Frame frame;
    frame.link.wirelessFinds = {cam("127.0.0.1", QStringLiteral("AA:AA:AA:00:00:01")),
                                cam("127.0.0.2", QStringLiteral("BB:BB:BB:00:00:02"))};
    // The stored MAC is lower case on purpose, so the end-to-end path also has to ignore case.
    frame.link.storedMac = QStringLiteral("bb:bb:bb:00:00:02");
    frame.button(QStringLiteral("Wi-Fi HaLow で接続"))->click();
    flush();
    QVERIFY(frame.showsText(QStringLiteral("Wi-Fi HaLow で探索中…")));
    frame.clock.advance(100ms);
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    QCOMPARE(frame.link.selected.size(), 1);
    QCOMPARE(frame.link.selected.first().ip, QStringLiteral("127.0.0.2"));
    QCOMPARE(frame.link.state().discovered.size(), 2);
    QVERIFY(frame.visible(QStringLiteral("connectedHome")));
}

void TestOfflineHome::wirelessFindingNothing() {
    Frame frame;
    frame.button(QStringLiteral("Wi-Fi HaLow で接続"))->click();
    frame.clock.advance(100ms);
    flush();
    QCOMPARE(frame.dialogs().size(), 1);
    QCOMPARE(frame.topDialogName(), QStringLiteral("errorDialog"));
    QVERIFY(frame.showsText(QStringLiteral("Wi-Fi で Cam が見つかりません")));
    QCOMPARE(frame.link.state().connectionState, CamConnectionState::error);
    // When nothing is found, nothing is selected, and the home stays offline.
    QVERIFY(frame.link.selected.isEmpty());
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

void TestOfflineHome::manualEnterDoesNotConnect() {
    Frame frame;
    frame.button(QStringLiteral("IP を手動入力"))->click();
    flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("manualIpDialog"));
    auto* field = frame.visible<QLineEdit>(QStringLiteral("ipField"));
    QVERIFY(field);
    // Both Return and the keypad's Enter are sent. Neither may connect, and the dialog stays open.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    flush();
    QVERIFY(frame.link.selected.isEmpty());
    QCOMPARE(frame.topDialogName(), QStringLiteral("manualIpDialog"));
}

void TestOfflineHome::manualUnchangedSelectsTheTypedAddress() {
    Frame frame;
    frame.button(QStringLiteral("IP を手動入力"))->click();
    flush();
    // The field opens prefilled with "192.168.1.", and that text is selected unchanged by pressing
    // connect.
    QCOMPARE(frame.visible<QLineEdit>(QStringLiteral("ipField"))->text(),
             QStringLiteral("192.168.1."));
    frame.button(QStringLiteral("接続"))->click();
    flush();
    QCOMPARE(frame.link.selected.size(), 1);
    const CamEndpoint& selected = frame.link.selected.first();
    QCOMPARE(selected.ip, QStringLiteral("192.168.1."));
    // The manual endpoint gets port 554 and the manual method. It carries no MAC and no device id
    // until a status read supplies them.
    QCOMPARE(selected.rtspPort, 554);
    QCOMPARE(selected.method, DiscoveryMethod::manual);
    QVERIFY(!selected.mac);
    QVERIFY(!selected.deviceId);
    QVERIFY(frame.dialogs().isEmpty());
    QVERIFY(frame.visible(QStringLiteral("connectedHome")));
}

void TestOfflineHome::manualDialogClosesWithoutConnecting() {
    Frame frame;
    frame.button(QStringLiteral("IP を手動入力"))->click();
    flush();
    // Unlike the progress dialog, this dialog closes on a click beside its card, and that click
    // selects nothing.
    QTest::mouseClick(frame.app->dialogs()->top(), Qt::LeftButton, {}, QPoint(3, 3));
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    frame.button(QStringLiteral("IP を手動入力"))->click();
    flush();
    frame.button(QStringLiteral("キャンセル"))->click();
    flush();
    QVERIFY(frame.dialogs().isEmpty());
    QVERIFY(frame.link.selected.isEmpty());
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

ORV_TEST_MAIN(TestOfflineHome)
#include "tst_offline_home.moc"
