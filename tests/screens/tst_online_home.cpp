/*
 * Drives the connected home through a test frame with a fake link, fake device names and a fake
 * clock. It checks which name the device card shows, the layout picked by each window width, and
 * that the page and its preview panel are built once per selection and kept across resizes and
 * connection changes. It also checks that pull-to-refresh, the refresh button and F5 each start
 * one refresh and that the wheel never does, and how the settings tile opens the settings page and
 * draws its focus ring. `frame.parts` counts the pages built, destroyed and their panels;
 * `frame.link.refreshCalls` counts the refreshes started.
 */
#include "choose_control.h"
#include "core/log.h"
#include "home_frame.h"
#include "screens/online_home.h"
#include "ui/app_theme.h"
#include "ui/pull_refresh_area.h"
#include "ui/theme/app_style.h"
#include "wheel_strokes.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

using namespace orv;
using namespace std::chrono_literals;

// Lets QFETCH carry a CamEndpoint in the data rows of `nameRule`.
Q_DECLARE_METATYPE(orv::CamEndpoint)

namespace {

// Stored in lower case. Tests below fill the MAC in upper case to show that the name look-up
// ignores case.
const QString kMac = QStringLiteral("aa:bb:cc:00:00:01");

CamEndpoint camera(std::optional<QString> mac = kMac) {
    return test::endpointAt(QStringLiteral("127.0.0.9"), std::move(mac),
                            QStringLiteral("ENDPOINT-ID"), DiscoveryMethod::usbDirect);
}

CamStatus statusWithId(const QString& deviceId) {
    CamStatus status;
    status.deviceId = deviceId;
    return status;
}

// Sends press, move and release straight to the viewport, with no delay between them. A positive
// `dy` drags downward, which is the direction of a pull.
void drag(QWidget* viewport, int dy) {
    const QPointF from(30, 30);
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    const QPointF to = from + QPointF(0, dy);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

} // namespace

class TestOnlineHome : public QObject {
    Q_OBJECT
private slots:
    void nameRule_data();
    void nameRule();
    void anEarlierCamerasNameNeverStays();
    void actionsOnlyOnDesktop_data();
    void actionsOnlyOnDesktop();
    void resizeKeepsTheSamePanel();
    void builtOncePerSelection();
    void pullAndButtonRefreshOnceEach();
    void tabletPullsOnlyTheRightColumn();
    void wheelNeverRefreshes_data();
    void wheelNeverRefreshes();
    void settingsTileOpensTheSettingsPage_data();
    void settingsTileOpensTheSettingsPage();
    void settingsTileFocusFollowsEveryThemeSwitch();
};

void TestOnlineHome::nameRule_data() {
    QTest::addColumn<CamEndpoint>("endpoint");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<std::optional<QString>>("statusId");
    QTest::addColumn<QString>("shown");
    using Text = std::optional<QString>;
    QTest::newRow("stored name over the status's id")
        << camera() << Text("Garden") << Text("ORVQX-S") << "Garden";
    // With no stored name, the status's device id is shown. With neither, the generic product name
    // is shown.
    QTest::newRow("status device id") << camera() << Text() << Text("ORVQX-S") << "ORVQX-S";
    QTest::newRow("neither") << camera() << Text() << Text() << "ORV-Cam-QX";
    // Without a MAC nothing is looked up, so the stored name is ignored and the status id wins.
    QTest::newRow("no MAC: no look-up")
        << camera(std::nullopt) << Text("Garden") << Text("ORVQX-S") << "ORVQX-S";
    // An empty MAC is treated like a missing one. The name stored under the empty string is not
    // found.
    QTest::newRow("empty MAC: no look-up")
        << camera(QString()) << Text("Garden") << Text() << "ORV-Cam-QX";
}

void TestOnlineHome::nameRule() {
    QFETCH(CamEndpoint, endpoint);
    QFETCH(std::optional<QString>, stored);
    QFETCH(std::optional<QString>, statusId);
    QFETCH(QString, shown);
    test::HomeFrame frame;
    // The name is stored under the MAC the endpoint carries, also an empty one.
    if (stored)
        frame.names.setName(endpoint.mac.value_or(kMac), *stored);
    frame.select(endpoint, statusId ? std::optional(statusWithId(*statusId)) : std::nullopt);
    QCOMPARE(frame.text(QStringLiteral("cardName")), shown);
    QCOMPARE(frame.text(QStringLiteral("cardAddress")), QStringLiteral("127.0.0.9"));
    CamState state;
    if (statusId)
        state.status = statusWithId(*statusId);
    // Mirrors the page's rule for calling `deviceCardName` directly: the stored name counts only
    // when the endpoint's MAC exists and is not empty. The page and the function must then agree.
    const std::optional<QString> lookedUp =
        stored && endpoint.mac && !endpoint.mac->isEmpty() ? stored : std::nullopt;
    QCOMPARE(deviceCardName(lookedUp, state), shown);
}

void TestOnlineHome::anEarlierCamerasNameNeverStays() {
    test::HomeFrame frame;
    frame.names.setName(kMac, QStringLiteral("Garden"));
    frame.select(camera(), statusWithId(QStringLiteral("ORVQX-A")));
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("Garden"));
    // Another camera comes from the device list; the page stays, the name is looked up again.
    const CamEndpoint other =
        test::endpointAt(QStringLiteral("127.0.0.10"), QStringLiteral("AA:BB:CC:00:00:02"));
    // The second camera's MAC has no stored name, so the card drops "Garden" and shows the new
    // status id.
    frame.select(other, statusWithId(QStringLiteral("ORVQX-B")));
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("ORVQX-B"));
    QCOMPARE(frame.text(QStringLiteral("cardAddress")), QStringLiteral("127.0.0.10"));
    // A typed address before its first status read: no MAC yet, the generic name; once the
    // holder took the MAC over from the status, the stored name.
    frame.select(test::endpointAt(QStringLiteral("127.0.0.9"), std::nullopt, std::nullopt,
                                  DiscoveryMethod::manual));
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("ORV-Cam-QX"));
    CamState filled = frame.link.state();
    // The MAC arrives in upper case while the name is stored in lower case. Finding "Garden" shows
    // that the look-up ignores case, and that a state change alone updates the card.
    filled.endpoint->mac = kMac.toUpper();
    filled.status = statusWithId(QStringLiteral("ORVQX-A"));
    frame.link.set(filled);
    test::flush();
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("Garden"));
}

void TestOnlineHome::actionsOnlyOnDesktop_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("layout");
    QTest::newRow("1280") << 1280 << "desktop";
    QTest::newRow("1240") << 1240 << "desktop";
    QTest::newRow("1239") << 1239 << "tablet";
    QTest::newRow("600") << 600 << "tablet";
    QTest::newRow("599") << 599 << "mobile";
}

void TestOnlineHome::actionsOnlyOnDesktop() {
    QFETCH(int, width);
    QFETCH(QString, layout);
    test::HomeFrame frame(width, 720);
    frame.select(camera());
    QWidget* home = frame.visible(QStringLiteral("connectedHome"));
    QVERIFY(home);
    QCOMPARE(home->property("layout").toString(), layout);
    QCOMPARE(frame.showsText(QStringLiteral("Actions")), layout == QStringLiteral("desktop"));
    QVERIFY(frame.visible(QStringLiteral("modeToggle")));
    QVERIFY(frame.visible(QStringLiteral("settingsTile")));
    QVERIFY(frame.visible(QStringLiteral("deviceListPanel")));
    QVERIFY(frame.visible(QStringLiteral("previewPanel")));
    QWidget* right = frame.visible(QStringLiteral("rightList"));
    QCOMPARE(right != nullptr, layout != QStringLiteral("mobile"));
    // The desktop right column has a fixed width of 320 px.
    if (layout == QStringLiteral("desktop"))
        QCOMPARE(right->width(), 320);
    if (layout == QStringLiteral("tablet")) {
        // 3 : 2 between the card and the pane.
        const double share =
            double(frame.visible(QStringLiteral("leftList"))->width()) / right->width();
        // The check allows 1.4 to 1.6 around 3 : 2, so rounding in the layout does not fail the
        // test.
        QVERIFY2(share > 1.4 && share < 1.6, qPrintable(QString::number(share)));
    }
}

void TestOnlineHome::resizeKeepsTheSamePanel() {
    test::HomeFrame frame(1280, 720);
    frame.select(camera());
    QWidget* panel = frame.visible(QStringLiteral("previewPanel"));
    QWidget* pane = frame.visible(QStringLiteral("rightPane"));
    QVERIFY(panel && pane);
    int hides = 0;
    // Counts Hide events on the panel. Returning false lets every event go on as usual.
    struct HideCounter : QObject {
        int* hides;
        explicit HideCounter(int* h) : hides(h) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide)
                ++*hides;
            return false;
        }
    } counter(&hides);
    panel->installEventFilter(&counter);
    // Crosses every breakpoint in both directions: 800 is tablet, 500 mobile, 1280 desktop.
    for (const int width : {800, 500, 1280, 500, 800}) {
        frame.app->resize(width, 720);
        test::flush();
        QCOMPARE(frame.visible(QStringLiteral("previewPanel")), panel);
        QCOMPARE(frame.visible(QStringLiteral("rightPane")), pane);
    }
    // Never off the screen, so a live view inside keeps its stream.
    QCOMPARE(hides, 0);
    // Only one page and one panel were ever built; the layouts only rearranged them.
    QCOMPARE(frame.parts.made, 1);
    QCOMPARE(frame.parts.panels, 1);
}

void TestOnlineHome::builtOncePerSelection() {
    test::HomeFrame frame;
    frame.select(camera());
    QWidget* page = frame.visible(QStringLiteral("connectedHome"));
    QWidget* panel = frame.visible(QStringLiteral("previewPanel"));
    // Every connection state, ending in connected, passes through the same selection. None of them
    // may rebuild the page or the panel.
    for (const CamConnectionState connection :
         {CamConnectionState::connecting, CamConnectionState::offline, CamConnectionState::error,
          CamConnectionState::waitingRecovery, CamConnectionState::connected}) {
        CamState state = frame.link.state();
        state.connectionState = connection;
        state.status = statusWithId(QStringLiteral("ORVQX-S"));
        frame.link.set(state);
        test::flush();
        QCOMPARE(frame.visible(QStringLiteral("connectedHome")), page);
        QCOMPARE(frame.visible(QStringLiteral("previewPanel")), panel);
    }
    QCOMPARE(frame.parts.made, 1);
    QCOMPARE(frame.parts.destroyed, 0);
    // Disconnecting destroys the page. Selecting again builds a second one, so `made` counts per
    // selection.
    frame.link.disconnect();
    test::flush();
    QCOMPARE(frame.parts.destroyed, 1);
    frame.select(camera());
    QCOMPARE(frame.parts.made, 2);
}

void TestOnlineHome::pullAndButtonRefreshOnceEach() {
    test::HomeFrame frame(1280, 720);
    // The window must be active so that the focus widget used for F5 at the end exists.
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    // Each refresh lasts 1 s of fake time, which keeps the indicator up long enough to test a
    // second pull during it.
    frame.link.refreshTakes = 1s;
    frame.button(QStringLiteral("更新"))->click();
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 1);

    auto* left = frame.visible<PullRefreshArea>(QStringLiteral("leftList"));
    QWidget* indicator = left->findChild<QWidget*>(QStringLiteral("refreshIndicator"));
    drag(left->viewport(), 200);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 2);
    QVERIFY(indicator->isVisible());
    // Another pull while the indicator shows starts nothing.
    drag(left->viewport(), 200);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 2);
    frame.clock.advance(1s);
    test::flush();
    QVERIFY(!indicator->isVisible());

    // One pixel short of `pullDistance` starts nothing, while exactly `pullDistance` does. The
    // threshold includes its own value.
    drag(left->viewport(), PullRefreshArea::pullDistance - 1);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 2);
    drag(left->viewport(), PullRefreshArea::pullDistance);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 3);
    frame.clock.advance(1s);
    test::flush();

    auto* right = frame.visible<PullRefreshArea>(QStringLiteral("rightList"));
    drag(right->viewport(), PullRefreshArea::pullDistance);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 4);
    frame.clock.advance(1s);
    test::flush();

    // F5 goes to whatever has focus and still reaches the refresh. It is the fifth call, and it
    // shows the left list's indicator.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 5);
    QVERIFY(indicator->isVisible());
    frame.clock.advance(1s);
    test::flush();
    QVERIFY(!indicator->isVisible());
}

void TestOnlineHome::tabletPullsOnlyTheRightColumn() {
    test::HomeFrame frame(800, 720);
    frame.select(camera());
    // At 800 px, the tablet layout, pulling the left list does nothing and only the right list
    // refreshes.
    drag(frame.visible<PullRefreshArea>(QStringLiteral("leftList"))->viewport(), 200);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 0);
    drag(frame.visible<PullRefreshArea>(QStringLiteral("rightList"))->viewport(), 200);
    test::flush();
    QCOMPARE(frame.link.refreshCalls, 1);
    // The refresh ends, so that none is left waiting when the test ends.
    frame.clock.advance(frame.link.refreshTakes);
    test::flush();
}

// The wheel and the touchpad turned up at the top of either list, however long the stroke and
// with or without pauses and momentum, only scroll: no refresh, and no pull shows.
void TestOnlineHome::wheelNeverRefreshes_data() {
    test::addUpwardStrokes();
}

void TestOnlineHome::wheelNeverRefreshes() {
    QFETCH(test::WheelStroke, stroke);
    test::HomeFrame frame(1280, 720);
    frame.select(camera());
    for (const char* name : {"leftList", "rightList"}) {
        auto* list = frame.visible<PullRefreshArea>(QString::fromLatin1(name));
        QVERIFY(list);
        // The point (40, 24) inside the viewport, mapped to the window, since the wheel steps are
        // sent to the window.
        const QPoint at = list->viewport()->mapTo(frame.app.get(), QPoint(40, 24));
        bool pullShown = false;
        for (const test::WheelStep& step : stroke) {
            test::sendWheelStep(frame.app.get(), at, step);
            // Checked after every step, so that a pull shown only for a moment during the stroke
            // is still caught.
            pullShown = pullShown || list->pullProgress() > 0;
            // Pauses pass in fake time, so that gesture timeouts based on the clock fire between
            // steps.
            if (step.restAfter.count() > 0)
                frame.clock.advance(step.restAfter);
        }
        test::flush();
        QVERIFY2(!pullShown, name);
        QVERIFY(!list->isRefreshing());
        // The list must have stayed at the top: the upward wheel stroke scrolls nothing and pulls
        // nothing.
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->minimum());
    }
    QCOMPARE(frame.link.refreshCalls, 0);
}

// The tile opens the page alike from the mouse, the keyboard and an assistive tool's press.
void TestOnlineHome::settingsTileOpensTheSettingsPage_data() {
    QTest::addColumn<int>("way");
    for (test::ChooseBy way : {test::ChooseBy::mouse, test::ChooseBy::space, test::ChooseBy::enter,
                               test::ChooseBy::returnKey, test::ChooseBy::press})
        QTest::newRow(test::chooseByName(way)) << int(way);
}

void TestOnlineHome::settingsTileOpensTheSettingsPage() {
    QFETCH(int, way);
    test::HomeFrame frame;
    frame.select(camera());
    QWidget* page = frame.visible(QStringLiteral("connectedHome"));
    LogCapture log;
    QWidget* tile = frame.visible(QStringLiteral("settingsTile"));
    QCOMPARE(tile->accessibleName(), QStringLiteral("Settings"));
    // The way is stored as an int in the data row and turned back into ChooseBy here.
    QVERIFY(test::choose(tile, test::ChooseBy(way)));
    test::flush();
    QVERIFY(log.contains(QStringLiteral("[HomeScreen] Action Button Tapped: Settings")));
    QCOMPARE(frame.navigator()->top()->objectName(), QStringLiteral("settingsPage"));
    // Popping the settings page returns to the same home page, with the selection kept and nothing
    // rebuilt.
    frame.navigator()->pop();
    test::flush();
    QCOMPARE(frame.visible(QStringLiteral("connectedHome")), page);
    QVERIFY(frame.link.state().endpoint);
    QCOMPARE(frame.parts.made, 1);
}

void TestOnlineHome::settingsTileFocusFollowsEveryThemeSwitch() {
    test::HomeFrame frame;
    frame.select(camera());
    QWidget* tile = frame.visible(QStringLiteral("settingsTile"));
    QVERIFY(tile);
    // The ring is the program's style's.
    AppStyle style;
    // The style is local and is destroyed before the frame, so it is detached again at the end of
    // the test.
    tile->setStyle(&style);
    // From the keyboard, as after a Tab: a click leaves no ring.
    tile->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    tile->setFocus(Qt::TabFocusReason);
    QVERIFY(tile->hasFocus());
    for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::light}) {
        frame.app->setThemeMode(mode);
        // Waits out the theme animation, so that the ring has its final colour for each mode.
        frame.clock.advance(ThemeAnimator::switchDuration);
        test::flush();
        const QPalette expected = mode == AppThemeMode::dark ? AppTheme::dark() : AppTheme::light();
        // The ring's middle, two pixels inside the top edge, away from the rounded corners.
        QCOMPARE(tile->grab().toImage().pixelColor(tile->width() / 2, 2).rgb(),
                 expected.color(QPalette::Highlight).rgb());
    }
    // Puts the tile back on the application style before `style` goes out of scope, so the tile
    // never points to a destroyed style.
    tile->setStyle(nullptr);
}

ORV_TEST_MAIN(TestOnlineHome)
#include "tst_online_home.moc"
