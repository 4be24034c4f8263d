/*
 * Turns fields of the camera status into the display strings of the clock and device-information
 * cards. Each function is a pure mapping with its own fallback for absent or unrecognised input:
 * 未設定, 不明, a UTC label carrying the raw country code, the device id, the bare Wi-Fi state or 充電なし.
 */
#include "device_texts.h"

#include <QDateTime>

namespace orv {

namespace {

// The farthest a QDateTime reaches from 1970 in either direction, in seconds.
constexpr qint64 representableSeconds = 8'640'000'000'000LL;

} // namespace

QString lastSyncText(const std::optional<qint64>& rtcLastSyncUnix) {
    if (!rtcLastSyncUnix)
        return QStringLiteral("未設定");
    // A camera's nonsense beyond what a date can hold is shown as it came.
    if (*rtcLastSyncUnix > representableSeconds || *rtcLastSyncUnix < -representableSeconds)
        return QString::number(*rtcLastSyncUnix);
    // Whole seconds in range are formatted in the PC's zone. For example, 0 gives 1970-01-01
    // 09:00:00.000 on a PC set to JST, and the milliseconds are always .000.
    return QDateTime::fromSecsSinceEpoch(*rtcLastSyncUnix)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString rtcSourceText(const std::optional<QString>& rtcSource) {
    // Falls back to 不明 when the camera sent no source.
    return rtcSource ? *rtcSource : QStringLiteral("不明");
}

QString timeZoneText(const QString& countryCode) {
    // Only JP gets a named zone. Any other code, for example US, gives "UTC (Country: US)".
    if (countryCode == QStringLiteral("JP"))
        return QStringLiteral("JST (UTC+9)");
    return QStringLiteral("UTC (Country: ") + countryCode + QStringLiteral(")");
}

QString deviceIdText(const CamStatus& status) {
    return status.macAddress ? *status.macAddress : status.deviceId;
}

QString wifiText(const CamStatus& status) {
    // With no SSID the state is shown alone. Otherwise, state Connected with SSID home gives
    // "Connected (home)".
    if (status.wifiSsid.isEmpty())
        return status.wifiState;
    return status.wifiState + QStringLiteral(" (") + status.wifiSsid + QStringLiteral(")");
}

QString _solarChargingLabel(const QString& solarChargingState) {
    // Matches are exact and case-sensitive, so any other state string, however spelled, reads
    // 充電なし.
    if (solarChargingState == QStringLiteral("Charging"))
        return QStringLiteral("充電中");
    if (solarChargingState == QStringLiteral("Completed"))
        return QStringLiteral("満充電");
    return QStringLiteral("充電なし");
}

} // namespace orv
