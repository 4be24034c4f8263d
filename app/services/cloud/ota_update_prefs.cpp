/*
 * Keeps two preference entries for the cloud check: the Unix time of the last release read, and a
 * JSON object that maps each camera id to the version last seen on it. Every store call is
 * wrapped, so a failure is logged and becomes an absent value or a skipped write. The version map
 * is read whole and rewritten whole on each change. A map that cannot be read counts as empty, so
 * the next write replaces it with just the new entry.
 */
#include "ota_update_prefs.h"

#include "core/json.h"
#include "core/log.h"

namespace orv {

OtaUpdatePrefs::OtaUpdatePrefs(PrefsStore& store, Clock& clock) : store_(store), clock_(clock) {}

std::optional<qint64> OtaUpdatePrefs::getLastCheckUnix() const {
    try {
        return store_.getInt(QString::fromLatin1(lastCheckKey));
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaUpdatePrefs] getLastCheck failed: ") +
                              QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void OtaUpdatePrefs::setLastCheckNow() {
    try {
        store_.setInt(QString::fromLatin1(lastCheckKey), clock_.nowUnixSeconds());
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaUpdatePrefs] setLastCheck failed: ") +
                              QString::fromUtf8(error.what()));
    }
}

bool OtaUpdatePrefs::isCheckDue() const {
    const std::optional<qint64> last = getLastCheckUnix();
    // With nothing stored, or a time that cannot be read, the check is due. Otherwise it is due
    // once 86400 seconds have passed: a last check at 1000 is due from 87400 on. A stored time in
    // the future gives a negative difference, so nothing is due until the clock passes it.
    return !last || clock_.nowUnixSeconds() - *last >= checkInterval;
}

std::optional<QString> OtaUpdatePrefs::getLastKnownFw(const QString& deviceId) const {
    if (deviceId.isEmpty())
        return std::nullopt;
    const QString version = _loadMap().value(deviceId);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

void OtaUpdatePrefs::setLastKnownFw(const QString& deviceId, const QString& version) {
    if (deviceId.isEmpty() || version.isEmpty())
        return;
    QMap<QString, QString> map = _loadMap();
    // A version equal to the one already stored writes nothing.
    if (map.value(deviceId) == version && map.contains(deviceId))
        return;
    map.insert(deviceId, version);
    _saveMap(map);
}

QMap<QString, QString> OtaUpdatePrefs::_loadMap() const {
    QMap<QString, QString> map;
    try {
        const std::optional<QString> text = store_.getString(QString::fromLatin1(lastKnownFwKey));
        if (!text)
            return map;
        const Json object = json::parse(text->toUtf8());
        if (!object.is_object())
            throw FormatError(QStringLiteral("the version map is not a JSON object"));
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(json::text(it.key()), it->is_string() ? json::text(it->get<std::string>())
                                                             : json::text(it->dump()));
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaUpdatePrefs] loadMap failed: ") +
                              QString::fromUtf8(error.what()));
        // Any failure, including a stored value that is not an object, throws away the partly
        // filled map, so callers see no versions at all.
        map.clear();
    }
    return map;
}

void OtaUpdatePrefs::_saveMap(const QMap<QString, QString>& map) {
    Json object = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        object[json::utf8(it.key())] = json::utf8(it.value());
    try {
        store_.setString(QString::fromLatin1(lastKnownFwKey),
                         QString::fromUtf8(json::dump(object)));
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaUpdatePrefs] saveMap failed: ") +
                              QString::fromUtf8(error.what()));
    }
}

} // namespace orv
