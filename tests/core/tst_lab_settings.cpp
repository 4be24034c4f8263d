/*
 * Checks how LabSettings::fromEnvironment reads ORVCAM_CAMERA_PORT: a value from 1 to 65535 is
 * taken as the camera port, and an unset, zero, out-of-range, negative or non-numeric value gives
 * 80. In every row the firmware port stays 48443, whatever the camera port is.
 */
#include "core/lab_settings.h"
#include "test_main.h"

using namespace orv;

class TestLabSettings : public QObject {
    Q_OBJECT
private slots:
    // Runs after every row, so a port set by one row never leaks into the next one, including the
    // unset row.
    void cleanup() { qunsetenv("ORVCAM_CAMERA_PORT"); }

    void cameraPort_data() {
        QTest::addColumn<QByteArray>("value"); // empty: unset
        QTest::addColumn<int>("port");
        QTest::newRow("unset") << QByteArray() << 80;
        QTest::newRow("a free port") << QByteArray("28080") << 28080;
        QTest::newRow("highest") << QByteArray("65535") << 65535;
        QTest::newRow("zero") << QByteArray("0") << 80;
        QTest::newRow("too large") << QByteArray("65536") << 80;
        QTest::newRow("negative") << QByteArray("-1") << 80;
        QTest::newRow("not a number") << QByteArray("http") << 80;
    }
    void cameraPort() {
        QFETCH(QByteArray, value);
        QFETCH(int, port);
        if (!value.isEmpty())
            qputenv("ORVCAM_CAMERA_PORT", value);
        QCOMPARE(int(LabSettings::fromEnvironment().cameraPort), port);
        // The camera port leaves the update service's and the firmware server's alone.
        QCOMPARE(int(LabSettings::fromEnvironment().firmwarePort), 48443);
    }
};

ORV_TEST_MAIN(TestLabSettings)
#include "tst_lab_settings.moc"
