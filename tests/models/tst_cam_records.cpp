/*
 * Tests the camera record types against exact JSON and text. CamStatus::fromJson must accept the
 * nine required keys plus optional ones, reject missing or wrongly typed values with FormatError,
 * ignore unknown keys and truncate numbers toward zero; toJson writes every key in a fixed order,
 * with absent values as null. CamEndpoint is checked for equality, hashing, its text and JSON
 * forms, copyWith, and the URLs it builds, including refusal of malformed hosts. The config bodies
 * are checked for their JSON and for masking the passphrase in text, and DeviceConfig for dropping
 * malformed sections, keeping partial failures as text, and round-tripping.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/url.h"
#include "models/cam_endpoint.h"
#include "models/cam_status.h"
#include "models/config_bodies.h"
#include "models/device_config.h"
#include "test_main.h"

using namespace orv;

namespace {

// The nine keys a status must carry, each of the right type.
Json requiredStatus() {
    // The base that every reader case edits: each required key is present with the expected type
    // and no optional key is, so a row's single change decides the outcome.
    return Json::parse(R"({"device_id":"ORVQX-1","fw_version":"1.4.2","cam_ip":"192.168.1.20",)"
                       R"("rtsp_port":554,"wifi_ssid":"halow","wifi_state":"connected",)"
                       R"("solar_charging":true,"night_mode":false,"uptime_sec":12})");
}

QByteArray bytes(const Json& value) {
    return json::dump(value);
}

} // namespace

class TestCamRecords : public QObject {
    Q_OBJECT
private slots:
    void statusWithRequiredKeysOnly() {
        const CamStatus s = CamStatus::fromJson(requiredStatus());
        // With only the required keys, the state text, sleep flag and app type fall back to "No",
        // false and 3, and the optional fields stay empty.
        QCOMPARE(s.deviceId, QStringLiteral("ORVQX-1"));
        QCOMPARE(s.solarChargingState, QStringLiteral("No"));
        QCOMPARE(s.sleepMode, false);
        QCOMPARE(s.appType, 3);
        QVERIFY(!s.macAddress && !s.rtcSet && !s.rtcSource && !s.rtcLastSyncUnix && !s.countryCode);
    }

    void statusReader_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value"); // JSON text; empty removes the key
        QTest::addColumn<bool>("ok");
        // Each row edits one key of the base status. Required keys that are missing or of the
        // wrong type throw, and so do optional keys of the wrong type, such as a number for
        // mac_address or text for sleep_mode. Null is accepted for optional keys but not for the
        // required night_mode, and unknown keys are ignored. 1e300 is refused, while -2.7 is
        // accepted.
        QTest::newRow("cam_ip missing") << QByteArray("cam_ip") << QByteArray() << false;
        QTest::newRow("port as text") << QByteArray("rtsp_port") << QByteArray("\"554\"") << false;
        QTest::newRow("night_mode null") << QByteArray("night_mode") << QByteArray("null") << false;
        QTest::newRow("unknown key") << QByteArray("extra") << QByteArray("[1,2]") << true;
        QTest::newRow("mac as number") << QByteArray("mac_address") << QByteArray("5") << false;
        QTest::newRow("mac null") << QByteArray("mac_address") << QByteArray("null") << true;
        QTest::newRow("sleep_mode text")
            << QByteArray("sleep_mode") << QByteArray("\"no\"") << false;
        QTest::newRow("rtc_set null") << QByteArray("rtc_set") << QByteArray("null") << true;
        QTest::newRow("uptime huge") << QByteArray("uptime_sec") << QByteArray("1e300") << false;
        QTest::newRow("uptime negative fraction")
            << QByteArray("uptime_sec") << QByteArray("-2.7") << true;
        QTest::newRow("app_type null") << QByteArray("app_type") << QByteArray("null") << true;
    }
    void statusReader() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        Json o = requiredStatus();
        // An empty value removes the key; anything else is parsed as JSON text and replaces or
        // adds it.
        if (value.isEmpty())
            o.erase(key.toStdString());
        else
            o[key.toStdString()] = json::parse(value);
        // A row that must succeed just calls fromJson, and any exception it throws fails the test.
        if (ok)
            CamStatus::fromJson(o);
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, CamStatus::fromJson(o));
    }

    void numbersTruncateTowardZero() {
        Json o = requiredStatus();
        // Truncation, not rounding or flooring: 554.9 gives 554, 6.0 gives 6, and -2.7 gives -2
        // where flooring would give -3.
        o["rtsp_port"] = 554.9;
        o["app_type"] = 6.0;
        o["uptime_sec"] = -2.7;
        const CamStatus s = CamStatus::fromJson(o);
        QCOMPARE(s.rtspPort, 554);
        QCOMPARE(s.appType, 6);
        QCOMPARE(s.uptimeSec, -2);
    }

    void statusWritesEveryKeyInOrder() {
        Json o = requiredStatus();
        // 554.0 in the input comes back as the integer 554. Every optional key is written, absent
        // ones as null, and solar_charging_state, sleep_mode and app_type carry their defaults.
        o["rtsp_port"] = 554.0;
        const QByteArray out = bytes(CamStatus::fromJson(o).toJson());
        QCOMPARE(out,
                 QByteArray(R"({"device_id":"ORVQX-1","mac_address":null,"fw_version":"1.4.2",)"
                            R"("cam_ip":"192.168.1.20","rtsp_port":554,"wifi_ssid":"halow",)"
                            R"("wifi_state":"connected","solar_charging":true,)"
                            R"("solar_charging_state":"No","night_mode":false,"sleep_mode":false,)"
                            R"("uptime_sec":12,"rtc_set":null,"rtc_source":null,)"
                            R"("rtc_last_sync_unix":null,"country_code":null,"app_type":3})"));
    }

    void chargingCopyKeepsTheRest() {
        const CamStatus s = CamStatus::fromJson(requiredStatus());
        // withCharging returns a copy with only the two charging fields changed; setting them back
        // to the base values true and "No" yields a value equal to the original.
        const CamStatus c = s.withCharging(false, QStringLiteral("Full"));
        QCOMPARE(c.solarCharging, false);
        QCOMPARE(c.solarChargingState, QStringLiteral("Full"));
        QCOMPARE(c.withCharging(true, QStringLiteral("No")), s);
    }

    void equality() {
        const CamEndpoint a{"192.168.7.1", 554, std::nullopt, std::nullopt,
                            DiscoveryMethod::usbDirect};
        CamEndpoint b = a;
        // Equal values must hash equal; changing the discovery method or the uptime breaks
        // equality.
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.method = DiscoveryMethod::manual;
        QVERIFY(!(a == b));
        CamStatus s1 = CamStatus::fromJson(requiredStatus());
        CamStatus s2 = s1;
        QCOMPARE(qHash(s1), qHash(s2));
        s2.uptimeSec += 1;
        QVERIFY(!(s1 == s2));
        // Absent and empty are different values.
        CamEndpoint c = a;
        // An engaged but empty mac differs from no mac at all, both in == and in qHash.
        c.mac = QString();
        QVERIFY(!(a == c));
        QVERIFY(qHash(a) != qHash(c));
    }

    void endpointTextAndJson() {
        const CamEndpoint e{"10.0.0.5", 8554, QStringLiteral("aa:bb"), std::nullopt,
                            DiscoveryMethod::manual};
        // The text form lists every field, absent ones as null and the method with its enum type
        // name; the JSON form uses camelCase keys and the bare method name.
        QCOMPARE(e.toString(),
                 QStringLiteral("CamEndpoint(ip: 10.0.0.5, rtspPort: 8554, mac: aa:bb, "
                                "deviceId: null, method: DiscoveryMethod.manual)"));
        QCOMPARE(bytes(e.toJson()), QByteArray(R"({"ip":"10.0.0.5","rtspPort":8554,"mac":"aa:bb",)"
                                               R"("deviceId":null,"method":"manual"})"));
    }

    void endpointCopyWith() {
        const CamEndpoint e{"10.0.0.5", 554, QStringLiteral("m"), QStringLiteral("d"),
                            DiscoveryMethod::mdns};
        // Empty changes keep every field.
        const CamEndpoint kept = e.copyWith({});
        QCOMPARE(kept, e);
        CamEndpointChanges clearMac;
        // Assigning an empty optional marks mac as changed to absent, which is not the same as
        // leaving it unset: mac is cleared while deviceId keeps "d".
        clearMac.mac = std::optional<QString>();
        const CamEndpoint cleared = e.copyWith(clearMac);
        QVERIFY(!cleared.mac);
        QCOMPARE(cleared.deviceId, QStringLiteral("d"));
        CamEndpointChanges port;
        // A set rtspPort replaces only that field.
        port.rtspPort = 9000;
        QCOMPARE(e.copyWith(port).rtspPort, 9000);
    }

    void urls() {
        const CamEndpoint e{"192.168.7.1", 554, std::nullopt, std::nullopt,
                            DiscoveryMethod::usbDirect};
        // The stream URL names port 80 explicitly, while the plain HTTP URL leaves the default
        // port out; the RTSP port 554 appears in neither. A host name passes through as the URL
        // host.
        QCOMPARE(e.streamLp(QStringLiteral("720p")).toString(),
                 QStringLiteral("http://192.168.7.1:80/stream_lp.mjpeg?res=720p"));
        QCOMPARE(e.http(QStringLiteral("/config/network")).toString(),
                 QStringLiteral("http://192.168.7.1/config/network"));
        const CamEndpoint named{"orv-cam.local", 554, std::nullopt, std::nullopt,
                                DiscoveryMethod::mdns};
        QCOMPARE(named.http(QStringLiteral("/status")).host(), QStringLiteral("orv-cam.local"));
    }

    void cameraPortReachesEveryCameraUrl() {
        const CamEndpoint e{"127.0.0.5", 554, std::nullopt, std::nullopt, DiscoveryMethod::manual};
        // The camera HTTP port is process-wide. It is put back to 80 before the comparisons,
        // because a failing QCOMPARE returns at once and would leave 28080 for later cases.
        setCameraHttpPort(28080);
        const QString status = e.http(QStringLiteral("/status")).toString();
        const QString events = e.http(QStringLiteral("/events")).toString();
        const QString live = e.streamLp(QStringLiteral("fhd")).toString();
        setCameraHttpPort(80);
        // All three URLs carry the port, the stream URL as well as the two plain paths.
        QCOMPARE(status, QStringLiteral("http://127.0.0.5:28080/status"));
        QCOMPARE(events, QStringLiteral("http://127.0.0.5:28080/events"));
        QCOMPARE(live, QStringLiteral("http://127.0.0.5:28080/stream_lp.mjpeg?res=fhd"));
    }

    void hostileHostsAreRefused_data() {
        QTest::addColumn<QString>("host");
        // Each host would alter the URL around it (adding a path, user info, a port or a query),
        // break it with a space or backslash, or is no usable host at all: empty, an IPv4 with too
        // few parts, or a part above 255.
        QTest::newRow("path") << QStringLiteral("10.0.0.1/evil");
        QTest::newRow("userinfo") << QStringLiteral("attacker@10.0.0.1");
        QTest::newRow("port") << QStringLiteral("10.0.0.1:8080");
        QTest::newRow("query") << QStringLiteral("cam?x=1");
        QTest::newRow("space") << QStringLiteral("cam local");
        QTest::newRow("empty") << QString();
        QTest::newRow("short ipv4") << QStringLiteral("10.1");
        QTest::newRow("ipv4 out of range") << QStringLiteral("10.0.0.300");
        QTest::newRow("backslash") << QStringLiteral("cam\\x");
    }
    void hostileHostsAreRefused() {
        QFETCH(QString, host);
        const CamEndpoint e{host, 554, std::nullopt, std::nullopt, DiscoveryMethod::mdns};
        // Both URL builders check the host and throw InvalidAddressError rather than return a URL.
        QVERIFY_THROWS_EXCEPTION(InvalidAddressError, e.http(QStringLiteral("/status")));
        QVERIFY_THROWS_EXCEPTION(InvalidAddressError, e.streamLp(QStringLiteral("fhd")));
    }

    void bodiesWriteEveryKeyInOrder_data() {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");
        // Absent optional fields are written as null rather than left out, and each body keeps a
        // fixed key order.
        QTest::newRow("network without passphrase")
            << bytes(NetworkConfig{"halow", std::nullopt, std::nullopt}.toJson())
            << QByteArray(R"({"wifi_ssid":"halow","wifi_passphrase":null,"country_code":null})");
        QTest::newRow("image") << bytes(ImageConfig{"fhd", "10m"}.toJson())
                               << QByteArray(
                                      R"({"image_resolution":"fhd","capture_interval":"10m"})");
        QTest::newRow("nightmode") << bytes(NightmodeConfig{"On", "10:00", "20:00"}.toJson())
                                   << QByteArray(R"({"onoff":"On","start":"10:00","end":"20:00"})");
        QTest::newRow("sleeptime off")
            << bytes(SleeptimeConfig{"Off", std::nullopt, std::nullopt}.toJson())
            << QByteArray(R"({"onoff":"Off","start":null,"end":null})");
        QTest::newRow("clock sync")
            << bytes(
                   ClockSyncConfig{1750000000, "2025-06-15T15:06:40Z", 540, std::nullopt, "device"}
                       .toJson())
            << QByteArray(R"({"utc_unix":1750000000,"utc_iso8601":"2025-06-15T15:06:40Z",)"
                          R"("tz_offset_min":540,"sntp_server":null,"source":"device"})");
    }
    void bodiesWriteEveryKeyInOrder() {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
    }

    void passphraseNeverInText() {
        const NetworkConfig c{"halow", QStringLiteral("s3cret-pass"), QStringLiteral("JP")};
        // When set, the passphrase shows only as ***; when absent it reads null, like the other
        // empty fields.
        QVERIFY(!c.toString().contains(QStringLiteral("s3cret")));
        QCOMPARE(
            c.toString(),
            QStringLiteral("NetworkConfig(wifiSsid: halow, wifiPassphrase: ***, countryCode: JP)"));
        QCOMPARE(
            NetworkConfig({"x", std::nullopt, std::nullopt}).toString(),
            QStringLiteral("NetworkConfig(wifiSsid: x, wifiPassphrase: null, countryCode: null)"));
    }

    void deviceConfigMixedAnswer() {
        // The network section is text instead of an object, so it is dropped without an error;
        // image lacks capture_interval, which stays absent. _partial_failures keeps entries of any
        // type, turned to text: 3 becomes "3" and null becomes "null".
        const Json in = Json::parse(
            R"({"network":"x","image":{"image_resolution":"fhd"},"_partial_failures":["network",3,null]})");
        const DeviceConfig c = DeviceConfig::fromJson(in);
        QVERIFY(!c.network);
        QVERIFY(c.image && !c.image->captureInterval);
        QCOMPARE(c.partialFailures, (QStringList{"network", "3", "null"}));
        // Absent sections are left out of the output, while absent fields inside a present section
        // are written as null.
        QCOMPARE(bytes(c.toJson()),
                 QByteArray(R"({"image":{"image_resolution":"fhd","capture_interval":null},)"
                            R"("_partial_failures":["network","3","null"]})"));
    }

    void deviceConfigWrongTypeFails_data() {
        QTest::addColumn<QByteArray>("text");
        // A section that is an object with a wrongly typed field throws, unlike a section that is
        // not an object at all.
        QTest::newRow("onoff as number") << QByteArray(R"({"nightmode":{"onoff":1}})");
        QTest::newRow("passphrase_set as text")
            << QByteArray(R"({"network":{"wifi_passphrase_set":"y"}})");
        QTest::newRow("tz as text") << QByteArray(R"({"clock_sync":{"tz_offset_min":"540"}})");
    }
    void deviceConfigWrongTypeFails() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, DeviceConfig::fromJson(json::parse(text)));
    }

    void deviceConfigEmptyAndRoundTrip() {
        const DeviceConfig empty = DeviceConfig::fromJson(Json::object());
        // An empty object gives no sections and writes back as {}.
        QVERIFY(!empty.network && !empty.image && !empty.nightmode && !empty.sleeptime &&
                !empty.clockSync);
        QCOMPARE(bytes(empty.toJson()), QByteArray("{}"));

        const Json full = Json::parse(
            R"({"network":{"wifi_ssid":"h","wifi_passphrase_set":true,"country_code":"JP"},)"
            R"("image":{"image_resolution":"720p","capture_interval":"5m"},)"
            R"("nightmode":{"onoff":"On","start":"10:00","end":"20:00"},)"
            R"("sleeptime":{"onoff":"Off","start":null,"end":null},)"
            R"("clock_sync":{"tz_offset_min":540.7,"rtc_set":true,"rtc_source":"sntp","rtc_last_sync_unix":1700000000}})");
        const Json written = DeviceConfig::fromJson(full).toJson();
        // The fractional 540.7 is truncated to 540 on reading.
        QCOMPARE(written["clock_sync"]["tz_offset_min"].get<qint64>(), 540);
        // Writing is stable: reading what was written and writing it again gives the same bytes.
        QCOMPARE(bytes(DeviceConfig::fromJson(written).toJson()), bytes(written));
    }
};

ORV_TEST_MAIN(TestCamRecords)
#include "tst_cam_records.moc"
