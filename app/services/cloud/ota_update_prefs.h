#pragma once

#include "core/clock.h"
#include "core/prefs_store.h"

#include <QMap>
#include <QString>
#include <optional>

namespace orv {

// What outlives the process for the cloud check: the firmware version last seen on each camera
// and the time of the last successful release read. Store failures are only logged.
class OtaUpdatePrefs {
public:
    static constexpr const char* lastKnownFwKey = "ota_last_known_fw.map";
    static constexpr const char* lastCheckKey = "ota_last_check_unix";
    static constexpr qint64 checkInterval = 86400;

    OtaUpdatePrefs(PrefsStore& store, Clock& clock);

    std::optional<QString> getLastKnownFw(const QString& deviceId) const;
    void setLastKnownFw(const QString& deviceId, const QString& version);
    std::optional<qint64> getLastCheckUnix() const;
    void setLastCheckNow();
    bool isCheckDue() const;

private:
    QMap<QString, QString> _loadMap() const;
    void _saveMap(const QMap<QString, QString>& map);

    PrefsStore& store_;
    Clock& clock_;
};

} // namespace orv
