/*
 * Keeps the user's camera names in the preference store as one JSON object keyed by upper-cased
 * MAC, capped at maxRecords. Each call reads the store again through current(), which puts any
 * unsaved in-memory set ahead of the stored one. touch and setName change that set and pass it to
 * _save. _save trims it to the most recently seen records, then either writes it and clears
 * unsaved_, or keeps it in unsaved_ when the stored set was unreadable or the write failed.
 */
#include "device_prefs.h"

#include "core/json.h"
#include "core/log.h"

#include <algorithm>

namespace orv {

namespace {

const QString mapKey = QStringLiteral("device_alias.map");

// Linear search over the pair list, which keeps stored order; the list holds at most maxRecords
// after each save, plus one new name before trimming.
DeviceAliasMap::iterator findKey(DeviceAliasMap& map, const QString& key) {
    return std::find_if(map.begin(), map.end(),
                        [&](const auto& entry) { return entry.first == key; });
}

} // namespace

std::optional<DeviceAliasMap> DevicePrefs::readStored() const {
    try {
        const std::optional<QString> text = store_.getString(mapKey);
        // No entry yet is an empty but readable set, so the first setName writes normally.
        if (!text)
            return DeviceAliasMap{};
        const Json doc = json::parse(text->toUtf8());
        if (!doc.is_object())
            throw FormatError(QStringLiteral("the stored names are not an object"));
        // One record that does not read costs that record only: the others stay, and the next
        // change writes the set again without it.
        DeviceAliasMap map;
        for (const auto& [key, value] : doc.items()) {
            try {
                map.append({json::text(key), DeviceAlias::fromJson(value)});
            } catch (const Error& e) {
                debugLog(QStringLiteral("[DevicePrefs] unreadable record skipped: ") +
                         json::text(key) + QStringLiteral(": ") + e.message());
            }
        }
        return map;
    } catch (const Error& e) {
        debugLog(QStringLiteral("[DevicePrefs] getAll failed: ") + e.message());
        // nullopt marks the stored set as unreadable; current() passes this on as storedReadable
        // false, so _save will not overwrite it.
        return std::nullopt;
    }
}

DevicePrefs::Current DevicePrefs::current() const {
    std::optional<DeviceAliasMap> stored = readStored();
    // The in-memory set wins even when the store reads fine, but storedReadable reflects the store
    // now: once it reads again, the next save writes this set over it.
    if (unsaved_)
        return {*unsaved_, stored.has_value()};
    if (stored)
        return {std::move(*stored), true};
    // Unreadable and nothing in memory: an empty set, with writes held back.
    return {DeviceAliasMap{}, false};
}

DeviceAliasMap DevicePrefs::getAll() const {
    return current().map;
}

std::optional<QString> DevicePrefs::getName(const QString& mac) const {
    DeviceAliasMap map = getAll();
    const auto it = findKey(map, _norm(mac));
    if (it == map.end())
        return std::nullopt;
    return it->second.name;
}

void DevicePrefs::touch(const QString& mac, const std::optional<QString>& deviceId) {
    Current now = current();
    const auto it = findKey(now.map, _norm(mac));
    // No record for this MAC, so nothing is written and touch never creates a name.
    if (it == now.map.end())
        return;
    DeviceAlias& alias = it->second;
    // Only a given id replaces the stored one; nullopt keeps the old id.
    if (deviceId)
        alias.deviceId = deviceId;
    alias.lastSeenUnix = clock_.nowUnixSeconds();
    _save(std::move(now.map), now.storedReadable);
}

void DevicePrefs::setName(const QString& mac, const QString& name,
                          const std::optional<QString>& deviceId) {
    Current now = current();
    const QString key = _norm(mac);
    const auto it = findKey(now.map, key);
    DeviceAlias alias{key, name, deviceId, clock_.nowUnixSeconds()};
    if (it != now.map.end()) {
        if (!deviceId)
            alias.deviceId = it->second.deviceId;
        // Renaming keeps the old last-seen time and the record's place, so naming does not change
        // which records survive trimming.
        alias.lastSeenUnix = it->second.lastSeenUnix;
        it->second = alias;
    } else {
        now.map.append({key, alias});
    }
    _save(std::move(now.map), now.storedReadable);
}

void DevicePrefs::_save(DeviceAliasMap map, bool storedReadable) {
    // Example: 101 records are sorted newest first by lastSeenUnix, with ties kept in stored
    // order, and the oldest is dropped. The survivors are re-keyed by _norm(mac) in newest-first
    // order, so the stored order changes.
    if (map.size() > maxRecords) {
        QList<DeviceAlias> records;
        for (const auto& entry : map)
            records.append(entry.second);
        std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return a.lastSeenUnix > b.lastSeenUnix;
        });
        records.resize(maxRecords);
        map.clear();
        for (const DeviceAlias& alias : records)
            map.append({_norm(alias.mac), alias});
    }
    // Writing over a set we could not read would erase every name in it; it stays as it is on
    // disk and this run works from memory.
    if (!storedReadable) {
        debugLog(QStringLiteral(
            "[DevicePrefs] stored names unreadable, kept unchanged (in-memory fallback)"));
        unsaved_ = std::move(map);
        return;
    }
    Json doc = Json::object();
    for (const auto& [key, alias] : map)
        doc[json::utf8(key)] = alias.toJson();
    try {
        store_.setString(mapKey, QString::fromUtf8(json::dump(doc)));
        // After a successful write the store is the source again.
        unsaved_.reset();
    } catch (const Error& e) {
        debugLog(QStringLiteral("[DevicePrefs] save failed (in-memory fallback): ") + e.message());
        unsaved_ = std::move(map);
    }
}

} // namespace orv
