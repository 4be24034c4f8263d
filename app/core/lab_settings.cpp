/*
 * Builds LabSettings from the process environment, starting from the struct's defaults and
 * replacing a field only where its variable holds something usable. Empty host, server and target
 * values keep the defaults; the two paths are taken as they stand, empty when unset.
 */
#include "lab_settings.h"

#include <QProcessEnvironment>

namespace orv {

namespace {
// A port from 1 to 65535, else the default.
quint16 portOr(const QString& text, quint16 fallback) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // "abc", "0" and "70000" all give the fallback; "8080" gives 8080.
    return ok && port > 0 && port < 65536 ? static_cast<quint16>(port) : fallback;
}
} // namespace

LabSettings LabSettings::fromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    LabSettings settings;
    // Only the exact text "1" turns lab mode on; "true" or "yes" leave it off.
    settings.lab = env.value(QStringLiteral("ORVCAM_LAB")) == QLatin1String("1");
    if (const QString host = env.value(QStringLiteral("ORVCAM_USB_HOST")); !host.isEmpty())
        settings.usbHost = host;
    if (const QString servers = env.value(QStringLiteral("ORVCAM_SNTP_SERVERS"));
        !servers.isEmpty())
        settings.sntpServers = servers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (const QString target = env.value(QStringLiteral("ORVCAM_MDNS_TARGET")); !target.isEmpty())
        settings.mdnsTarget = target;
    settings.firmwarePort =
        portOr(env.value(QStringLiteral("ORVCAM_FIRMWARE_PORT")), settings.firmwarePort);
    settings.cameraPort =
        portOr(env.value(QStringLiteral("ORVCAM_CAMERA_PORT")), settings.cameraPort);
    settings.cloudConfigPath = env.value(QStringLiteral("ORVCAM_CLOUD_CONFIG"));
    settings.dataDir = env.value(QStringLiteral("ORVCAM_DATA_DIR"));
    settings.memorySecureStore =
        env.value(QStringLiteral("ORVCAM_SECURE_STORE")) == QLatin1String("memory");
    return settings;
}

} // namespace orv
