/*
 * Tests the camera notifier, which holds and publishes the camera state, against a fake finder, a
 * simulated camera and a real JSON prefs store in a temporary directory. init rebuilds the whole
 * object graph for each test in dependency order: store, app and device prefs, notifier, and then
 * the clock-sync service wired back into the notifier. It also records the connectionState of
 * every change that is published. cleanup first lets any connect-time set-up finish and then
 * destroys everything in reverse order. The tests drive the fake clock until requests or state
 * appear, then check the published states, the requests the camera received, and what reached the
 * disk. Many cases check that a result begun for one camera is dropped once another camera is
 * selected or the camera is disconnected.
 */
#include "core/log.h"
#include "core/prefs_store.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Discovery controlled by each test: it returns copies of the public fields and records every hint
// it was given.
class FakeFinder final : public CameraFinder {
public:
    std::optional<CamEndpoint> usb;
    QList<CamEndpoint> wireless;
    // One entry per wireless discovery, so a test can check what hint the notifier passed,
    // including none.
    QList<std::optional<QString>> hints;

    QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() override {
        std::optional<CamEndpoint> found = usb;
        co_return found;
    }
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll(std::optional<QString> hint) override {
        hints.append(hint);
        QList<CamEndpoint> found = wireless;
        co_return found;
    }
};

// The fake clock's Unix time at the start of every test. The clock-sync tests compute status ages
// from it.
constexpr qint64 now0 = 1'700'000'000;

} // namespace

class TestCamNotifier : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // The program's own store, so that what a selection costs the disk is seen.
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<JsonFilePrefsStore> store;
    std::unique_ptr<AppPrefsNotifier> appPrefs;
    std::unique_ptr<DevicePrefs> devicePrefs;
    FakeFinder finder;
    std::unique_ptr<CamNotifier> notifier;
    std::unique_ptr<ClockSyncService> clockSync;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<SimEvents> events; // keeps the event stream of the set-up open
    // The connection state at each changed signal, in order. Tests clear it just before the action
    // under check.
    QList<CamConnectionState> seen;

    // The endpoint of the current simulated camera. The method defaults to manual unless a test
    // passes another.
    CamEndpoint simEndpoint(DiscoveryMethod method = DiscoveryMethod::manual) const {
        return test::endpointOf(*cam, method);
    }
    // Both counts cover only the requests since the last clearRequests, which selectSim calls at
    // its end.
    int statusReads() const { return int(cam->requestsTo("/status").size()); }
    int clockPosts() const { return int(cam->requestsTo("/config/clock_sync").size()); }

    // Selects the simulated camera and lets the read that every selection starts finish.
    void selectSim(CamEndpoint endpoint) {
        // The count taken before selecting, so the check below waits for this selection's own read
        // and not for an earlier one.
        const int before = statusReads();
        notifier->selectEndpoint(std::move(endpoint));
        QVERIFY(test::driveUntil(clock, [&] { return statusReads() > before; }));
        // The rest of the connect-time set-up: it ends by opening the event stream.
        QVERIFY(test::driveUntil(clock, [&] { return !cam->requestsTo("/events").isEmpty(); }));
        // Lets queued events run out so that no late request lands after the clear below.
        test::settle();
        // From here on, request counts in the test start at zero for the selected camera.
        cam->clearRequests();
    }

private slots:
    void init() {
        // Set first, so the device prefs built below see now0 as the current time.
        clock.setUnixSeconds(now0);
        dataDir = std::make_unique<QTemporaryDir>();
        store =
            std::make_unique<JsonFilePrefsStore>(dataDir->filePath(QStringLiteral("prefs.json")));
        appPrefs = std::make_unique<AppPrefsNotifier>(*store);
        devicePrefs = std::make_unique<DevicePrefs>(*store, clock);
        // finder is a plain member reused by every test, so its endpoints and hints are reset by
        // assignment.
        finder = FakeFinder{};
        notifier = std::make_unique<CamNotifier>(clock, finder, *appPrefs, *devicePrefs);
        // The service needs the notifier and the notifier needs the service, so the link is made
        // once both exist.
        clockSync = std::make_unique<ClockSyncService>(clock, *notifier, QStringList{});
        notifier->setClockSyncService(clockSync.get());
        seen.clear();
        // The connection goes away with the notifier, which each test rebuilds.
        connect(notifier.get(), &StateHolderBase::changed, this,
                [this] { seen.append(notifier->state().connectionState); });
        cam = test::startCamSim();
        events = std::make_unique<SimEvents>(*cam);
    }
    void cleanup() {
        // A set-up still under way ends against the camera before anything goes, so that no
        // request is left waiting when the test ends.
        test::run(clock, notifier->connectInitDone());
        test::settle();
        // Reverse order of dependence: the event stream uses the camera, the notifier uses the
        // prefs, the prefs use the store, and the store's file lives in dataDir.
        events.reset();
        cam.reset();
        clockSync.reset();
        notifier.reset();
        devicePrefs.reset();
        appPrefs.reset();
        store.reset();
        dataDir.reset();
    }

    void firstStateIsOfflineAndEmpty() {
        const CamState& s = notifier->state();
        QCOMPARE(s.connectionState, CamConnectionState::offline);
        QVERIFY(!s.endpoint && !s.status && !s.snapshotBytes && !s.snapshotPath);
        QVERIFY(s.discovered.isEmpty());
    }

    void usbProbeFindingNoneKeepsTheEarlierCamera() {
        selectSim(simEndpoint());
        seen.clear();
        // finder.usb is empty here, so the probe fails: the state goes connecting and then error,
        // yet the camera selected before stays.
        test::run(clock, notifier->connectUsb());
        QCOMPARE(seen, (QList{CamConnectionState::connecting, CamConnectionState::error}));
        QCOMPARE(notifier->state().endpoint->ip, cam->host());
    }

    void usbProbeFindingACameraSelectsItAndReadsItsStatus() {
        finder.usb = simEndpoint(DiscoveryMethod::usbDirect);
        test::run(clock, notifier->connectUsb());
        QCOMPARE(seen.first(), CamConnectionState::connecting);
        // connectUsb has selected the camera by the time it returns, but the status comes from the
        // set-up read that follows, so the clock is driven until it arrives.
        QCOMPARE(notifier->state().connectionState, CamConnectionState::connected);
        QVERIFY(test::driveUntil(clock, [&] { return notifier->state().status.has_value(); }));
        QCOMPARE(notifier->state().endpoint->method, DiscoveryMethod::usbDirect);
    }

    void discovery_data() {
        QTest::addColumn<bool>("selectedBefore");
        QTest::addColumn<int>("found");
        QTest::addColumn<CamConnectionState>("expected");
        // Finding nothing is an error. Finding cameras only lists them, so the state returns to
        // offline, and discovery never selects or forgets a camera.
        QTest::newRow("nothing found") << false << 0 << CamConnectionState::error;
        QTest::newRow("two found") << false << 2 << CamConnectionState::offline;
        QTest::newRow("nothing found, camera selected") << true << 0 << CamConnectionState::error;
        QTest::newRow("one found, camera selected") << true << 1 << CamConnectionState::offline;
    }
    void discovery() {
        QFETCH(bool, selectedBefore);
        QFETCH(int, found);
        QFETCH(CamConnectionState, expected);
        if (selectedBefore)
            selectSim(simEndpoint());
        for (int i = 0; i < found; ++i)
            finder.wireless.append(CamEndpoint{QStringLiteral("127.0.0.%1").arg(i + 2), 554,
                                               std::nullopt, std::nullopt, DiscoveryMethod::mdns});
        // An empty subnet override, to check that it reaches the finder as no hint at all.
        appPrefs->update(appPrefs->state().copyWith({.subnetOverride = QStringLiteral("")}));
        seen.clear();
        const QList<CamEndpoint> list = test::run(clock, notifier->discoverWirelessAll());
        QCOMPARE(list, finder.wireless);
        QCOMPARE(seen, (QList{CamConnectionState::connecting, expected}));
        QCOMPARE(notifier->state().discovered, finder.wireless);
        QCOMPARE(notifier->state().endpoint.has_value(), selectedBefore);
        // An empty hint counts as none.
        QCOMPARE(finder.hints, (QList<std::optional<QString>>{std::nullopt}));
    }

    void discoveryPassesTheSubnetHint() {
        appPrefs->update(appPrefs->state().copyWith({.subnetOverride = QStringLiteral("10.1.2")}));
        test::run(clock, notifier->discoverWirelessAll());
        // A subnet override that is not empty is passed through as given.
        QCOMPARE(finder.hints, (QList<std::optional<QString>>{QStringLiteral("10.1.2")}));
    }

    void selectingACameraWithMacStoresItAndTouchesItsName() {
        // The name is stored before the selection, so the selection only updates its last-seen
        // time and device id.
        devicePrefs->setName(QStringLiteral("aa:bb:cc:00:00:01"), QStringLiteral("Roof"));
        clock.setUnixSeconds(now0 + 500);
        CamEndpoint endpoint = simEndpoint(DiscoveryMethod::mdns);
        endpoint.mac = QStringLiteral("aa:bb:cc:00:00:01");
        endpoint.deviceId = QStringLiteral("dev-7");
        // Lets pending work from setName finish, so the commit count below covers only the
        // selection.
        QCoreApplication::processEvents();
        const int commits = store->commits();
        selectSim(endpoint);
        QCOMPARE(notifier->state().connectionState, CamConnectionState::connected);
        QCOMPARE(appPrefs->state().lastSelectedMac, QStringLiteral("aa:bb:cc:00:00:01"));
        // The MAC and the name's last-seen time reach the file in one write.
        QCOMPARE(store->commits(), commits + 1);
        // A second store opened on the same file reads what is really on disk, not what the first
        // store holds in memory.
        JsonFilePrefsStore onDisk(store->path());
        QCOMPARE(onDisk.getString(QStringLiteral("last_selected_mac")),
                 QStringLiteral("aa:bb:cc:00:00:01"));
        // The only alias is the one named above, now carrying the selection's time and device id.
        const DeviceAlias alias = DevicePrefs(onDisk, clock).getAll().constFirst().second;
        QCOMPARE(alias.lastSeenUnix, now0 + 500);
        QCOMPARE(alias.deviceId, QStringLiteral("dev-7"));
    }

    void manualEmptyAddressReportsStatusLoss() {
        QStringList reasons;
        notifier->commLossHandler = [&](const QString& reason) { reasons.append(reason); };
        // An empty address still becomes a manual endpoint with the default RTSP port. Each
        // failure that follows reaches commLossHandler with its reason.
        notifier->setManualEndpoint(QString());
        QCOMPARE(notifier->state().endpoint->ip, QString());
        QCOMPARE(notifier->state().endpoint->method, DiscoveryMethod::manual);
        QCOMPARE(notifier->state().endpoint->rtspPort, 554);
        // Both reads of the set-up fail, and so does the event stream opened after it.
        QVERIFY(test::driveUntil(clock, [&] { return reasons.size() >= 3; }));
        QCOMPARE(reasons.mid(0, 3), (QStringList{"status", "status", "sse"}));
        QVERIFY(!notifier->state().status);
    }

    void failedReadKeepsTheOldStatus() {
        selectSim(simEndpoint());
        const CamStatus before = *notifier->state().status;
        QStringList reasons;
        notifier->commLossHandler = [&](const QString& reason) { reasons.append(reason); };
        // A 500 on the refresh reports a status loss but keeps both the old status and the
        // connected state.
        cam->script("/status", {SimAnswer::withStatus(500)});
        test::run(clock, notifier->refreshStatus(false));
        QCOMPARE(reasons, QStringList{QStringLiteral("status")});
        QCOMPARE(*notifier->state().status, before);
        QCOMPARE(notifier->state().connectionState, CamConnectionState::connected);
    }

    void macLearnedFromStatus_data() {
        QTest::addColumn<std::optional<QString>>("mac");
        QTest::addColumn<std::optional<QString>>("deviceId");
        QTest::addColumn<std::optional<QString>>("expectedMac");
        QTest::addColumn<std::optional<QString>>("expectedDeviceId");
        const std::optional<QString> none;
        // The MAC the simulated camera reports in its status; its device id is set to sim-dev in
        // the test.
        const std::optional<QString> simMac = QStringLiteral("AA:BB:CC:00:00:01");
        QTest::newRow("neither: both learned")
            << none << none << simMac << std::optional<QString>(QStringLiteral("sim-dev"));
        QTest::newRow("device id kept") << none << std::optional<QString>(QStringLiteral("own"))
                                        << simMac << std::optional<QString>(QStringLiteral("own"));
        // A MAC equal to the reported one apart from case and blanks is kept as given, and the
        // device id is then not filled in from the status.
        QTest::newRow("mac kept in its own case, no device id learned")
            << std::optional<QString>(QStringLiteral(" aa:bb:cc:00:00:01")) << none
            << std::optional<QString>(QStringLiteral(" aa:bb:cc:00:00:01")) << none;
        // Another camera at the address: the endpoint is the one that answered.
        QTest::newRow("another MAC: both of the camera that answered")
            << std::optional<QString>(QStringLiteral("11:22"))
            << std::optional<QString>(QStringLiteral("own")) << simMac
            << std::optional<QString>(QStringLiteral("sim-dev"));
    }
    // The endpoint's MAC and device id after the selection's status read must match the row.
    void macLearnedFromStatus() {
        QFETCH(std::optional<QString>, mac);
        QFETCH(std::optional<QString>, deviceId);
        QFETCH(std::optional<QString>, expectedMac);
        QFETCH(std::optional<QString>, expectedDeviceId);
        // Set before the selection, so the set-up read already reports sim-dev.
        cam->status()["device_id"] = "sim-dev";
        CamEndpoint endpoint = simEndpoint();
        endpoint.mac = mac;
        endpoint.deviceId = deviceId;
        selectSim(endpoint);
        QCOMPARE(notifier->state().endpoint->mac, expectedMac);
        QCOMPARE(notifier->state().endpoint->deviceId, expectedDeviceId);
    }

    void autoClockSync_data() {
        QTest::addColumn<QVariant>("rtcSet"); // invalid: absent
        QTest::addColumn<QVariant>("ageSec"); // invalid: absent
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("syncs");
        // The boundary of staleness: a clock synced 86400 s ago is left alone, while one synced
        // 86401 s ago gets a sync.
        QTest::newRow("set, 86400 s ago") << QVariant(true) << QVariant(86400) << true << false;
        QTest::newRow("set, 86401 s ago") << QVariant(true) << QVariant(86401) << true << true;
        // A clock reported as unset, or with no rtc_set at all, gets a sync whatever its age,
        // provided the flag is on.
        QTest::newRow("not set, fresh") << QVariant(false) << QVariant(10) << true << true;
        QTest::newRow("rtcSet absent") << QVariant() << QVariant(10) << true << true;
        // A clock reported as set with no last-sync time gets no sync.
        QTest::newRow("set, never synced") << QVariant(true) << QVariant() << true << false;
        // With the flag off no sync is ever posted, not even for an unset or stale clock.
        QTest::newRow("flag off, not set") << QVariant(false) << QVariant() << false << false;
        QTest::newRow("flag off, stale") << QVariant(true) << QVariant(90000) << false << false;
    }
    void autoClockSync() {
        QFETCH(QVariant, rtcSet);
        QFETCH(QVariant, ageSec);
        QFETCH(bool, flag);
        QFETCH(bool, syncs);
        selectSim(simEndpoint());
        auto& status = cam->status();
        if (rtcSet.isValid())
            status["rtc_set"] = rtcSet.toBool();
        else
            status.erase("rtc_set");
        // The last-sync time is an age measured back from now0. An absent age is sent as null and
        // not left out.
        if (ageSec.isValid())
            status["rtc_last_sync_unix"] = now0 - ageSec.toLongLong();
        else
            status["rtc_last_sync_unix"] = nullptr;

        test::run(clock, notifier->refreshStatus(flag));
        if (syncs) {
            // A sync is followed by a second status read, so both requests are awaited before the
            // body is checked.
            QVERIFY(test::driveUntil(clock, [&] { return statusReads() == 2; }));
            QCOMPARE(clockPosts(), 1);
            const auto body =
                SimJson::parse(cam->requestsTo("/config/clock_sync").first().body.toStdString());
            QCOMPARE(body["source"].get<std::string>(), "device");
            // The posted time is the fake clock's current time, marked as coming from the device.
            QCOMPARE(body["utc_unix"].get<qint64>(), now0);
        }
        // After everything settles, no further post or read may have followed.
        test::settle();
        QCOMPARE(clockPosts(), syncs ? 1 : 0);
        QCOMPARE(statusReads(), syncs ? 2 : 1);
    }

    void clockThatStaysUnsetSyncsOncePerRead() {
        selectSim(simEndpoint());
        // This camera forgets every time it is given.
        connect(cam.get(), &CamSim::requestReceived, this,
                [this](const QByteArray&) { cam->status()["rtc_set"] = false; });
        // Each refresh must give exactly one post and one reread, showing that the reread does not
        // start another sync in a loop.
        for (int read = 1; read <= 2; ++read) {
            test::run(clock, notifier->refreshStatus());
            QVERIFY(test::driveUntil(clock, [&] { return clockPosts() == read; }));
            QVERIFY(test::driveUntil(clock, [&] { return statusReads() == 2 * read; }));
            test::settle();
            QCOMPARE(clockPosts(), read);
        }
    }

    void lateStatusAfterDisconnectIsDropped() {
        QStringList reasons;
        notifier->commLossHandler = [&](const QString& reason) { reasons.append(reason); };
        notifier->selectEndpoint(simEndpoint());
        auto read = notifier->refreshStatus();
        notifier->disconnect();
        test::run(clock, read);
        // Two reads: the one started by the selection and the refresh. Both finish after the
        // disconnect and must leave no trace in the state, no sync and no reported loss.
        QVERIFY(test::driveUntil(clock, [&] { return statusReads() == 2; }));
        test::settle();
        QVERIFY(!notifier->state().endpoint);
        QVERIFY(!notifier->state().status);
        QCOMPARE(notifier->state().connectionState, CamConnectionState::offline);
        QCOMPARE(clockPosts(), 0);
        QVERIFY(reasons.isEmpty());
    }

    void lateStatusAfterAnotherSelectionIsDropped() {
        // The new camera gives no status, so only the stale read could put one into the state.
        auto other = test::startCamSim();
        // Ten failing answers cover every status read the new camera's set-up makes.
        other->script("/status", QList<SimAnswer>(10, SimAnswer::withStatus(503)));
        notifier->selectEndpoint(simEndpoint());
        auto lateRead = notifier->refreshStatus(false);
        const CamEndpoint second = test::endpointOf(*other);
        notifier->selectEndpoint(second);
        test::run(clock, lateRead);
        QVERIFY(statusReads() >= 2);
        // The new camera's set-up has read its status twice by now, and failed both times.
        test::run(clock, notifier->connectInitDone());
        test::settle();
        QCOMPARE(notifier->state().endpoint->ip, second.ip);
        // No MAC taken from the first camera's late answer either.
        QVERIFY(!notifier->state().endpoint->mac);
        QVERIFY(!notifier->state().status);
    }

    void selectionKeepsOnlyTheSameCamerasValues_data() {
        QTest::addColumn<bool>("statusMac");
        QTest::addColumn<std::optional<QString>>("firstMac");
        QTest::addColumn<std::optional<QString>>("firstDeviceId");
        QTest::addColumn<bool>("sameAddress");
        QTest::addColumn<std::optional<QString>>("nextMac");
        QTest::addColumn<std::optional<QString>>("nextDeviceId");
        QTest::addColumn<bool>("keeps");
        const std::optional<QString> none;
        const std::optional<QString> mac = QStringLiteral("AA:BB:CC:00:00:01");
        const std::optional<QString> otherMac = QStringLiteral("AA:BB:CC:00:00:02");
        const std::optional<QString> id = QStringLiteral("ORVQX-0001");
        const std::optional<QString> otherId = QStringLiteral("ORVQX-0002");
        // The MAC decides when both sides know one, compared after trimming and in upper case. The
        // first camera's MAC may also come from its status.
        QTest::newRow("same MAC in lower case with blanks, another address")
            << true << mac << id << false
            << std::optional<QString>(QStringLiteral(" aa:bb:cc:00:00:01 ")) << none << true;
        QTest::newRow("same MAC, another device id: the MAC decides")
            << true << mac << id << false << mac << otherId << true;
        QTest::newRow("another MAC at the same address: the MAC decides")
            << true << mac << id << true << otherMac << id << false;
        // Without a MAC on one side, the device id decides, whatever the address.
        QTest::newRow("no MAC on the new one, same device id elsewhere")
            << true << mac << id << false << none << id << true;
        QTest::newRow("no MAC on the new one, another device id at the same address")
            << true << mac << id << true << none << otherId << false;
        QTest::newRow("device id known from the status alone")
            << true << mac << none << false << none << id << true;
        QTest::newRow("MAC known on one side only: the device id decides")
            << false << none << none << false << otherMac << id << true;
        QTest::newRow("MAC known on one side only, another device id")
            << false << none << none << true << mac << otherId << false;
        // With neither MAC nor device id on the new endpoint, only the address decides.
        QTest::newRow("typed address of the camera selected")
            << true << none << none << true << none << none << true;
        QTest::newRow("typed address of another camera")
            << true << none << none << false << none << none << false;
    }
    // Camera A has answered and given a picture; then a camera is selected that says nothing yet
    // (at another address nothing answers). The same camera keeps A's values in every state it
    // publishes; another one gets none of them from the selection on, also while it stays silent.
    void selectionKeepsOnlyTheSameCamerasValues() {
        QFETCH(bool, statusMac);
        QFETCH(std::optional<QString>, firstMac);
        QFETCH(std::optional<QString>, firstDeviceId);
        QFETCH(bool, sameAddress);
        QFETCH(std::optional<QString>, nextMac);
        QFETCH(std::optional<QString>, nextDeviceId);
        QFETCH(bool, keeps);
        // Without mac_address in the status, a MAC is known only when an endpoint carries one.
        if (!statusMac)
            cam->status().erase("mac_address");
        CamEndpoint first = simEndpoint(DiscoveryMethod::mdns);
        first.mac = firstMac;
        first.deviceId = firstDeviceId;
        selectSim(first);
        QVERIFY(notifier->state().status);
        test::run(clock, notifier->takeSnapshot());
        notifier->setSnapshotPath(QStringLiteral("/tmp/a.jpeg"));
        // A loopback address where nothing answers, unless the row asks for the same address.
        const CamEndpoint next{sameAddress ? cam->host() : test::freshLoopback().toString(), 554,
                               nextMac, nextDeviceId, DiscoveryMethod::mdns};
        // Both endpoints are listed, so the check below can show that a selection keeps the
        // discovered list.
        finder.wireless = {*notifier->state().endpoint, next};
        test::run(clock, notifier->discoverWirelessAll());
        const CamStatus before = *notifier->state().status;

        QStringList published;
        // Goes with this function, also when a check below ends it early.
        QObject watching;
        connect(notifier.get(), &CamNotifier::cameraForgotten, &watching,
                [&] { published.append(QStringLiteral("forgotten")); });
        connect(notifier.get(), &StateHolderBase::changed, &watching, [&] {
            published.append(notifier->state().status ? QStringLiteral("status")
                                                      : QStringLiteral("none"));
        });
        // The selection publishes at once: the state is checked before any clock is driven.
        notifier->selectEndpoint(next);
        const CamState& now = notifier->state();
        QCOMPARE(now.connectionState, CamConnectionState::connected);
        QCOMPARE(now.endpoint, std::optional<CamEndpoint>(next));
        QCOMPARE(now.discovered, finder.wireless);
        QCOMPARE(now.status.has_value(), keeps);
        QCOMPARE(now.snapshotBytes.has_value(), keeps);
        QCOMPARE(now.snapshotPath.has_value(), keeps);
        if (keeps)
            QCOMPARE(*now.status, before);
        // A kept camera publishes one change that still has a status. Another camera emits
        // cameraForgotten first and then a change without status.
        QCOMPARE(published,
                 QStringList{keeps ? QStringLiteral("status") : QStringLiteral("forgotten")} +
                     (keeps ? QStringList{} : QStringList{QStringLiteral("none")}));

        // The set-up of the selection runs to its end: a camera that does not answer gets no
        // status, and the same camera never shows an empty state meanwhile.
        test::run(clock, notifier->connectInitDone());
        test::settle();
        if (keeps)
            QVERIFY2(!published.contains(QStringLiteral("none")), qPrintable(published.join(' ')));
        if (!keeps && !sameAddress)
            QVERIFY(!notifier->state().status && !notifier->state().snapshotBytes);
        // At the same address the simulated camera answers; a MAC that tells it from the one
        // selected makes it the camera there, which lets the selected one go in its turn.
        const bool answeredByAnother =
            sameAddress && statusMac && nextMac && nextMac->trimmed().toUpper() != *first.mac;
        QCOMPARE(published.count(QStringLiteral("forgotten")),
                 keeps ? 0 : (answeredByAnother ? 2 : 1));
        if (answeredByAnother)
            QCOMPARE(notifier->state().endpoint->mac, first.mac);
    }

    // Disconnecting with no camera selected forgets nothing. Only a selected camera emits
    // cameraForgotten.
    void disconnectForgetsTheCamera() {
        QSignalSpy forgotten(notifier.get(), &CamNotifier::cameraForgotten);
        notifier->disconnect();
        QCOMPARE(forgotten.count(), 0);
        selectSim(simEndpoint());
        notifier->disconnect();
        QCOMPARE(forgotten.count(), 1);
    }

    void lateResultOfThePreviousCameraIsDropped_data() {
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("status read") << false;
        QTest::newRow("snapshot") << true;
    }
    // A read of camera A still under way when camera B is selected ends after it: B, which does
    // not answer, is not shown with what A sent, nor given A's MAC.
    void lateResultOfThePreviousCameraIsDropped() {
        QFETCH(bool, snapshot);
        selectSim(simEndpoint());
        // Makes camera A's late status differ from the one already held, so a late result that
        // leaked into the state would be visible.
        cam->setFwVersion(QStringLiteral("9.9.9"));
        std::optional<QCoro::Task<>> lateRead;
        std::optional<QCoro::Task<QByteArray>> lateSnapshot;
        if (snapshot)
            lateSnapshot = notifier->takeSnapshot();
        else
            lateRead = notifier->refreshStatus(false);
        const CamEndpoint silent{test::freshLoopback().toString(), 554, std::nullopt, std::nullopt,
                                 DiscoveryMethod::manual};
        notifier->selectEndpoint(silent);
        if (snapshot)
            QCOMPARE(test::run(clock, *lateSnapshot), cam->snapshot());
        else
            test::run(clock, *lateRead);
        // One request, counted since selectSim cleared the list, so this is the late read itself.
        QCOMPARE(cam->requestsTo(snapshot ? "/snapshot" : "/status").size(), 1);
        test::run(clock, notifier->connectInitDone());
        test::settle();
        QCOMPARE(notifier->state().endpoint, std::optional<CamEndpoint>(silent));
        QVERIFY(!notifier->state().status);
        QVERIFY(!notifier->state().snapshotBytes);
    }

    void snapshotWithoutCameraFails() {
        // A snapshot with no camera throws before any request and publishes no change.
        QSignalSpy changes(notifier.get(), &StateHolderBase::changed);
        try {
            test::run(clock, notifier->takeSnapshot());
            QFAIL("a snapshot without a camera succeeded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Camera not connected"));
        }
        QCOMPARE(changes.count(), 0);
    }

    void snapshotIsStoredAndReturned() {
        selectSim(simEndpoint());
        const QByteArray bytes = test::run(clock, notifier->takeSnapshot());
        QCOMPARE(bytes, cam->snapshot());
        QCOMPARE(notifier->state().snapshotBytes, cam->snapshot());
    }

    void lateSnapshotAfterDisconnectIsNotStored() {
        selectSim(simEndpoint());
        auto take = notifier->takeSnapshot();
        notifier->disconnect();
        test::run(clock, take);
        QVERIFY(!notifier->state().snapshotBytes);
    }

    void failedSnapshotLeavesTheState() {
        selectSim(simEndpoint());
        // Old bytes stand in for an earlier snapshot, and a failed take must leave them.
        notifier->setSnapshotBytes(QByteArray("old"));
        cam->script("/snapshot", {SimAnswer::withStatus(503)});
        QVERIFY_THROWS_EXCEPTION(HttpError, test::run(clock, notifier->takeSnapshot()));
        QCOMPARE(notifier->state().snapshotBytes, QByteArray("old"));
    }

    void snapshotSettersKeepOnAbsent() {
        notifier->setSnapshotBytes(QByteArray("png"));
        notifier->setSnapshotPath(QStringLiteral("/tmp/a.jpg"));
        // Passing nullopt keeps the value instead of clearing it.
        notifier->setSnapshotBytes(std::nullopt);
        notifier->setSnapshotPath(std::nullopt);
        QCOMPARE(notifier->state().snapshotBytes, QByteArray("png"));
        QCOMPARE(notifier->state().snapshotPath, QStringLiteral("/tmp/a.jpg"));
    }

    void disconnectClearsEverything() {
        selectSim(simEndpoint());
        test::run(clock, notifier->takeSnapshot());
        notifier->setSnapshotPath(QStringLiteral("/tmp/a.jpg"));
        // A disconnect also clears the discovered list and the snapshot path, not only the
        // camera's own values.
        notifier->disconnect();
        const CamState& s = notifier->state();
        QCOMPARE(s.connectionState, CamConnectionState::offline);
        QVERIFY(!s.endpoint && !s.status && !s.snapshotBytes && !s.snapshotPath);
        QVERIFY(s.discovered.isEmpty());
    }

    // Another camera answering at the selected address (the USB-C link's one address) is a
    // selection of that camera there: nothing of the one before stays, the endpoint keeps its
    // address and method and takes the MAC and device id reported, the set-up runs for it, and
    // it is the last selected camera. The same MAC in another case and with blanks is no swap.
    void anotherCameraAtTheAddressIsSelected() {
        cam->setMac(QStringLiteral("AA:BB:CC:00:00:01"));
        cam->setDeviceId(QStringLiteral("first"));
        CamEndpoint endpoint = simEndpoint(DiscoveryMethod::usbDirect);
        endpoint.mac = QStringLiteral("AA:BB:CC:00:00:01");
        selectSim(endpoint);
        test::run(clock, notifier->takeSnapshot());
        QSignalSpy forgotten(notifier.get(), &CamNotifier::cameraForgotten);

        // The same MAC in lower case and with blanks: the refresh forgets nothing and keeps the
        // snapshot.
        cam->setMac(QStringLiteral(" aa:bb:cc:00:00:01 "));
        test::run(clock, notifier->refreshStatus(false));
        QCOMPARE(forgotten.count(), 0);
        QVERIFY(notifier->state().snapshotBytes);
        QCOMPARE(notifier->state().endpoint->mac, endpoint.mac);

        // A different MAC at the same address: the next refresh forgets the old camera once and
        // selects the new one there.
        cam->setMac(QStringLiteral("AA:BB:CC:00:00:0C"));
        cam->setDeviceId(QStringLiteral("second"));
        // Cleared, so the check below sees only the set-up requests made for the new camera.
        cam->clearRequests();
        test::run(clock, notifier->refreshStatus(false));
        QCOMPARE(forgotten.count(), 1);
        const CamState& s = notifier->state();
        QCOMPARE(s.connectionState, CamConnectionState::connected);
        QCOMPARE(s.endpoint->ip, cam->host());
        QCOMPARE(s.endpoint->method, DiscoveryMethod::usbDirect);
        QCOMPARE(s.endpoint->mac, std::optional<QString>(QStringLiteral("AA:BB:CC:00:00:0C")));
        QCOMPARE(s.endpoint->deviceId, std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(s.status->deviceId, QStringLiteral("second"));
        QVERIFY(!s.snapshotBytes);
        QCOMPARE(appPrefs->state().lastSelectedMac,
                 std::optional<QString>(QStringLiteral("AA:BB:CC:00:00:0C")));
        // The set-up for the new camera posts its nightmode and opens the event stream, and this
        // causes no second forget.
        QVERIFY(test::driveUntil(clock, [&] {
            return !cam->requestsTo("/config/nightmode").isEmpty() &&
                   !cam->requestsTo("/events").isEmpty();
        }));
        QCOMPARE(forgotten.count(), 1);
    }

    void copyWithKeepsAbsentFields() {
        CamState s;
        s.endpoint = CamEndpoint{QStringLiteral("127.0.0.9"), 554, std::nullopt, std::nullopt,
                                 DiscoveryMethod::manual};
        s.discovered = {*s.endpoint};
        // Fields not given to copyWith keep their values. Only the connection state changes.
        const CamState next = s.copyWith({.connectionState = CamConnectionState::connected});
        QCOMPARE(next.endpoint, s.endpoint);
        QCOMPARE(next.discovered, s.discovered);
        QCOMPARE(next.connectionState, CamConnectionState::connected);
    }
};

ORV_TEST_MAIN(TestCamNotifier)
#include "tst_cam_notifier.moc"
