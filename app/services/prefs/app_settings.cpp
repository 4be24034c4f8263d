/*
 * Names the enum values for storage, and these names are the ones AppPrefs matches on load. Also
 * merges partial changes into a copy of the settings.
 */
#include "app_settings.h"

namespace orv {

QString preferredConnectName(PreferredConnect value) {
    switch (value) {
    case PreferredConnect::usb:
        return QStringLiteral("usb");
    case PreferredConnect::wifi:
        return QStringLiteral("wifi");
    case PreferredConnect::ask:
        return QStringLiteral("ask");
    }
    // Reached only for a value outside the enumerators, such as a cast integer, which is then
    // stored as ask.
    return QStringLiteral("ask");
}

QString defaultQualityName(DefaultQuality value) {
    switch (value) {
    case DefaultQuality::fhd:
        return QStringLiteral("fhd");
    case DefaultQuality::hd:
        return QStringLiteral("hd");
    }
    // Same case for DefaultQuality: an out-of-range value is stored as hd.
    return QStringLiteral("hd");
}

QString themeModePrefName(ThemeModePref value) {
    switch (value) {
    case ThemeModePref::system:
        return QStringLiteral("system");
    case ThemeModePref::light:
        return QStringLiteral("light");
    case ThemeModePref::dark:
        return QStringLiteral("dark");
    }
    // Same case for ThemeModePref: an out-of-range value is stored as system.
    return QStringLiteral("system");
}

// A field changes only when its change is set, and *this is left as it was.
AppSettings AppSettings::copyWith(const AppSettingsChanges& changes) const {
    AppSettings next = *this;
    if (changes.preferredConnect)
        next.preferredConnect = *changes.preferredConnect;
    if (changes.defaultQuality)
        next.defaultQuality = *changes.defaultQuality;
    if (changes.autostartLive)
        next.autostartLive = *changes.autostartLive;
    if (changes.darkMode)
        next.darkMode = *changes.darkMode;
    // The optional is copied whole, so an unset change means keep and can never clear. To clear
    // the value, pass an empty string, which save then removes.
    if (changes.subnetOverride)
        next.subnetOverride = changes.subnetOverride;
    if (changes.lastSelectedMac)
        next.lastSelectedMac = changes.lastSelectedMac;
    if (changes.snapshotSaveDir)
        next.snapshotSaveDir = changes.snapshotSaveDir;
    return next;
}

} // namespace orv
