#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <optional>

namespace orv {

// The camera's answer to GET "/status".
struct CamStatus {
    QString deviceId;
    std::optional<QString> macAddress;
    QString fwVersion;
    QString camIp;
    qint64 rtspPort = 0;
    QString wifiSsid;
    QString wifiState;
    bool solarCharging = false;
    QString solarChargingState = QStringLiteral("No");
    bool nightMode = false;
    bool sleepMode = false;
    qint64 uptimeSec = 0;
    std::optional<bool> rtcSet;
    std::optional<QString> rtcSource;
    std::optional<qint64> rtcLastSyncUnix;
    std::optional<QString> countryCode;
    qint64 appType = 3;

    // Throws FormatError for a required key missing or any key of the wrong type; unknown keys
    // are ignored.
    static CamStatus fromJson(const Json& object);
    Json toJson() const;
    CamStatus withCharging(bool charging, const QString& chargingState) const;
    QString toString() const;

    bool operator==(const CamStatus&) const = default;
};

size_t qHash(const CamStatus& status, size_t seed = 0);

} // namespace orv
