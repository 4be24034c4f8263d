/*
 * Tests how HomeScreen picks between its offline and connected pages, colours its connection dot
 * and shows its clock warning, using a fake clock, a fake camera link and in-memory preferences.
 * Each test builds its own clock, link, prefs store and screen, pushes one CamState through the
 * link, flushes deferred deletions, and then looks widgets up by object name. The page depends on
 * whether the state carries an endpoint, not on its connection state. The clock warning is checked
 * both on screen and through the static clockNeedsSync.
 */
#include "fake_cam_link.h"
#include "named_button.h"
#include "screens/home_screen.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/app_theme.h"

#include <QAbstractButton>
#include <QCoreApplication>

using namespace orv;

// Registers the enum so it can serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(orv::CamConnectionState)

namespace {

// Fixed current time in Unix seconds for the clock rows, which are offsets from it; for example,
// kNow - 86400 is exactly one day earlier.
constexpr qint64 kNow = 1'800'000'000;

// Delivers pending deleteLater events, so the lookups that follow see only the widgets that
// survive the state change.
void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CamEndpoint camera() {
    return CamEndpoint{QStringLiteral("127.0.0.9"), 554, QStringLiteral("AA:BB:CC:00:00:01"),
                       QStringLiteral("ORVQX-0001"), DiscoveryMethod::usbDirect};
}

// Sets only the connection state, endpoint and status; every other CamState field keeps its
// default.
CamState stateOf(CamConnectionState connection, std::optional<CamEndpoint> endpoint,
                 std::optional<CamStatus> status) {
    CamState state;
    state.connectionState = connection;
    state.endpoint = std::move(endpoint);
    state.status = std::move(status);
    return state;
}

// The screen is never shown in these tests, so visibility is judged relative to home with
// isVisibleTo rather than isVisible; hidden or missing widgets give nullptr.
QWidget* shown(QWidget& home, const char* name) {
    QWidget* widget = home.findChild<QWidget*>(QString::fromLatin1(name));
    return widget && widget->isVisibleTo(&home) ? widget : nullptr;
}

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT
private slots:
    void connectionDot_data();
    void connectionDot();
    void noEndpointKeepsTheOfflineHome_data();
    void noEndpointKeepsTheOfflineHome();
    void clockWarning_data();
    void clockWarning();
    void noStatusShowsNoClockIcon();
    void disconnectReturnsToTheOfflineHome();
};

// Offline and error share the outline colour, and only waitingRecovery expects a tooltip.
void TestHomeScreen::connectionDot_data() {
    QTest::addColumn<CamConnectionState>("state");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("tooltip");
    const ColorScheme& light = AppTheme::scheme(false);
    QTest::newRow("offline") << CamConnectionState::offline << light.outline << QString();
    QTest::newRow("connecting") << CamConnectionState::connecting << light.warning << QString();
    QTest::newRow("connected") << CamConnectionState::connected << light.success << QString();
    QTest::newRow("error") << CamConnectionState::error << light.outline << QString();
    QTest::newRow("waitingRecovery")
        << CamConnectionState::waitingRecovery << light.caution << QStringLiteral("復旧待機中");
}

void TestHomeScreen::connectionDot() {
    QFETCH(CamConnectionState, state);
    QFETCH(QColor, color);
    QFETCH(QString, tooltip);
    test::FakeClock clock;
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    HomeScreen home(clock, link, names);
    // Uses the light palette to match the scheme(false) colours the rows expect.
    home.setPalette(AppTheme::light());
    link.set(stateOf(state, camera(), std::nullopt));
    flush();
    // Whatever the state says, a selected camera keeps the connected page.
    QVERIFY(shown(home, "connectedHome"));
    QVERIFY(!shown(home, "offlineHome"));
    QWidget* dot = shown(home, "connectionDot");
    QVERIFY(dot);
    QCOMPARE(dot->property("dotColor").value<QColor>(), color);
    QCOMPARE(dot->toolTip(), tooltip);
}

void TestHomeScreen::noEndpointKeepsTheOfflineHome_data() {
    QTest::addColumn<CamConnectionState>("state");
    QTest::newRow("connected") << CamConnectionState::connected;
    QTest::newRow("waitingRecovery") << CamConnectionState::waitingRecovery;
    QTest::newRow("error") << CamConnectionState::error;
}

// With no endpoint, even a connected state with a status keeps the offline page, and neither the
// dot nor the clock warning appears.
void TestHomeScreen::noEndpointKeepsTheOfflineHome() {
    QFETCH(CamConnectionState, state);
    test::FakeClock clock;
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    HomeScreen home(clock, link, names);
    link.set(stateOf(state, std::nullopt, CamStatus{}));
    flush();
    QVERIFY(shown(home, "offlineHome"));
    QVERIFY(!shown(home, "connectionDot"));
    QVERIFY(!shown(home, "clockWarning"));
}

void TestHomeScreen::clockWarning_data() {
    QTest::addColumn<std::optional<bool>>("rtcSet");
    QTest::addColumn<std::optional<qint64>>("lastSync");
    QTest::addColumn<bool>("warns");
    using Sync = std::optional<qint64>;
    // The warning starts only when the last sync is more than 86400 s before now: exactly one day
    // does not warn, one second more does. A sync in the future does not warn. A set clock that
    // never synced does not warn. An absent or false rtcSet warns even after a sync 10 s ago.
    QTest::newRow("a day ago exactly") << std::optional(true) << Sync(kNow - 86400) << false;
    QTest::newRow("a day and a second") << std::optional(true) << Sync(kNow - 86401) << true;
    QTest::newRow("in the future") << std::optional(true) << Sync(kNow + 3600) << false;
    QTest::newRow("never synced, clock set") << std::optional(true) << Sync() << false;
    QTest::newRow("rtcSet absent") << std::optional<bool>() << Sync(kNow - 10) << true;
    QTest::newRow("rtcSet false") << std::optional(false) << Sync(kNow - 10) << true;
}

void TestHomeScreen::clockWarning() {
    QFETCH(std::optional<bool>, rtcSet);
    QFETCH(std::optional<qint64>, lastSync);
    QFETCH(bool, warns);
    test::FakeClock clock;
    // Now must equal kNow so the screen's own check matches the clockNeedsSync call with kNow
    // below.
    clock.setUnixSeconds(kNow);
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    HomeScreen home(clock, link, names);
    CamStatus status;
    status.rtcSet = rtcSet;
    status.rtcLastSyncUnix = lastSync;
    link.set(stateOf(CamConnectionState::connected, camera(), status));
    flush();
    QWidget* warning = shown(home, "clockWarning");
    QCOMPARE(warning != nullptr, warns);
    if (warning)
        QCOMPARE(warning->toolTip(), QStringLiteral("時刻が同期されていません"));
    // The static check must give the same answer as the widget for the same status.
    QCOMPARE(HomeScreen::clockNeedsSync(status, kNow), warns);
}

void TestHomeScreen::noStatusShowsNoClockIcon() {
    test::FakeClock clock;
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    HomeScreen home(clock, link, names);
    // A connected camera with no status shows the dot but no clock icon.
    link.set(stateOf(CamConnectionState::connected, camera(), std::nullopt));
    flush();
    QVERIFY(shown(home, "connectionDot"));
    QVERIFY(!shown(home, "clockWarning"));
}

void TestHomeScreen::disconnectReturnsToTheOfflineHome() {
    test::FakeClock clock;
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    HomeScreen home(clock, link, names);
    link.set(stateOf(CamConnectionState::connected, camera(), std::nullopt));
    flush();
    QCOMPARE(home.findChild<QWidget*>(QStringLiteral("cardAddress"))->accessibleName(),
             QStringLiteral("127.0.0.9"));
    // The button is found by its visible label; after the click and a flush, the offline page must
    // be back and the dot gone.
    QAbstractButton* back = test::namedButton(&home, QStringLiteral("ホームへ戻る（切断）"));
    QVERIFY(back);
    back->click();
    flush();
    QVERIFY(shown(home, "offlineHome"));
    QVERIFY(!shown(home, "connectionDot"));
}

ORV_TEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
