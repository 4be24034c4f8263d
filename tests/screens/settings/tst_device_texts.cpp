/*
 * Checks the settings screen's display strings against fixed expectations. The last-sync text is
 * tested in three cases: unset, a date in local time with milliseconds, and the bare number once
 * the value is past the cut-off the test uses. Table rows pair each other text helper's result
 * with the exact string it must give.
 */
#include "screens/settings/device_texts.h"
#include "test_main.h"

#include <QDateTime>

using namespace orv;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class TestDeviceTexts : public QObject {
    Q_OBJECT

private slots:
    void lastSync_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("unix");
        // Both rows carry 0, so only the present flag separates the unset text from a formatted
        // epoch.
        QTest::newRow("absent") << false << qint64(0);
        QTest::newRow("epoch") << true << qint64(0);
        QTest::newRow("2025") << true << qint64(1'735'787'045);
        // Past the 8'640'000'000'000 cut-off checked below, so the expected text is the plain
        // number rather than a date.
        QTest::newRow("beyond any date") << true << qint64(9'000'000'000'000LL);
    }
    void lastSync() {
        QFETCH(bool, present);
        QFETCH(qint64, unix);
        // The conditional converts nullopt to the same optional<qint64>, so the absent row reaches
        // the helper as an empty value.
        const QString shown = lastSyncText(present ? std::optional(unix) : std::nullopt);
        if (!present)
            QCOMPARE(shown, text("未設定"));
        else if (unix > 8'640'000'000'000LL)
            QCOMPARE(shown, QString::number(unix));
        else
            QCOMPARE(shown, QDateTime::fromSecsSinceEpoch(unix).toLocalTime().toString(
                                "yyyy-MM-dd HH:mm:ss.zzz"));
        // A whole-second input still shows the millisecond field, as ".000".
        if (present && unix == 1'735'787'045)
            QVERIFY(shown.endsWith(".000"));
    }

    void rows_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        // Each row stores the helper's result when it is added, so the rows before the MAC and
        // SSID assignments see a status without them.
        CamStatus status;
        status.deviceId = QStringLiteral("CAM-7");
        status.wifiState = QStringLiteral("connected");
        QTest::newRow("source absent") << rtcSourceText(std::nullopt) << text("不明");
        QTest::newRow("source sntp") << rtcSourceText(QStringLiteral("sntp")) << "sntp";
        QTest::newRow("JP") << timeZoneText("JP") << "JST (UTC+9)";
        QTest::newRow("DE") << timeZoneText("DE") << "UTC (Country: DE)";
        QTest::newRow("MAC absent") << deviceIdText(status) << "CAM-7";
        QTest::newRow("empty SSID") << wifiText(status) << "connected";
        status.macAddress = QStringLiteral("AA:BB:CC:00:00:01");
        status.wifiSsid = QStringLiteral("field-net");
        QTest::newRow("MAC present") << deviceIdText(status) << "AA:BB:CC:00:00:01";
        QTest::newRow("SSID") << wifiText(status) << "connected (field-net)";
        QTest::newRow("No") << _solarChargingLabel("No") << text("充電なし");
        QTest::newRow("Charging") << _solarChargingLabel("Charging") << text("充電中");
        QTest::newRow("Completed") << _solarChargingLabel("Completed") << text("満充電");
        // Only the exact capitalised spelling maps to the charging label; the lower-case spelling
        // falls back to the same text as "No".
        QTest::newRow("charging in lower case")
            << _solarChargingLabel("charging") << text("充電なし");
    }
    void rows() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

ORV_TEST_MAIN(TestDeviceTexts)
#include "tst_device_texts.moc"
