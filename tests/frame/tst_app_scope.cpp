/*
 * Builds AppScope in lab mode on a fake clock, with an in-memory preference store and, where
 * needed, a simulated camera. It then checks what the scope ties together. A USB connect reaches
 * the camera with a status query, and stored preferences are read at construction. The app root's
 * palette moves to a changed theme over fake time, and the update controller is owned by the
 * scope.
 */
#include "core/prefs_store.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "sim_fixture.h"
#include "test_main.h"
#include "ui/navigator.h"

using namespace orv;

class TestAppScope : public QObject {
    Q_OBJECT
private slots:
    void usbConnectReachesTheCameraThroughTheHolder();
    void lastSelectedMacComesFromThePreferences();
    void rootFollowsTheStoredTheme();
    void cloudUpdateControllerLivesInTheScope();
};

namespace {
LabSettings labFor(const QString& usbHost) {
    LabSettings lab;
    lab.lab = true;
    lab.usbHost = usbHost;
    // The time servers and the discovery target both point at port 9 on loopback, so lab runs
    // reach nothing beyond this machine.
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
    // Runs the connect to its end on the fake clock before the simulator's request log is read.
    test::run(clock, scope.cam().connectUsb());
    QVERIFY(!sim->requestLines().isEmpty());
    // The camera's first request must be the status query.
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
    // Both values are stored before the scope is built, so the scope must read them at
    // construction.
    prefs->setString(QStringLiteral("last_selected_mac"), QStringLiteral("aa:bb:cc:00:00:09"));
    prefs->setString(QStringLiteral("dark_mode"), QStringLiteral("dark"));
    AppScope scope(clock, labFor(QStringLiteral("127.0.0.1")), std::move(prefs));
    QCOMPARE(scope.cam().lastSelectedMac(), QStringLiteral("aa:bb:cc:00:00:09"));
    QCOMPARE(AppScope::themeModeOf(scope.appPrefs().state().darkMode), AppThemeMode::dark);
}

void TestAppScope::rootFollowsTheStoredTheme() {
    test::FakeClock clock;
    auto prefs = std::make_unique<MemoryPrefsStore>();
    prefs->setString(QStringLiteral("dark_mode"), QStringLiteral("dark"));
    AppScope scope(clock, labFor(QStringLiteral("127.0.0.1")), std::move(prefs));
    std::unique_ptr<OrvcamApp> app(buildOrvcamApp(scope));
    app->resize(800, 600);
    app->show();
    const QColor dark = AppTheme::dark().color(QPalette::Window);
    const QColor light = AppTheme::light().color(QPalette::Window);
    // The stored dark theme is in effect from the first show, with no transition.
    QCOMPARE(app->palette().color(QPalette::Window), dark);

    AppSettings settings = scope.appPrefs().state();
    settings.darkMode = ThemeModePref::light;
    scope.appPrefs().update(settings);
    clock.advance(std::chrono::milliseconds(100));
    // After 100 ms the palette has left dark but not yet reached light, so the theme change is
    // gradual.
    QVERIFY(app->palette().color(QPalette::Window) != light);
    clock.advance(std::chrono::milliseconds(100));
    // After 200 ms in total the palette has reached the light colour.
    QCOMPARE(app->palette().color(QPalette::Window), light);

    // After the splash, the home of the scope's current camera.
    clock.advance(std::chrono::seconds(1));
    test::settle();
    QCOMPARE(app->navigator()->top()->objectName(), QStringLiteral("homeScreen"));
}

void TestAppScope::cloudUpdateControllerLivesInTheScope() {
    test::FakeClock clock;
    AppScope scope(clock, labFor(QStringLiteral("127.0.0.1")),
                   std::make_unique<MemoryPrefsStore>());
    OtaUpdateController& controller = scope.otaUpdateController();
    // Each call returns the same object, so the controller lives as long as the scope, not per
    // call.
    QCOMPARE(&scope.otaUpdateController(), &controller);
    // The phase starts idle, and toString renders it with its type name as a prefix.
    QCOMPARE(toString(controller.state().phase), QStringLiteral("CloudOtaPhase.idle"));
    // Without cloud options the check fails with the cloud's own sentence, nothing sent.
    test::run(clock, controller.check(QStringLiteral("dev"), QStringLiteral("1.0.0")));
    QCOMPARE(controller.state().message,
             std::optional<QString>(
                 QStringLiteral("クラウド更新の確認に失敗しました: Firebase が初期化されていません"
                                "（このプラットフォームでは未設定の可能性）。")));
}

ORV_TEST_MAIN(TestAppScope)
#include "tst_app_scope.moc"
