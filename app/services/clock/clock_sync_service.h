#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/lab_settings.h"
#include "sntp_client.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace orv {

class CamNotifier;

class ClockSyncError : public Error {
public:
    using Error::Error;
};

// The instant as the camera takes it: UTC, milliseconds always, microseconds when not zero.
QString utcIso8601(WallTime time);

// Sets the current camera's clock: from the first time server that answers, else from the PC.
class ClockSyncService : public QObject {
public:
    ClockSyncService(Clock& clock, CamNotifier& cam,
                     QStringList sntpServers = LabSettings{}.sntpServers,
                     QObject* parent = nullptr);

    // Ends with a status read that starts no further sync. Throws ClockSyncError "Failed to sync
    // clock: " + the cause when no camera is selected (nothing is sent) or the post fails.
    QCoro::Task<> syncClock(bool manual = false,
                            std::optional<qint64> manualTzOffsetMin = std::nullopt);

private:
    Clock& clock_;
    QPointer<CamNotifier> cam_;
    QStringList servers_;
    SntpClient sntp_;
};

} // namespace orv
