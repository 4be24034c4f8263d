#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orv {

// The camera's configuration as GET "/config" reads it back. Every field is optional; a value of
// the wrong JSON type fails the whole read.

struct DeviceNetworkConfig {
    std::optional<QString> wifiSsid;
    std::optional<bool> wifiPassphraseSet; // the camera never reports the passphrase itself
    std::optional<QString> countryCode;

    static DeviceNetworkConfig fromJson(const Json& object);
    Json toJson() const;
};

struct DeviceImageConfig {
    std::optional<QString> imageResolution;
    std::optional<QString> captureInterval;

    static DeviceImageConfig fromJson(const Json& object);
    Json toJson() const;
};

struct DeviceNightmodeConfig {
    std::optional<QString> onoff;
    std::optional<QString> start;
    std::optional<QString> end;

    static DeviceNightmodeConfig fromJson(const Json& object);
    Json toJson() const;
};

struct DeviceSleeptimeConfig {
    std::optional<QString> onoff;
    std::optional<QString> start;
    std::optional<QString> end;

    static DeviceSleeptimeConfig fromJson(const Json& object);
    Json toJson() const;
};

struct DeviceClockSyncConfig {
    std::optional<qint64> tzOffsetMin;
    std::optional<bool> rtcSet;
    std::optional<QString> rtcSource;
    std::optional<qint64> rtcLastSyncUnix;

    static DeviceClockSyncConfig fromJson(const Json& object);
    Json toJson() const;
};

struct DeviceConfig {
    std::optional<DeviceNetworkConfig> network;
    std::optional<DeviceImageConfig> image;
    std::optional<DeviceNightmodeConfig> nightmode;
    std::optional<DeviceSleeptimeConfig> sleeptime;
    std::optional<DeviceClockSyncConfig> clockSync;
    // Kept and written back as the camera listed them.
    QStringList partialFailures;

    static DeviceConfig fromJson(const Json& object);
    Json toJson() const;
};

} // namespace orv
