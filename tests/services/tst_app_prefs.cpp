/*
 * Tests `AppPrefsNotifier` against an in-memory `MemoryPrefsStore` that can be seeded, counts
 * writes and fails on a chosen one. Loading is checked per key: a bad value costs only its own key
 * and a log line, and an absent schema version is written as 1. Saving is checked write by write:
 * the keys go out in a fixed order, a failure keeps the new state in memory, and a later notifier
 * built on the same store sees only the writes that landed. The remaining tests cover the setter
 * helpers, `copyWith` and exact enum-name matching.
 */
#include "core/log.h"
#include "core/prefs_store.h"
#include "services/prefs/app_prefs_notifier.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace orv;

using Seed = QHash<QString, QVariant>;

class TestAppPrefs : public QObject {
    Q_OBJECT

    static AppSettings full() {
        AppSettings s;
        s.preferredConnect = PreferredConnect::wifi;
        s.defaultQuality = DefaultQuality::fhd;
        s.autostartLive = true;
        s.darkMode = ThemeModePref::dark;
        s.subnetOverride = QStringLiteral("10.0.5");
        s.lastSelectedMac = QStringLiteral("AA:BB");
        s.snapshotSaveDir = QStringLiteral("/pics");
        return s;
    }

private slots:
    void load_data() {
        QTest::addColumn<Seed>("seed");
        QTest::addColumn<QString>("preferredConnect");
        QTest::addColumn<QString>("defaultQuality");
        QTest::addColumn<bool>("autostartLive");
        QTest::addColumn<QString>("darkMode");
        QTest::addColumn<QString>("subnet"); // empty: absent
        QTest::addColumn<int>("badKeyLines");
        QTest::addColumn<QString>("badKey");

        const Seed stored{{"preferred_connect", "usb"},
                          {"default_quality", "fhd"},
                          {"autostart_live", true},
                          {"dark_mode", "light"},
                          {"subnet_override", "10.1.1"}};
        // The defaults: ask, hd, no autostart, system theme and no subnet override.
        QTest::newRow("empty store") << Seed{} << "ask"
                                     << "hd" << false << "system"
                                     << "" << 0 << "";
        QTest::newRow("all stored") << stored << "usb"
                                    << "fhd" << true << "light"
                                    << "10.1.1" << 0 << "";
        // Names match case-sensitively, so "Dark" falls back to the default theme.
        QTest::newRow("Dark is not dark") << Seed{{"dark_mode", "Dark"}} << "ask"
                                          << "hd" << false << "system"
                                          << "" << 0 << "";
        QTest::newRow("fhd") << Seed{{"default_quality", "fhd"}} << "ask"
                             << "fhd" << false << "system"
                             << "" << 0 << "";
        QTest::newRow("unknown name") << Seed{{"preferred_connect", "bluetooth"}} << "ask"
                                      << "hd" << false << "system"
                                      << "" << 0 << "";
        Seed textUnderBool = stored;
        textUnderBool.insert("autostart_live", "yes");
        // A text under a boolean key resets only that key and logs one load failure; the other
        // stored keys still load.
        QTest::newRow("text under autostart_live costs only that key")
            << textUnderBool << "usb"
            << "fhd" << false << "light"
            << "10.1.1" << 1 << "autostart_live";
        Seed numberUnderTheme = stored;
        numberUnderTheme.insert("dark_mode", QVariant::fromValue<qint64>(2));
        QTest::newRow("number under dark_mode costs only that key") << numberUnderTheme << "usb"
                                                                    << "fhd" << true << "system"
                                                                    << "10.1.1" << 1 << "dark_mode";
        Seed boolUnderText = stored;
        boolUnderText.insert("subnet_override", true);
        QTest::newRow("boolean under subnet_override") << boolUnderText << "usb"
                                                       << "fhd" << true << "light"
                                                       << "" << 1 << "subnet_override";
    }
    void load() {
        QFETCH(Seed, seed);
        QFETCH(QString, preferredConnect);
        QFETCH(QString, defaultQuality);
        QFETCH(bool, autostartLive);
        QFETCH(QString, darkMode);
        QFETCH(QString, subnet);
        QFETCH(int, badKeyLines);
        MemoryPrefsStore store;
        for (auto it = seed.begin(); it != seed.end(); ++it)
            store.seed(it.key(), it.value());
        LogCapture log;
        AppPrefsNotifier notifier(store);
        // `lastSelectedMac` is never seeded here, so it always stays empty.
        const AppSettings& s = notifier.state();
        QCOMPARE(preferredConnectName(s.preferredConnect), preferredConnect);
        QCOMPARE(defaultQualityName(s.defaultQuality), defaultQuality);
        QCOMPARE(s.autostartLive, autostartLive);
        QCOMPARE(themeModePrefName(s.darkMode), darkMode);
        QCOMPARE(s.subnetOverride.value_or(QString()), subnet);
        QCOMPARE(s.lastSelectedMac, std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("prefs_schema_version")), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AppPrefs] load failed")).size(),
                 badKeyLines);

        // The next update must not write defaults over the keys that loaded.
        QFETCH(QString, badKey);
        if (badKey.isEmpty())
            return;
        // An unchanged copy saved back must leave every key that loaded with its stored value; the
        // bad key is skipped because its stored type is the wrong one.
        notifier.update(s.copyWith({}));
        for (auto it = seed.begin(); it != seed.end(); ++it) {
            if (it.key() == badKey)
                continue;
            // Each seeded value is either a boolean or a text, so reading with the matching getter
            // and comparing restores the original `QVariant`.
            QCOMPARE(it.value().typeId() == QMetaType::Bool ? QVariant(*store.getBool(it.key()))
                                                            : QVariant(*store.getString(it.key())),
                     it.value());
        }
    }

    void existingSchemaIsKept() {
        MemoryPrefsStore store;
        // A stored version of 7 is neither replaced nor rewritten: the load makes no writes at
        // all.
        store.seed(QStringLiteral("prefs_schema_version"), QVariant::fromValue<qint64>(7));
        AppPrefsNotifier notifier(store);
        QCOMPARE(store.getInt(QStringLiteral("prefs_schema_version")), 7);
        QCOMPARE(store.writes(), 0);
    }

    void schemaWriteFailureStillLoads() {
        MemoryPrefsStore store;
        store.seed(QStringLiteral("default_quality"), QStringLiteral("fhd"));
        // The first write is the schema version, so that one fails, yet the stored quality still
        // loads.
        store.failWrite(1);
        LogCapture log;
        AppPrefsNotifier notifier(store);
        QCOMPARE(notifier.state().defaultQuality, DefaultQuality::fhd);
        QVERIFY(log.contains(QStringLiteral("[AppPrefs] schema version write failed: ")));
    }

    void saveFailingAtWrite_data() {
        QTest::addColumn<int>("k");
        for (int k = 1; k <= 7; ++k)
            QTest::addRow("write %d", k) << k;
    }
    void saveFailingAtWrite() {
        QFETCH(int, k);
        MemoryPrefsStore store;
        AppPrefsNotifier notifier(store);
        // `failWrite` takes an absolute write number, so adding the writes already made by the
        // load makes the k-th write of this update the one that fails.
        store.failWrite(store.writes() + k);
        LogCapture log;
        QSignalSpy changed(&notifier, &StateHolderBase::changed);
        notifier.update(full());
        // `changed` fires once even though the save failed.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("[AppPrefs] save failed (in-memory fallback): "))
                .size(),
            1);
        // Kept in memory for the run.
        QCOMPARE(notifier.state().darkMode, ThemeModePref::dark);
        QCOMPARE(notifier.state().snapshotSaveDir, QStringLiteral("/pics"));
        // Writes before the failing one landed; it and those after it did not.
        const QStringList order{"preferred_connect", "default_quality", "autostart_live",
                                "dark_mode",         "subnet_override", "last_selected_mac",
                                "snapshot_save_dir"};
        // For k = 3, `preferred_connect` and `default_quality` are stored and the other five keys
        // are not.
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(store.contains(order[i]), i < k - 1);
        // A restart brings back what was stored.
        store.failNoWrites();
        AppPrefsNotifier restarted(store);
        // `snapshot_save_dir` is the seventh write and every row fails at or before it, so the
        // restarted notifier never finds it.
        QCOMPARE(restarted.state().snapshotSaveDir.has_value(), k > 7);
    }

    void emptyOrAbsentTextRemovesItsKey_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty") << true;
        QTest::newRow("absent") << false;
    }
    void emptyOrAbsentTextRemovesItsKey() {
        QFETCH(bool, empty);
        MemoryPrefsStore store;
        AppPrefsNotifier notifier(store);
        notifier.update(full());
        QVERIFY(store.contains(QStringLiteral("subnet_override")));
        AppSettings next = notifier.state();
        // An empty text and an absent value both remove the key, and a reload yields no value for
        // it.
        if (empty)
            next = next.copyWith({.subnetOverride = QString()});
        else
            next.subnetOverride.reset();
        notifier.update(next);
        QVERIFY(!store.contains(QStringLiteral("subnet_override")));
        QCOMPARE(AppPrefsNotifier(store).state().subnetOverride, std::nullopt);
        // Removing one key leaves the others untouched.
        QCOMPARE(store.getString(QStringLiteral("dark_mode")), QStringLiteral("dark"));
    }

    void helpersForTheCallers() {
        MemoryPrefsStore store;
        AppPrefsNotifier notifier(store);
        notifier.setLastSelectedMac(QStringLiteral("11:22"));
        notifier.setSnapshotSaveDir(QStringLiteral("/shots"));
        QCOMPARE(store.getString(QStringLiteral("last_selected_mac")), QStringLiteral("11:22"));
        QCOMPARE(store.getString(QStringLiteral("snapshot_save_dir")), QStringLiteral("/shots"));
        QCOMPARE(notifier.state().lastSelectedMac, QStringLiteral("11:22"));
    }

    void copyWithKeepsWhatIsNotGiven() {
        const AppSettings s = full();
        const AppSettings same = s.copyWith({});
        QCOMPARE(same.lastSelectedMac, s.lastSelectedMac);
        QCOMPARE(same.darkMode, s.darkMode);
        const AppSettings changed =
            s.copyWith({.autostartLive = false, .lastSelectedMac = std::nullopt});
        QCOMPARE(changed.autostartLive, false);
        QCOMPARE(changed.lastSelectedMac, QStringLiteral("AA:BB"));
    }

    void enumNamesMatchExactly() {
        using P = PreferredConnect;
        // `_enumFrom` returns the candidate whose name equals the text exactly; a mismatch or no
        // text returns the fallback `ask`.
        const auto from = [](std::optional<QString> name) {
            return AppPrefs::_enumFrom({P::usb, P::wifi, P::ask}, &preferredConnectName, name,
                                       P::ask);
        };
        QCOMPARE(from(QStringLiteral("wifi")), P::wifi);
        QCOMPARE(from(QStringLiteral("WIFI")), P::ask);
        QCOMPARE(from(std::nullopt), P::ask);
    }
};

ORV_TEST_MAIN(TestAppPrefs)
#include "tst_app_prefs.moc"
