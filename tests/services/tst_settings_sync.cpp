/*
 * Exercises settings reads from a simulated camera and the per-device settings cache. Load tests
 * script the simulator's answers to /config and drive the service on a fake clock. They record
 * when each request arrives to pin the retry spacing and the per-attempt log lines. Cache tests
 * keep configs in an in-memory prefs store under a key built from the MAC, and cover round trips,
 * key matching, unreadable entries and failed writes.
 */
#include "core/json.h"
#include "core/log.h"
#include "core/prefs_store.h"
#include "services/settings/settings_cache.h"
#include "services/settings/settings_sync_service.h"
#include "sim_fixture.h"
#include "test_main.h"

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orv::DiscoveryMethod)

namespace {

// Used as the cache key exactly as written; the key test below shows that case and spacing are
// kept, not normalized.
const QString mac = QStringLiteral("aa:bb:cc:00:00:01");

// Fills network, image, nightmode, sleeptime and clock-sync plus partialFailures, with some fields
// left nullopt, so a round trip covers present and absent values alike.
DeviceConfig fullConfig() {
    DeviceConfig config;
    config.network = DeviceNetworkConfig{"halow-lab", true, "JP"};
    config.image = DeviceImageConfig{"fhd", "10m"};
    config.nightmode = DeviceNightmodeConfig{"On", "19:00", std::nullopt};
    config.sleeptime = DeviceSleeptimeConfig{"Off", std::nullopt, std::nullopt};
    config.clockSync = DeviceClockSyncConfig{540, true, "pc", 1'750'000'000};
    config.partialFailures = {"sleeptime"};
    return config;
}

} // namespace

class TestSettingsSync : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<CamSim> cam;
    // Arrival times of /config requests relative to t0, filled by the handler connected in init.
    QList<qint64> requestTimes;
    qint64 t0 = 0;

private slots:
    // A fresh simulator per test keeps scripts and config edits from leaking between tests. Only
    // /config requests are timed, so requests to other paths leave the expected lists unchanged.
    void init() {
        cam = test::startCamSim();
        requestTimes.clear();
        t0 = clock.elapsed().count();
        connect(cam.get(), &CamSim::requestReceived, this, [this](const QByteArray& path) {
            if (path == "/config")
                requestTimes.append(clock.elapsed().count() - t0);
        });
    }
    void cleanup() { cam.reset(); }

    void readsBackAfterSilentAttempts_data() {
        QTest::addColumn<DiscoveryMethod>("method");
        QTest::addColumn<qint64>("timeout");
        QTest::newRow("USB-C link") << DiscoveryMethod::usbDirect << qint64(3000);
        QTest::newRow("DNS-SD") << DiscoveryMethod::mdns << qint64(5000);
        QTest::newRow("sweep") << DiscoveryMethod::pingSweep << qint64(5000);
        QTest::newRow("typed") << DiscoveryMethod::manual << qint64(5000);
    }
    // Each silent attempt costs the full timeout, then the service waits 1000 before attempt 2 and
    // 3000 before attempt 3. With DNS-SD's 5000, the requests land at 0, 6000 and 14000.
    void readsBackAfterSilentAttempts() {
        QFETCH(DiscoveryMethod, method);
        QFETCH(qint64, timeout);
        cam->script("/config", {SimAnswer::silence(), SimAnswer::silence()});
        cam->config()["image"]["capture_interval"] = "30m";
        LogCapture log;
        SettingsSyncService service(clock, test::endpointOf(*cam, method));
        const DeviceConfig config = test::run(clock, service.load());
        QCOMPARE(config.image->captureInterval, std::optional<QString>("30m"));
        // Over the USB-C link: 3 s, 1 s, 3 s, 3 s, then the answer at about 10 s.
        QCOMPARE(requestTimes, (QList<qint64>{0, timeout + 1000, 2 * timeout + 4000}));
        QCOMPARE(log.linesStartingWith("[SettingsSync]"),
                 (QStringList{"[SettingsSync] GET /config attempt 1 failed: no answer in time",
                              "[SettingsSync] GET /config attempt 2 failed: no answer in time"}));
    }

    // Failing answers return at once, so only the 1000 and 3000 pauses separate the requests (0,
    // 1000, 4000), and the third attempt's error is the one thrown. The 200 with body "[1]" still
    // counts as a failure; its log message is only prefix-checked.
    void thirdFailureIsPassedOn() {
        cam->script("/config", {SimAnswer::withStatus(500), SimAnswer::withStatus(200, "[1]"),
                                SimAnswer::withStatus(404)});
        LogCapture log;
        SettingsSyncService service(clock, test::endpointOf(*cam));
        auto task = service.load();
        try {
            test::run(clock, task);
            QFAIL("a read with three failed attempts succeeded");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpErrorKind::badResponse);
            QCOMPARE(error.status(), 404);
        }
        QCOMPARE(requestTimes, (QList<qint64>{0, 1000, 4000}));
        const QStringList lines = log.linesStartingWith("[SettingsSync]");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "[SettingsSync] GET /config attempt 1 failed: HTTP 500");
        QVERIFY(lines[1].startsWith("[SettingsSync] GET /config attempt 2 failed: "));
        QCOMPARE(lines[2], "[SettingsSync] GET /config attempt 3 failed: HTTP 404");
    }

    // Destroying the service right after load() must not stop the task. Once the single scripted
    // 500 is used up, the retry reads a config whose resolution is "FullHD".
    void serviceMayGoDuringARead() {
        cam->script("/config", {SimAnswer::withStatus(500)});
        auto service = std::make_unique<SettingsSyncService>(clock, test::endpointOf(*cam));
        auto task = service->load();
        service.reset();
        QCOMPARE(test::run(clock, task).image->imageResolution, std::optional<QString>("FullHD"));
    }

    void cacheRoundTrip_data() {
        QTest::addColumn<QByteArray>("configJson");
        QTest::newRow("every section") << json::dump(fullConfig().toJson());
        QTest::newRow("image only")
            << QByteArray(R"({"image":{"image_resolution":"720p","capture_interval":null}})");
        QTest::newRow("nothing") << QByteArray("{}");
    }
    // Comparing json::dump output exposes any field that went missing or appeared. The text stored
    // under "settings_cache.last_sync_" plus the MAC must be exactly that dump.
    void cacheRoundTrip() {
        QFETCH(QByteArray, configJson);
        const DeviceConfig config = DeviceConfig::fromJson(json::parse(configJson));
        MemoryPrefsStore store;
        SettingsCache cache(store);
        cache.save(mac, config);
        const auto loaded = cache.load(mac);
        QVERIFY(loaded);
        QCOMPARE(json::dump(loaded->toJson()), json::dump(config.toJson()));
        QCOMPARE(store.getString("settings_cache.last_sync_" + mac)->toUtf8(),
                 json::dump(config.toJson()));
    }

    // A different case or a leading space in the MAC misses the entry. A second save replaces the
    // whole entry, so the first save's network section is gone rather than merged.
    void cacheKeyIsTheMacAsGiven() {
        MemoryPrefsStore store;
        SettingsCache cache(store);
        cache.save("AA:BB:CC:00:00:01", fullConfig());
        QVERIFY(store.contains("settings_cache.last_sync_AA:BB:CC:00:00:01"));
        QVERIFY(cache.load("AA:BB:CC:00:00:01"));
        QVERIFY(!cache.load("aa:bb:cc:00:00:01"));
        QVERIFY(!cache.load(" AA:BB:CC:00:00:01"));

        DeviceConfig other;
        other.image = DeviceImageConfig{"720p", "1h"};
        cache.save("AA:BB:CC:00:00:01", other);
        QVERIFY(!cache.load("AA:BB:CC:00:00:01")->network);
    }

    void unreadableEntryLoadsAsNone_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("not JSON") << QVariant(QStringLiteral("{image"));
        QTest::newRow("not an object") << QVariant(QStringLiteral("[1,2]"));
        QTest::newRow("wrong key type")
            << QVariant(QStringLiteral(R"({"image":{"image_resolution":1}})"));
        QTest::newRow("not a text") << QVariant::fromValue(qint64(7));
    }
    // Each bad stored value, including one that is not text, loads as none with exactly one log
    // line, and the entry stays in the store rather than being removed.
    void unreadableEntryLoadsAsNone() {
        QFETCH(QVariant, stored);
        MemoryPrefsStore store;
        store.seed("settings_cache.last_sync_" + mac, stored);
        LogCapture log;
        QVERIFY(!SettingsCache(store).load(mac));
        QCOMPARE(log.linesStartingWith("[SettingsCache] load failed: ").size(), 1);
        QVERIFY(store.contains("settings_cache.last_sync_" + mac));
    }

    void failedSaveKeepsThePreviousEntry() {
        MemoryPrefsStore store;
        SettingsCache cache(store);
        cache.save(mac, fullConfig());
        // With failWritesFrom(2) set, saving an empty config is expected to log one failure. The
        // earlier full config, network included, must still load.
        store.failWritesFrom(2);
        LogCapture log;
        cache.save(mac, DeviceConfig{});
        QCOMPARE(log.linesStartingWith("[SettingsCache] save failed: ").size(), 1);
        QVERIFY(cache.load(mac)->network);
    }
};

ORV_TEST_MAIN(TestSettingsSync)
#include "tst_settings_sync.moc"
