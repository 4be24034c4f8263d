#pragma once

#include "core/clock.h"
#include "core/prefs_store.h"
#include "device_alias.h"

#include <QList>
#include <utility>

namespace orv {

// The stored names, keyed as stored, in their stored order.
using DeviceAliasMap = QList<std::pair<QString, DeviceAlias>>;

// The camera names kept on this PC under "device_alias.map", at most 100 of them. Nothing here
// reports a failure. Names that could not be written (a failed write, or a stored set that cannot
// be read and so must not be overwritten) are kept in memory for the rest of the run; share one
// instance so that every reader sees them.
class DevicePrefs {
public:
    static constexpr int maxRecords = 100;

    DevicePrefs(PrefsStore& store, Clock& clock) : store_(store), clock_(clock) {}

    DeviceAliasMap getAll() const;
    std::optional<QString> getName(const QString& mac) const;
    // Refreshes the last-seen time of a camera that has a name; writes nothing for one without.
    void touch(const QString& mac, const std::optional<QString>& deviceId = std::nullopt);
    // Creates or replaces the camera's name; naming a camera does not count as seeing it.
    void setName(const QString& mac, const QString& name,
                 const std::optional<QString>& deviceId = std::nullopt);

    static QString _norm(const QString& mac) { return mac.toUpper(); }

private:
    struct Current {
        DeviceAliasMap map;
        bool storedReadable = true;
    };

    // The stored set, or nullopt (logged) when it cannot be read.
    std::optional<DeviceAliasMap> readStored() const;
    Current current() const;
    void _save(DeviceAliasMap map, bool storedReadable);

    PrefsStore& store_;
    Clock& clock_;
    std::optional<DeviceAliasMap> unsaved_;
};

} // namespace orv
