#include "lab_settings.h"

#include <QProcessEnvironment>

namespace orv {

LabSettings LabSettings::fromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    LabSettings settings;
    settings.lab = env.value(QStringLiteral("ORVCAM_LAB")) == QLatin1String("1");
    if (const QString host = env.value(QStringLiteral("ORVCAM_USB_HOST")); !host.isEmpty())
        settings.usbHost = host;
    if (const QString servers = env.value(QStringLiteral("ORVCAM_SNTP_SERVERS"));
        !servers.isEmpty())
        settings.sntpServers = servers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (const QString target = env.value(QStringLiteral("ORVCAM_MDNS_TARGET")); !target.isEmpty())
        settings.mdnsTarget = target;
    bool ok = false;
    const uint port = env.value(QStringLiteral("ORVCAM_FIRMWARE_PORT")).toUInt(&ok);
    if (ok && port > 0 && port < 65536)
        settings.firmwarePort = static_cast<quint16>(port);
    settings.cloudConfigPath = env.value(QStringLiteral("ORVCAM_CLOUD_CONFIG"));
    settings.dataDir = env.value(QStringLiteral("ORVCAM_DATA_DIR"));
    settings.memorySecureStore =
        env.value(QStringLiteral("ORVCAM_SECURE_STORE")) == QLatin1String("memory");
    return settings;
}

} // namespace orv
