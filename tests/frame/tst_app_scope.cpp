#include "core/prefs_store.h"
#include "frame/app_scope.h"
#include "sim_fixture.h"
#include "test_main.h"

using namespace orv;

class TestAppScope : public QObject {
    Q_OBJECT
private slots:
    void usbConnectReachesTheCameraThroughTheHolder();
    void lastSelectedMacComesFromThePreferences();
};

namespace {
LabSettings labFor(const QString& usbHost) {
    LabSettings lab;
    lab.lab = true;
    lab.usbHost = usbHost;
    lab.sntpServers = {QStringLiteral("127.0.0.1:9")};
    lab.mdnsTarget = QStringLiteral("127.0.0.1:9");
    return lab;
}
} // namespace

void TestAppScope::usbConnectReachesTheCameraThroughTheHolder() {
    test::FakeClock clock;
    auto sim = test::startCamSim();
    AppScope scope(clock, labFor(sim->host()), std::make_unique<MemoryPrefsStore>());
    QCOMPARE(scope.cam().state().connectionState, CamConnectionState::offline);
    test::run(clock, scope.cam().connectUsb());
    QVERIFY(!sim->requestLines().isEmpty());
    QCOMPARE(sim->requestLines().first(), QStringLiteral("GET /status"));
    QVERIFY(scope.cam().state().endpoint);
    QCOMPARE(scope.cam().state().endpoint->ip, sim->host());
    QCOMPARE(scope.cam().state().endpoint->method, DiscoveryMethod::usbDirect);
    QCOMPARE(scope.cam().state().connectionState, CamConnectionState::connected);
    scope.cam().disconnect();
    QVERIFY(!scope.cam().state().endpoint);
}

void TestAppScope::lastSelectedMacComesFromThePreferences() {
    test::FakeClock clock;
    auto prefs = std::make_unique<MemoryPrefsStore>();
    prefs->setString(QStringLiteral("last_selected_mac"), QStringLiteral("aa:bb:cc:00:00:09"));
    prefs->setString(QStringLiteral("dark_mode"), QStringLiteral("dark"));
    AppScope scope(clock, labFor(QStringLiteral("127.0.0.1")), std::move(prefs));
    QCOMPARE(scope.cam().lastSelectedMac(), QStringLiteral("aa:bb:cc:00:00:09"));
    QCOMPARE(AppScope::themeModeOf(scope.appPrefs().state().darkMode), AppThemeMode::dark);
}

ORV_TEST_MAIN(TestAppScope)
#include "tst_app_scope.moc"
