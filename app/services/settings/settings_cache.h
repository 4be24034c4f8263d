#pragma once

#include "core/prefs_store.h"
#include "models/device_config.h"

#include <QString>
#include <optional>

namespace orv {

// The last configuration read from each camera, kept on this PC for editing while the camera is
// away. Keyed by the MAC exactly as given.
class SettingsCache {
public:
    explicit SettingsCache(PrefsStore& store) : store_(store) {}

    // None when there is no entry or it cannot be read; never fails.
    std::optional<DeviceConfig> load(const QString& mac) const;
    // Replaces the entry; a failed write is only logged and keeps the previous value.
    void save(const QString& mac, const DeviceConfig& config);

private:
    static QString _key(const QString& mac);

    PrefsStore& store_;
};

} // namespace orv
