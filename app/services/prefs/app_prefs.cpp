/*
 * Maps AppSettings to flat string and bool keys of the preferences store, and back. Enums are
 * stored by their name functions and read back by matching those names, text settings are stored
 * only when non-empty, and a schema version key is written once when missing. Every store Error is
 * caught here: a read error gives that key its default, and a write error is logged and skips the
 * remaining writes of that save.
 */
#include "app_prefs.h"

#include "core/log.h"

namespace orv {

namespace {

const QString schemaKey = QStringLiteral("prefs_schema_version");
const QString preferredConnectKey = QStringLiteral("preferred_connect");
const QString defaultQualityKey = QStringLiteral("default_quality");
const QString autostartLiveKey = QStringLiteral("autostart_live");
const QString darkModeKey = QStringLiteral("dark_mode");
const QString subnetOverrideKey = QStringLiteral("subnet_override");
const QString lastSelectedMacKey = QStringLiteral("last_selected_mac");
const QString snapshotSaveDirKey = QStringLiteral("snapshot_save_dir");

} // namespace

AppSettings AppPrefs::load() {
    // A schema value of any type counts as present: it is never rewritten.
    if (!store_.contains(schemaKey)) {
        // A failed write here does not stop the load; the next load tries again.
        try {
            store_.setInt(schemaKey, schemaVersion);
        } catch (const Error& e) {
            debugLog(QStringLiteral("[AppPrefs] schema version write failed: ") + e.message());
        }
    }
    // A default-constructed AppSettings supplies the fallback for each key that is absent,
    // unreadable or holds an unknown name.
    const AppSettings defaults;
    AppSettings settings;
    // For example, a stored "wifi" gives PreferredConnect::wifi, while a stored "fast" matches no
    // name and gives defaults.preferredConnect.
    settings.preferredConnect =
        _enumFrom({PreferredConnect::usb, PreferredConnect::wifi, PreferredConnect::ask},
                  &preferredConnectName, readText(preferredConnectKey), defaults.preferredConnect);
    settings.defaultQuality =
        _enumFrom({DefaultQuality::fhd, DefaultQuality::hd}, &defaultQualityName,
                  readText(defaultQualityKey), defaults.defaultQuality);
    settings.autostartLive = readBool(autostartLiveKey).value_or(defaults.autostartLive);
    settings.darkMode =
        _enumFrom({ThemeModePref::system, ThemeModePref::light, ThemeModePref::dark},
                  &themeModePrefName, readText(darkModeKey), defaults.darkMode);
    // Text settings have no default, so an absent or unreadable key leaves them empty.
    settings.subnetOverride = readText(subnetOverrideKey);
    settings.lastSelectedMac = readText(lastSelectedMacKey);
    settings.snapshotSaveDir = readText(snapshotSaveDirKey);
    return settings;
}

// One wrong-typed key must not cost the others: falling back to all defaults would let the next
// save overwrite every setting the user made.
std::optional<QString> AppPrefs::readText(const QString& key) {
    try {
        // Only Error is caught; any other exception from the store leaves load.
        return store_.getString(key);
    } catch (const Error& e) {
        debugLog(QStringLiteral("[AppPrefs] load failed (default for this key): ") + e.message());
        return std::nullopt;
    }
}

std::optional<bool> AppPrefs::readBool(const QString& key) {
    try {
        return store_.getBool(key);
    } catch (const Error& e) {
        debugLog(QStringLiteral("[AppPrefs] load failed (default for this key): ") + e.message());
        return std::nullopt;
    }
}

void AppPrefs::save(const AppSettings& settings) {
    // One try block covers every write, so the first write that throws ends the save, and keys
    // written before it keep their new values.
    try {
        store_.setString(preferredConnectKey, preferredConnectName(settings.preferredConnect));
        store_.setString(defaultQualityKey, defaultQualityName(settings.defaultQuality));
        store_.setBool(autostartLiveKey, settings.autostartLive);
        store_.setString(darkModeKey, themeModePrefName(settings.darkMode));
        _setOrRemove(store_, subnetOverrideKey, settings.subnetOverride);
        _setOrRemove(store_, lastSelectedMacKey, settings.lastSelectedMac);
        _setOrRemove(store_, snapshotSaveDirKey, settings.snapshotSaveDir);
    } catch (const Error& e) {
        debugLog(QStringLiteral("[AppPrefs] save failed (in-memory fallback): ") + e.message());
    }
}

void AppPrefs::_setOrRemove(PrefsStore& store, const QString& key,
                            const std::optional<QString>& value) {
    // Empty text is removed rather than stored, so load reads it back as absent. For example,
    // subnetOverride "" clears its key.
    if (value && !value->isEmpty())
        store.setString(key, *value);
    else
        store.remove(key);
}

} // namespace orv
