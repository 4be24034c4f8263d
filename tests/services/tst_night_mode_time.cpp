/*
 * Checks conversion between local minutes of the day and the camera's zero-padded "HH:MM" strings.
 * Camera time is local time minus an offset in minutes, wrapped into one day. Table rows cover
 * both directions, including malformed strings that must parse to nullopt. A round trip over
 * several offsets confirms the two directions undo each other, and the default night-mode and
 * sleep-time configs are pinned.
 */
#include "services/clock/night_mode_time.h"
#include "test_main.h"

using namespace orv;

// Registering std::optional<QString> with QMetaType lets it be a QTest data column, so a row can
// have no camera string at all.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestNightModeTime : public QObject {
    Q_OBJECT

private slots:
    // Each row expects (local − offset) wrapped into 0..1439. For example, 300 − 540 = −240
    // becomes 1200, "20:00", and 60 − 1560 = −1500 becomes −1500 + 2880 = 1380, "23:00".
    void localToCamera_data() {
        QTest::addColumn<int>("localMinutes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("camera");
        QTest::newRow("05:00 JST") << 300 << 540 << "20:00";
        QTest::newRow("19:00 JST") << 1140 << 540 << "10:00";
        QTest::newRow("09:00 JST") << 540 << 540 << "00:00";
        QTest::newRow("17:00 JST") << 1020 << 540 << "08:00";
        QTest::newRow("19:00 at -300") << 1140 << -300 << "00:00";
        QTest::newRow("20:30 at -300") << 1230 << -300 << "01:30";
        QTest::newRow("00:00 at -1") << 0 << -1 << "00:01";
        QTest::newRow("00:00 at +1") << 0 << 1 << "23:59";
        QTest::newRow("offset beyond a day") << 60 << 1560 << "23:00";
        QTest::newRow("negative local minutes") << -30 << 0 << "23:30";
    }
    void localToCamera() {
        QFETCH(int, localMinutes);
        QFETCH(int, offset);
        QFETCH(QString, camera);
        QCOMPARE(NightModeTime::localMinToUtcHhmm(localMinutes, offset), camera);
        // Integer / and % truncate toward zero, so −30 splits into {0, −30}. The TimeOfDay
        // overload must still give "23:30", so it has to accept a negative minute.
        QCOMPARE(NightModeTime::localTodToUtcHhmm({localMinutes / 60, localMinutes % 60}, offset),
                 camera);
    }

    // Parsing adds the offset and wraps, with no range check on either part. "10:75" is 675
    // minutes, so 11:15; "-1:+30" is −30, so 23:30; "99:00" at −600 is 5940 − 600 = 5340, less 3 ×
    // 1440, so 17:00.
    void cameraToLocal_data() {
        QTest::addColumn<std::optional<QString>>("camera");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("hour"); // -1: none
        QTest::addColumn<int>("minute");
        using T = std::optional<QString>;
        QTest::newRow("15:30 JST") << T("15:30") << 540 << 0 << 30;
        QTest::newRow("00:00 at -300") << T("00:00") << -300 << 19 << 0;
        QTest::newRow("23:59 at +1") << T("23:59") << 1 << 0 << 0;
        QTest::newRow("7:5") << T("7:5") << 0 << 7 << 5;
        QTest::newRow("24:00") << T("24:00") << 0 << 0 << 0;
        QTest::newRow("10:75") << T("10:75") << 0 << 11 << 15;
        QTest::newRow("signed parts") << T("-1:+30") << 0 << 23 << 30;
        QTest::newRow("99:00 at -600") << T("99:00") << -600 << 17 << 0;
        QTest::newRow("three parts") << T("10:00:00") << 0 << -1 << 0;
        QTest::newRow("no colon") << T("1000") << 0 << -1 << 0;
        QTest::newRow("letters") << T("ab:cd") << 0 << -1 << 0;
        QTest::newRow("empty part") << T(":30") << 0 << -1 << 0;
        QTest::newRow("sign alone") << T("-:30") << 0 << -1 << 0;
        QTest::newRow("spaces") << T(" 1:30") << 0 << -1 << 0;
        QTest::newRow("empty") << T("") << 0 << -1 << 0;
        QTest::newRow("absent") << T() << 0 << -1 << 0;
        // Seventeen nines times 60 still fits in 64 bits, and since 99999999999999999 mod 24 = 15
        // it wraps to 15:00. With eighteen nines the hours fit but the minutes overflow, and
        // twenty-one nines overflow the hours, so both rows expect nullopt.
        QTest::newRow("huge hours still wrap") << T("99999999999999999:00") << 0 << 15 << 0;
        QTest::newRow("hours overflowing once in minutes")
            << T("999999999999999999:00") << 0 << -1 << 0;
        QTest::newRow("hours past 64 bits") << T("999999999999999999999:00") << 0 << -1 << 0;
    }
    void cameraToLocal() {
        QFETCH(std::optional<QString>, camera);
        QFETCH(int, offset);
        QFETCH(int, hour);
        QFETCH(int, minute);
        const auto local = NightModeTime::utcHhmmToLocalTod(camera, offset);
        if (hour < 0) {
            QCOMPARE(local, std::nullopt);
            return;
        }
        QVERIFY(local);
        QCOMPARE(*local, (TimeOfDay{hour, minute}));
    }

    // Formatting pads single digits, so "7:5" comes back as "07:05". The loop then samples every
    // 37th minute at offsets from −720 to 840 and expects each to survive format-then-parse
    // unchanged.
    void roundTrip() {
        const auto local = NightModeTime::utcHhmmToLocalTod(QStringLiteral("7:5"), 0);
        QCOMPARE(NightModeTime::localTodToUtcHhmm(*local, 0), QStringLiteral("07:05"));
        for (int offset : {-720, -300, -1, 0, 1, 540, 840})
            for (int m = 0; m < 1440; m += 37) {
                const QString camera = NightModeTime::localMinToUtcHhmm(m, offset);
                const auto back = NightModeTime::utcHhmmToLocalTod(camera, offset);
                QCOMPARE(back->hour * 60 + back->minute, m);
            }
    }

    // At offset 540 these defaults match the rows above: night mode "10:00" to "20:00" is 19:00 to
    // 05:00 local, and sleep time "00:00" to "08:00" is 09:00 to 17:00 local.
    void defaults() {
        QCOMPARE(NightModeTime::defaultJst(),
                 (NightmodeConfig{QStringLiteral("On"), QStringLiteral("10:00"),
                                  QStringLiteral("20:00")}));
        QCOMPARE(SleepTime::defaultJst(),
                 (SleeptimeConfig{QStringLiteral("Off"), QStringLiteral("00:00"),
                                  QStringLiteral("08:00")}));
    }
};

ORV_TEST_MAIN(TestNightModeTime)
#include "tst_night_mode_time.moc"
