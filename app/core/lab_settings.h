#pragma once

#include <QString>
#include <QStringList>

namespace orv {

// Every outside address the program talks to, with the deployment's defaults; lab runs override
// them from the environment (read once at start).
struct LabSettings {
    bool lab = false;
    QString usbHost = QStringLiteral("192.168.7.1");
    // host[:port], tried in order.
    QStringList sntpServers = {QStringLiteral("ntp.nict.jp"), QStringLiteral("time.google.com"),
                               QStringLiteral("pool.ntp.org")};
    QString mdnsTarget = QStringLiteral("224.0.0.251:5353");
    quint16 firmwarePort = 48443;
    // The camera's HTTP interface (status, configuration, events, live stream); not its update
    // service, which has a port of its own.
    quint16 cameraPort = 80;
    QString cloudConfigPath;
    QString dataDir;
    bool memorySecureStore = false;

    // ORVCAM_LAB, ORVCAM_USB_HOST, ORVCAM_SNTP_SERVERS (comma-separated), ORVCAM_MDNS_TARGET,
    // ORVCAM_FIRMWARE_PORT, ORVCAM_CAMERA_PORT, ORVCAM_CLOUD_CONFIG, ORVCAM_DATA_DIR,
    // ORVCAM_SECURE_STORE=memory.
    static LabSettings fromEnvironment();
};

} // namespace orv
