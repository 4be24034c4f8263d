#pragma once

#include <QString>
#include <optional>

namespace orv {

// The enumerations keep their order: the store holds each value's name.
enum class PreferredConnect { usb = 0, wifi = 1, ask = 2 };
enum class DefaultQuality { fhd = 0, hd = 1 };
enum class ThemeModePref { system = 0, light = 1, dark = 2 };

QString preferredConnectName(PreferredConnect value);
QString defaultQualityName(DefaultQuality value);
QString themeModePrefName(ThemeModePref value);

// Fields of AppSettings::copyWith: a field left unset keeps its value. Texts cannot be cleared
// this way; an empty text is how a caller clears one, since saving removes its key.
struct AppSettingsChanges {
    std::optional<PreferredConnect> preferredConnect = std::nullopt;
    std::optional<DefaultQuality> defaultQuality = std::nullopt;
    std::optional<bool> autostartLive = std::nullopt;
    std::optional<ThemeModePref> darkMode = std::nullopt;
    std::optional<QString> subnetOverride = std::nullopt;
    std::optional<QString> lastSelectedMac = std::nullopt;
    std::optional<QString> snapshotSaveDir = std::nullopt;
};

// The application's own preferences. No value equality: every replacement notifies watchers.
struct AppSettings {
    PreferredConnect preferredConnect = PreferredConnect::ask;
    DefaultQuality defaultQuality = DefaultQuality::hd;
    bool autostartLive = false;
    ThemeModePref darkMode = ThemeModePref::system;
    std::optional<QString> subnetOverride;
    std::optional<QString> lastSelectedMac;
    std::optional<QString> snapshotSaveDir;

    AppSettings copyWith(const AppSettingsChanges& changes) const;
};

} // namespace orv
