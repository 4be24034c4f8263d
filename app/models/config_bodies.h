#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <optional>

namespace orv {

// Request bodies of the camera's configuration posts: every key always written, null included.

struct NetworkConfig {
    QString wifiSsid;
    std::optional<QString> wifiPassphrase;
    std::optional<QString> countryCode;

    Json toJson() const;
    // The passphrase is masked: log lines never carry it.
    QString toString() const;
    bool operator==(const NetworkConfig&) const = default;
};

struct ImageConfig {
    QString imageResolution;
    QString captureInterval;

    Json toJson() const;
    QString toString() const;
    bool operator==(const ImageConfig&) const = default;
};

// Night mode and sleep time share one shape; start and end are UTC "HH:MM".
struct NightmodeConfig {
    QString onoff;
    std::optional<QString> start;
    std::optional<QString> end;

    Json toJson() const;
    QString toString() const;
    bool operator==(const NightmodeConfig&) const = default;
};

struct SleeptimeConfig {
    QString onoff;
    std::optional<QString> start;
    std::optional<QString> end;

    Json toJson() const;
    QString toString() const;
    bool operator==(const SleeptimeConfig&) const = default;
};

struct ClockSyncConfig {
    qint64 utcUnix = 0;
    QString utcIso8601;
    qint64 tzOffsetMin = 0;
    std::optional<QString> sntpServer;
    QString source;

    Json toJson() const;
    QString toString() const;
    bool operator==(const ClockSyncConfig&) const = default;
};

size_t qHash(const NetworkConfig& value, size_t seed = 0);
size_t qHash(const ImageConfig& value, size_t seed = 0);
size_t qHash(const NightmodeConfig& value, size_t seed = 0);
size_t qHash(const SleeptimeConfig& value, size_t seed = 0);
size_t qHash(const ClockSyncConfig& value, size_t seed = 0);

} // namespace orv
