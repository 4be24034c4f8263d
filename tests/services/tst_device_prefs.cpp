/*
 * Checks DevicePrefs, which keeps device names as one JSON object under a single PrefsStore key,
 * each record keyed by the upper-cased MAC. Each test starts with a fresh in-memory store and a
 * fake clock at 1000 seconds, so new records carry lastSeenUnix 1000 and the store's write count
 * starts at zero. The tests cover case folding, what setName and touch change in an existing
 * record, pruning to 100 records, and how unreadable stored text, single unreadable records and
 * failing writes are handled. Two tests open a JsonFilePrefsStore and a second DevicePrefs over
 * the same file to show what survives a restart.
 */
#include "core/json.h"
#include "core/log.h"
#include "core/prefs_store.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace orv;

namespace {
// The one store key under which the whole set of aliases is kept as JSON text.
const QString mapKey = QStringLiteral("device_alias.map");
}

class TestDevicePrefs : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<MemoryPrefsStore> store;
    std::unique_ptr<DevicePrefs> prefs;

    // Reads the raw stored set back; it dereferences the optional string, so it assumes the key
    // has been written.
    Json stored() const { return json::parse(store->getString(mapKey)->toUtf8()); }

private slots:
    // Runs before every test slot, so no store content, write count or clock value carries over
    // between tests.
    void init() {
        clock.setUnixSeconds(1000);
        store = std::make_unique<MemoryPrefsStore>();
        prefs = std::make_unique<DevicePrefs>(*store, clock);
    }

    // touch only updates records that exist: an unknown MAC creates nothing and causes no write.
    void touchOnUnknownMacWritesNothing() {
        prefs->touch(QStringLiteral("AA:BB"), QStringLiteral("dev"));
        QCOMPARE(store->writes(), 0);
        QVERIFY(!store->contains(mapKey));
        QVERIFY(prefs->getAll().isEmpty());
    }

    void setNameStoresUnderTheUpperCaseMac() {
        prefs->setName(QStringLiteral("aa:bb:cc"), QStringLiteral("Garden"));
        QCOMPARE(prefs->getName(QStringLiteral("AA:BB:CC")), QStringLiteral("Garden"));
        QCOMPARE(prefs->getName(QStringLiteral("aa:bb:cc")), QStringLiteral("Garden"));
        // Only letter case is folded; a dash-separated spelling is a different key and finds
        // nothing.
        QCOMPARE(prefs->getName(QStringLiteral("aa-bb-cc")), std::nullopt);
        const Json record = stored()["AA:BB:CC"];
        // Field order is mac, name, deviceId, lastSeenUnix; a name given without a device id
        // stores null, and the time is the 1000 set in init.
        QCOMPARE(record.dump(),
                 std::string(
                     R"({"mac":"AA:BB:CC","name":"Garden","deviceId":null,"lastSeenUnix":1000})"));
    }

    void renamingKeepsLastSeenAndDeviceId() {
        prefs->setName(QStringLiteral("AA"), QStringLiteral("One"), QStringLiteral("dev-1"));
        clock.setUnixSeconds(2000);
        prefs->setName(QStringLiteral("aa"), QStringLiteral("Two"));
        const DeviceAlias alias = prefs->getAll().constFirst().second;
        // The second setName changes the name only: the MAC stays as first stored, the device id
        // from the first call stays, and lastSeenUnix stays 1000 though the clock now reads 2000.
        QCOMPARE(alias, (DeviceAlias{"AA", "Two", QStringLiteral("dev-1"), 1000}));
    }

    void touch_data() {
        QTest::addColumn<std::optional<QString>>("deviceId");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("no device id keeps the stored one")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("old"));
        QTest::newRow("a device id replaces it") << std::optional<QString>(QStringLiteral("new"))
                                                 << std::optional<QString>(QStringLiteral("new"));
    }
    void touch() {
        QFETCH(std::optional<QString>, deviceId);
        QFETCH(std::optional<QString>, expected);
        prefs->setName(QStringLiteral("AA"), QStringLiteral("Cam"), QStringLiteral("old"));
        clock.setUnixSeconds(5000);
        // touch folds the lower-case MAC too, sets lastSeenUnix to the clock's 5000, and replaces
        // the device id only when one is passed.
        prefs->touch(QStringLiteral("aa"), deviceId);
        const DeviceAlias alias = prefs->getAll().constFirst().second;
        QCOMPARE(alias.lastSeenUnix, 5000);
        QCOMPARE(alias.deviceId, expected);
        QCOMPARE(alias.name, QStringLiteral("Cam"));
    }

    void pruning_data() {
        QTest::addColumn<int>("records");
        QTest::newRow("100 kept") << 100;
        QTest::newRow("101 drops the oldest") << 101;
    }
    void pruning() {
        QFETCH(int, records);
        Json doc = Json::object();
        // Stored out of age order; "M0" is the oldest.
        for (int i = records - 2; i >= 0; --i) {
            const std::string mac = "M" + std::to_string(i);
            doc[mac] =
                DeviceAlias{QString::fromStdString(mac), "n", std::nullopt, 100 + i}.toJson();
        }
        store->seed(mapKey, QString::fromUtf8(json::dump(doc)));
        clock.setUnixSeconds(10'000);
        // The new alias gets lastSeenUnix 10000, newer than every seeded one, and its key is
        // upper-cased to NEW.
        prefs->setName(QStringLiteral("new"), QStringLiteral("Newest"));
        const DeviceAliasMap all = prefs->getAll();
        QCOMPARE(all.size(), qMin(records, 100));
        const bool oldestKept = std::any_of(
            all.begin(), all.end(), [](const auto& e) { return e.first == QLatin1String("M0"); });
        QCOMPARE(oldestKept, records <= 100);
        if (records > 100)
            QCOMPARE(all.constFirst().first, QStringLiteral("NEW")); // newest first after a cut
    }

    void fractionOfLastSeenIsTruncated() {
        store->seed(mapKey,
                    QStringLiteral(
                        R"({"AA":{"mac":"AA","name":"x","deviceId":null,"lastSeenUnix":12.9}})"));
        // A fractional time is truncated, not rounded: 12.9 reads as 12.
        QCOMPARE(prefs->getAll().constFirst().second.lastSeenUnix, 12);
    }

    void unreadableSetIsNotOverwritten_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not an object") << "[1,2]";
    }
    void unreadableSetIsNotOverwritten() {
        QFETCH(QString, text);
        store->seed(mapKey, text);
        LogCapture log;
        // Text that does not parse, or parses to something other than an object, makes getAll log
        // and return nothing.
        QVERIFY(prefs->getAll().isEmpty());
        QVERIFY(log.contains(QStringLiteral("[DevicePrefs] getAll failed: ")));
        prefs->touch(QStringLiteral("AA"));
        prefs->setName(QStringLiteral("cc"), QStringLiteral("New"));
        prefs->touch(QStringLiteral("CC"));
        // While the stored set is unreadable no call writes, so the original text stays for a
        // later reader; the new name is held only in memory.
        QCOMPARE(store->writes(), 0);
        QCOMPARE(store->getString(mapKey), text);
        QVERIFY(log.contains(QStringLiteral("[DevicePrefs] stored names unreadable")));
        // The new name lives on for this run.
        QCOMPARE(prefs->getName(QStringLiteral("CC")), QStringLiteral("New"));
    }

    // One record that does not read costs that record only: the others are read, and the next
    // name given is written with them and is there after a restart.
    void oneBadRecordCostsOnlyThatRecord_data() {
        QTest::addColumn<QByteArray>("bad");
        // Each row makes record BB unreadable in its own way; a text lastSeenUnix is refused
        // although a fractional number is read.
        QTest::newRow("without name") << QByteArray(R"({"mac":"BB","lastSeenUnix":2})");
        QTest::newRow("device id a number")
            << QByteArray(R"({"mac":"BB","name":"x","deviceId":5,"lastSeenUnix":2})");
        QTest::newRow("last seen a text")
            << QByteArray(R"({"mac":"BB","name":"x","deviceId":null,"lastSeenUnix":"2"})");
        QTest::newRow("not an object") << QByteArray(R"("Porch")");
    }
    void oneBadRecordCostsOnlyThatRecord() {
        QFETCH(QByteArray, bad);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        const QByteArray set =
            R"({"AA":{"mac":"AA","name":"Garden","deviceId":"dev-a","lastSeenUnix":1},"BB":)" +
            bad + R"(,"DD":{"mac":"DD","name":"Door","deviceId":null,"lastSeenUnix":3}})";
        {
            // Written through a store that closes at the end of this block, so the store opened
            // next reads the set from the file.
            JsonFilePrefsStore seeded(path);
            seeded.setString(mapKey, QString::fromUtf8(set));
        }
        LogCapture log;
        {
            JsonFilePrefsStore file(path);
            DevicePrefs names(file, clock);
            const DeviceAliasMap all = names.getAll();
            // Only AA and DD come back, in that order, and a single log line names the skipped BB.
            QCOMPARE(all.size(), 2);
            QCOMPARE(all[0].second, (DeviceAlias{"AA", "Garden", QStringLiteral("dev-a"), 1}));
            QCOMPARE(all[1].second, (DeviceAlias{"DD", "Door", std::nullopt, 3}));
            const QStringList skipped =
                log.linesStartingWith(QStringLiteral("[DevicePrefs] unreadable record skipped: "));
            QCOMPARE(skipped.size(), 1);
            QVERIFY2(skipped.first().contains(QStringLiteral("BB")), qPrintable(skipped.first()));
            QVERIFY(!log.contains(QStringLiteral("[DevicePrefs] getAll failed")));
            // Written together with AA and DD, since the set as a whole was readable.
            names.setName(QStringLiteral("cc"), QStringLiteral("Gate"));
        }
        // A new store and DevicePrefs over the same file: the names read are AA, DD and the new
        // CC, three in all, so BB was not written back.
        JsonFilePrefsStore restarted(path);
        DevicePrefs names(restarted, clock);
        QCOMPARE(names.getName(QStringLiteral("CC")), QStringLiteral("Gate"));
        QCOMPARE(names.getName(QStringLiteral("AA")), QStringLiteral("Garden"));
        QCOMPARE(names.getName(QStringLiteral("DD")), QStringLiteral("Door"));
        QCOMPARE(names.getAll().size(), 3);
    }

    void failedWriteKeepsNamesInMemory() {
        prefs->setName(QStringLiteral("AA"), QStringLiteral("First"));
        // Makes the very next write fail, and every one after it until failNoWrites.
        store->failWritesFrom(store->writes() + 1);
        LogCapture log;
        prefs->setName(QStringLiteral("BB"), QStringLiteral("Second"));
        // Exactly one log line for the failed save, naming the in-memory fallback.
        QCOMPARE(log.linesStartingWith(
                        QStringLiteral("[DevicePrefs] save failed (in-memory fallback): "))
                     .size(),
                 1);
        QCOMPARE(prefs->getName(QStringLiteral("BB")), QStringLiteral("Second"));
        QCOMPARE(prefs->getName(QStringLiteral("AA")), QStringLiteral("First"));
        // Once the store takes writes again, the kept names reach it.
        store->failNoWrites();
        // The next successful write stores the whole set held in memory, BB included, though BB
        // never reached the store before.
        prefs->touch(QStringLiteral("AA"));
        QVERIFY(stored().contains("BB"));
    }

    void aliasValue() {
        const DeviceAlias a{"AA", "Cam", std::nullopt, 7};
        QCOMPARE(
            a.toString(),
            QStringLiteral("DeviceAlias(mac: AA, name: Cam, deviceId: null, lastSeenUnix: 7)"));
        QCOMPARE(DeviceAlias::fromJson(a.toJson()), a);
        // Equal values must hash equally.
        QCOMPARE(qHash(a), qHash(DeviceAlias{"AA", "Cam", std::nullopt, 7}));
        // A null device id and an empty one are different values.
        QVERIFY(!(a == DeviceAlias{"AA", "Cam", QStringLiteral(""), 7}));
    }
};

ORV_TEST_MAIN(TestDevicePrefs)
#include "tst_device_prefs.moc"
