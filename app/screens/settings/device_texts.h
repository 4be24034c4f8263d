#pragma once

#include "models/cam_status.h"

#include <QString>
#include <optional>

namespace orv {

// The texts of the clock and device information cards, from the camera's last status.

// Unix seconds as the PC's local date and time with milliseconds, "未設定" when absent.
QString lastSyncText(const std::optional<qint64>& rtcLastSyncUnix);
QString rtcSourceText(const std::optional<QString>& rtcSource);
QString timeZoneText(const QString& countryCode);
// The MAC when the camera gave one, else its device id.
QString deviceIdText(const CamStatus& status);
QString wifiText(const CamStatus& status);
QString _solarChargingLabel(const QString& solarChargingState);

} // namespace orv
