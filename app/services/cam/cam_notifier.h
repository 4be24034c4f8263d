#pragma once

#include "cam_state.h"
#include "core/clock.h"
#include "core/state_holder.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

class AppPrefsNotifier;
class CamHttpClient;
class CameraFinder;
class ConnectInit;
class SolarEventsClient;
class ClockSyncService;
class DevicePrefs;

// The one camera the application works with, and the only writer of its state. Every connect
// action of the screens comes in through here.
class CamNotifier : public StateHolder<CamState> {
    Q_OBJECT
public:
    static constexpr qint64 clockSyncMaxAgeSec = 86400;
    // Every connection sets the camera's clock for Japan's time zone.
    static constexpr qint64 jstOffsetMin = 540;
    // Waits for a restarting camera: polls on a client bounded by 3 s each.
    static constexpr Duration shortTimeout{3000};
    static constexpr Duration reachableDeadline{35000};
    static constexpr Duration rebootDeadline{90000};
    static constexpr Duration pollPause{2000};

    CamNotifier(Clock& clock, CameraFinder& finder, AppPrefsNotifier& appPrefs,
                DevicePrefs& devicePrefs, QObject* parent = nullptr);
    ~CamNotifier() override;

    // The clock sync reads the current camera from this holder, so it is made after it and
    // handed in here; without one no automatic clock sync starts.
    void setClockSyncService(ClockSyncService* service);

    // Never fail; the outcome is in the state (connected or error).
    QCoro::Task<> connectUsb();
    // Selects nothing: the caller picks from the list.
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll();
    // The same camera again (a reconnection, its entry tapped once more) keeps its last status
    // and picture until its set-up reads them anew; another camera starts from a state that
    // holds nothing of the previous one but the found list.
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
    // A status read at the selected camera's address by someone else (the loss recovery's
    // probe, the settings page's read): when another camera reported it, that camera is taken
    // as a new selection at this address. False, and nothing changed, when the status is the
    // selected camera's, either MAC is unknown, or the selection is elsewhere by now.
    bool anotherCameraAt(const CamEndpoint& at, const CamStatus& status);

    // Completes once the current connect-time set-up has written its default schedules and
    // read the status again (its clock sync may still run); at once when no set-up ever ran.
    QCoro::Task<> connectInitDone() const;
    void setRecoveryWaiting(bool waiting);
    void stopSolarEventsForRecovery();
    // Completes when the whole connect-time set-up has run for the camera found again.
    QCoro::Task<> reconnectAfterRecovery(CamEndpoint endpoint);
    // The lost camera never stopped answering at its address: the connection counts as
    // connected again, the status is read and the event stream opens again. The connect-time
    // writes are not repeated: the camera kept what the connection wrote, and a camera whose
    // streams keep failing would otherwise be written to on every attempt.
    QCoro::Task<> resumeAfterRecovery();
    // After a reboot or a network change: waits up to 35 s for the camera, then reads its status
    // and sets its clock. Never fails.
    QCoro::Task<> resyncClockAfterRecovery();
    // Reboots the camera after an update and waits up to 90 s for it to come back; gives the
    // firmware version it then reports (else the status's current one, or none). Never fails.
    QCoro::Task<std::optional<QString>> rebootAndRecoverAfterOta();

    // Set by the loss recovery while it watches the camera; told "status" when a read fails.
    std::function<void(const QString& reason)> commLossHandler;

    static bool _clockSyncDue(const CamStatus& status, qint64 nowUnix);
    // Whether `next` is the camera that `state` describes, the one its status and picture came
    // from: by MAC where both are known (blanks and case aside), else by device id where both
    // are known, else by address. A state without a camera describes none.
    static bool isSameCamera(const CamState& state, const CamEndpoint& next);
    // Whether `status` comes from another camera than `selected`: both MACs are known (blanks
    // and case aside) and differ. The USB-C link always has the same address, and on Wi-Fi a
    // camera may get the address another one had.
    static bool isAnotherCamera(const CamEndpoint& selected, const CamStatus& status);

signals:
    // The current camera is let go (a disconnect, or another camera selected), just before the
    // state without it is published: what was worked out from its status goes with it.
    void cameraForgotten();

private:
    // A selection up to its connect-time set-up, which the caller starts; `answered` is the
    // status of another camera found at the address of the one selected before, shown at once
    // as that camera's.
    void _enterSelection(CamEndpoint endpoint, std::optional<CamStatus> answered);
    // Another camera reported `status` at the address of the selected `at`: it is selected
    // there, under the MAC and device id it reported.
    void _takeAnotherCamera(const CamEndpoint& at, const CamStatus& status);
    // The connect-time set-up that follows every selection; its first step reads the status.
    QCoro::Task<> _onConnected();
    // Each step first checks that the run still belongs to the current selection (`run` is the
    // selection's generation): a newer selection has a run of its own, and an older run must
    // never write its defaults to the newly selected camera.
    QCoro::Task<> runConnectTimeInit(std::shared_ptr<ConnectInit> completer, quint64 run);
    QCoro::Task<> _initNightModeDefault();
    QCoro::Task<> _initSleepTimeDefault();
    QCoro::Task<> _resyncClockJst();
    void _startSolarEvents();
    void _stopSolarEvents();
    QCoro::Task<> _autoClockSync();

    std::unique_ptr<CamHttpClient> _shortTimeoutClient(const CamEndpoint& endpoint) const;
    QCoro::Task<bool> _waitUntilReachable(CamEndpoint endpoint);
    QCoro::Task<std::optional<QString>> _waitForReboot(CamEndpoint endpoint,
                                                       std::optional<QString> before);

    Clock& clock_;
    CameraFinder& finder_;
    AppPrefsNotifier& appPrefs_;
    DevicePrefs& devicePrefs_;
    QPointer<ClockSyncService> clockSync_;
    // Bumped by every selection, reconnection and disconnect: a read that finishes under another
    // generation belongs to a camera that is no longer current and must not write its endpoint
    // back, and a set-up run of another generation stops before its next step.
    quint64 generation_ = 0;
    // Bumped whenever a recovery stops the event stream: a set-up run that started before that
    // must not open the stream again at its end; only the run of the reconnection (or of a new
    // selection) does.
    quint64 eventsGeneration_ = 0;
    std::shared_ptr<ConnectInit> connectInit_;
    // A child of this holder, so that it never outlives it.
    QPointer<SolarEventsClient> solarEvents_;
};

} // namespace orv
