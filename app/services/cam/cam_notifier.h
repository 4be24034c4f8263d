#pragma once

#include "cam_state.h"
#include "core/clock.h"
#include "core/state_holder.h"

#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orv {

class AppPrefsNotifier;
class CameraFinder;
class ClockSyncService;
class DevicePrefs;

// The one camera the application works with, and the only writer of its state. Every connect
// action of the screens comes in through here.
class CamNotifier : public StateHolder<CamState> {
public:
    static constexpr qint64 clockSyncMaxAgeSec = 86400;

    CamNotifier(Clock& clock, CameraFinder& finder, AppPrefsNotifier& appPrefs,
                DevicePrefs& devicePrefs, QObject* parent = nullptr);
    ~CamNotifier() override;

    // The clock sync reads the current camera from this holder, so it is made after it and
    // handed in here; without one no automatic clock sync starts.
    void setClockSyncService(ClockSyncService* service) { clockSync_ = service; }

    // Never fail; the outcome is in the state (connected or error).
    QCoro::Task<> connectUsb();
    // Selects nothing: the caller picks from the list.
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll();
    void selectEndpoint(CamEndpoint endpoint);
    // The typed address as given, without a probe.
    void setManualEndpoint(const QString& address);
    // Never fails: a failed read is reported to commLossHandler as "status". With autoClockSync,
    // a clock found unset or stale starts a clock sync that runs on its own.
    QCoro::Task<> refreshStatus(bool autoClockSync = true);
    // Throws "Camera not connected" without a camera, else the request's error.
    QCoro::Task<QByteArray> takeSnapshot();
    void setSnapshotBytes(std::optional<QByteArray> bytes);
    void setSnapshotPath(std::optional<QString> path);
    // Forgets the current camera; results of reads still under way are dropped.
    void disconnect();

    // Set by the loss recovery while it watches the camera; told "status" when a read fails.
    std::function<void(const QString& reason)> commLossHandler;

    static bool _clockSyncDue(const CamStatus& status, qint64 nowUnix);

private:
    // The connect-time set-up that follows every selection; its first step reads the status.
    QCoro::Task<> _onConnected();
    QCoro::Task<> _autoClockSync();

    Clock& clock_;
    CameraFinder& finder_;
    AppPrefsNotifier& appPrefs_;
    DevicePrefs& devicePrefs_;
    QPointer<ClockSyncService> clockSync_;
    // Bumped by every selection and disconnect: a read that finishes under another generation
    // belongs to a camera that is no longer current and must not write its endpoint back.
    quint64 generation_ = 0;
};

} // namespace orv
