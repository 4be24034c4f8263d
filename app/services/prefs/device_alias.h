#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <optional>

namespace orv {

// The user's name for one camera, with the camera's device id and when it was last seen.
struct DeviceAlias {
    QString mac;
    QString name;
    std::optional<QString> deviceId;
    qint64 lastSeenUnix = 0;

    // Throws FormatError when "mac" or "name" is missing or not a text, "deviceId" is neither a
    // text nor null, or "lastSeenUnix" is missing or not a number (a fraction is truncated).
    static DeviceAlias fromJson(const Json& value);
    Json toJson() const;
    QString toString() const;

    bool operator==(const DeviceAlias&) const = default;
};

size_t qHash(const DeviceAlias& alias, size_t seed = 0);

} // namespace orv
