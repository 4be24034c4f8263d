/*
 * Stores the last configuration read from each camera as a JSON text under a key built from its
 * MAC, and reads it back. Both directions catch std::exception and only log it, so callers get
 * nullopt or an unchanged entry.
 */
#include "settings_cache.h"

#include "core/json.h"
#include "core/log.h"

namespace orv {

QString SettingsCache::_key(const QString& mac) {
    // The MAC is not normalised: "aa:bb" and "AA:BB" are separate entries.
    return QStringLiteral("settings_cache.last_sync_") + mac;
}

std::optional<DeviceConfig> SettingsCache::load(const QString& mac) const {
    try {
        const std::optional<QString> text = store_.getString(_key(mac));
        // A missing entry returns nullopt without logging.
        if (!text)
            return std::nullopt;
        const Json object = json::parse(text->toUtf8());
        if (!object.is_object())
            throw FormatError(QStringLiteral("the entry is not a JSON object"));
        return DeviceConfig::fromJson(object);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("[SettingsCache] load failed: ") +
                 QString::fromStdString(error.what()));
        return std::nullopt;
    }
}

void SettingsCache::save(const QString& mac, const DeviceConfig& config) {
    try {
        store_.setString(_key(mac), QString::fromUtf8(json::dump(config.toJson())));
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("[SettingsCache] save failed: ") +
                 QString::fromStdString(error.what()));
    }
}

} // namespace orv
