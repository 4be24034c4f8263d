#pragma once

#include "core/clock.h"
#include "core/state_holder.h"
#include "models/cam_endpoint.h"
#include "recovery_cam.h"
#include "recovery_link.h"
#include "recovery_state.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

class AppPrefsNotifier;
class CameraFinder;
class MjpegLpSource;
class PreviewLink;

// Watches a playing live stream for signs that the camera has gone (no frame for 10 s, a stream
// failure, a failed status read, a lost event stream) and then brings the camera back: live
// stops with its last frame on screen, the connection is marked as waiting, and recovery cycles
// look for the same camera (by MAC, else device id): five short ones that first probe its last
// address, then one search every ten minutes. Once it answers, the camera is reconnected and
// live resumes, or waits for the end of the camera's sleep period. Work that finds the
// recovery stopped or the controller gone after a wait drops its result.
class RecoveryController : public StateHolder<RecoveryState>, public RecoveryLink {
public:
    static constexpr Duration watchdogTick{2000};
    static constexpr Duration frameTimeout{10000};
    static constexpr Duration shortRetryDelay{30000};
    static constexpr Duration pollingDelay{600000};
    static constexpr Duration busyDelay{5000};
    static constexpr Duration foregroundDelay{1000};
    static constexpr Duration probeTimeout{3000};
    static constexpr int shortAttempts = 5;
    // Live that a recovery of a camera that never stopped answering resumed counts as back only
    // once it has lasted this long: a loss of its streams before that, while its status still
    // answers, means the recovery did not hold, and its schedule goes on where it stopped instead
    // of starting again at once. A camera whose status does not answer then is a new loss.
    static constexpr Duration settleTime{30000};

    // Registers itself as the camera holder's comm-loss handler, replacing any earlier one.
    // `discovery` is this controller's own.
    RecoveryController(Clock& clock, RecoveryCam& cam, const AppPrefsNotifier& appPrefs,
                       std::unique_ptr<CameraFinder> discovery, QObject* parent = nullptr);
    ~RecoveryController() override;

    // The preview is made alongside and calls this controller too, so it is linked here.
    void setPreview(PreviewLink* preview) { preview_ = preview; }

    void attachLiveSource(std::shared_ptr<MjpegLpSource> source) override;
    void detachLiveSource() override;
    // The one entry of a loss: "frame_timeout", "stream_error", "status" or "sse".
    void suspectLoss(const QString& reason);
    // Runs a cycle at once while a recovery searches (the overlay's button, a tap on live).
    void checkNow() override;
    // The user chose another preview: the recovery ends and the connection counts as
    // connected again.
    void stopByUser() override;
    // The current camera changed elsewhere: the recovery ends, the connection state is left to
    // whoever changed it.
    void onExternalEndpointChange();
    void onAppBackground();
    void onAppForeground();
    bool phaseIsNormal() const override { return state().phase == RecoveryPhase::normal; }

    // The running recovery took up the schedule of one that had just resumed live.
    bool resumedSchedule() const { return resumedSchedule_; }
    // The last recovery ended because its camera was found (not stopped).
    bool foundAgain() const { return foundAgain_; }

    bool cycleRunning() const { return cycleRunning_; }
    bool reconnecting() const { return reconnecting_; }
    const std::optional<QString>& targetMac() const { return targetMac_; }
    const std::optional<QString>& targetDeviceId() const { return targetDeviceId_; }

    // Trimmed and upper-cased; none for an absent or blank text.
    static std::optional<QString> _normMac(const std::optional<QString>& mac);
    // Whether a candidate with this device id and MAC is the lost camera: the MACs decide when
    // both are known, else the device ids; with nothing known of the lost camera any camera is.
    static bool _sameDevice(const std::optional<QString>& targetMac,
                            const std::optional<QString>& targetDeviceId,
                            const std::optional<QString>& deviceId,
                            const std::optional<QString>& mac);

private:
    struct CommLossForwarder;
    // What the status read after a quick loss found, when there was one.
    enum class LossCheck { none, answered, silent };

    void _onCommLoss(const QString& reason);
    void _onStreamError();
    // Reads the status once, with the probe's time-outs, to tell a quick loss of the streams of
    // a camera that still answers from a camera gone again; then takes the loss.
    QCoro::Task<> checkQuickLoss(QString reason);
    // The loss taken: live stopped, the event stream stopped, the connection waiting, and the
    // first cycle at once, or the schedule of the recovery before taken up again.
    void beginRecovery(const QString& reason, LossCheck check);
    void _armWatchdog();
    void watchdogFired();
    void _scheduleCycle(Duration delay);
    QCoro::Task<> _runScheduledCycle();
    QCoro::Task<std::optional<CamEndpoint>> _runCycle(bool isShort);
    QCoro::Task<std::optional<CamEndpoint>> _discoverAndMatch(CamEndpoint last);
    QCoro::Task<std::optional<CamEndpoint>> _probeStatus(CamEndpoint endpoint);
    bool _sameDevice(const std::optional<QString>& deviceId,
                     const std::optional<QString>& mac) const;
    QCoro::Task<> _onRecovered(CamEndpoint found);
    void _stopInternal(bool clearWaiting);
    // After a cycle that found nothing: the next short cycle in 30 s, or after the fifth the
    // move to polling, one cycle every 600 s.
    void scheduleAfterMiss();
    // Whether the current camera is the one being reconnected, so that the change the
    // reconnection makes to the endpoint is told from another camera selected meanwhile.
    bool isReconnectingTo(const std::optional<CamEndpoint>& current) const;
    // A search is under way: the phases in which cycles run. While the found camera is being
    // reconnected no further cycle may start.
    bool searching() const;
    QDateTime localNow() const;

    Clock& clock_;
    RecoveryCam& cam_;
    const AppPrefsNotifier& appPrefs_;
    // Shared with the cycles that use it, so that a cycle still running when the controller
    // goes ends its network work on a live object.
    std::shared_ptr<CameraFinder> discovery_;
    PreviewLink* preview_ = nullptr;
    std::shared_ptr<MjpegLpSource> liveSource_;
    std::optional<MonoTime> attachedAt_;
    std::unique_ptr<ClockTimer> watchdogTimer_;
    std::unique_ptr<ClockTimer> cycleTimer_;
    bool cycleRunning_ = false;
    bool inBackground_ = false;
    quint64 generation_ = 0;
    // Raised whenever the watched source or the camera changes; a quick loss's status read that
    // finds it raised drops its result.
    quint64 watchGeneration_ = 0;
    // The watch that a quick loss's status read is running for: further signals of that watch
    // are the same loss.
    std::optional<quint64> checkingFor_;
    bool reconnecting_ = false;
    std::optional<CamEndpoint> reconnectingTo_;
    // No probe of the lost camera's address has failed since the loss, and the loss was not a
    // failed status read: the camera never stopped answering, and finding it needs no new
    // connection.
    bool answeredSinceLoss_ = false;
    // The camera's uptime as last read before the loss, and as its last answered probe gave
    // it: a smaller one means it restarted meanwhile, however quickly, and needs a new
    // connection.
    std::optional<qint64> uptimeAtLoss_;
    std::optional<qint64> probedUptime_;
    // Where the schedule of the recovery that last resumed live stood, and when it resumed;
    // kept only when that camera answered throughout.
    std::optional<RecoveryState> settling_;
    MonoTime settlingSince_{};
    bool resumedSchedule_ = false;
    bool foundAgain_ = false;
    std::optional<QString> targetMac_;
    std::optional<QString> targetDeviceId_;
};

} // namespace orv
