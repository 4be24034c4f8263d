#pragma once

#include "core/clock.h"
#include "core/state_holder.h"
#include "preview_link.h"
#include "preview_state.h"

#include <qcoro/qcorotask.h>

namespace orv {

class AppPrefsNotifier;
class CamNotifier;
class RecoveryLink;
class WakeLock;

// Decides what the preview of the current camera shows: its snapshot, the live stream, loading,
// an error, or live paused. Owns the live source while live plays, tells the loss recovery which
// source to watch, and follows the camera's sleep period. Every step after a wait first checks
// that the controller still exists: a disposed controller writes nothing, and a source it was
// starting is stopped.
class PreviewController : public StateHolder<PreviewState>, public PreviewLink {
public:
    static inline const QString snapshotFailedText =
        QStringLiteral("スナップショットを取得できません");
    static inline const QString noCameraText = QStringLiteral("カメラが接続されていません");
    static inline const QString liveFailedText = QStringLiteral("映像を再生できません");

    // Reads the preferred quality once and fetches a snapshot right after the current step.
    PreviewController(CamNotifier& cam, const AppPrefsNotifier& appPrefs, Clock& clock,
                      WakeLock& wakeLock, QObject* parent = nullptr);
    ~PreviewController() override;

    // The loss recovery is made alongside and calls this controller too, so it is linked here.
    void setRecovery(RecoveryLink* recovery) { recovery_ = recovery; }

    QCoro::Task<bool> showSnapshot();
    QCoro::Task<> showLive() override;
    QCoro::Task<> stopLive() override;
    QCoro::Task<> pauseLive();
    QCoro::Task<> resumeLive();
    QCoro::Task<> retry();
    SleepTransition onSleepModeChanged(bool sleeping);
    void deferAutoResumeAfterSleep() override;
    QCoro::Task<> reevaluateForEndpoint();
    void onUserTapLive();

    // While the application is in the background nothing starts live or takes the wake lock: a
    // start asked for meanwhile (the end of the sleep period, a recovery that found the camera)
    // is held and made when the application comes back.
    void onAppBackground();
    void onAppForeground();
    bool liveHeldForForeground() const { return resumeOnForeground_; }

    // Raised by every start of a snapshot or of live: a flow that started one learns from it
    // whether a later choice has replaced it.
    quint64 requestSerial() const { return requestSerial_; }

    bool autoPausedBySleep() const { return autoPausedBySleep_; }

private:
    QCoro::Task<> _stopSource();
    // Stops a source that is no longer in the state, without waiting.
    void dropSource(const std::shared_ptr<MjpegLpSource>& source);
    // Whether a start of live made as `request` for the camera at `endpoint` may still write:
    // no later choice replaced it and that camera is still the selected one.
    bool stillCurrent(quint64 request, const CamEndpoint& endpoint) const;

    CamNotifier& cam_;
    Clock& clock_;
    WakeLock& wakeLock_;
    RecoveryLink* recovery_ = nullptr;
    bool autoPausedBySleep_ = false;
    bool wasLiveAtSleep_ = false;
    // A stop or pause that waited leaves the state to a start made meanwhile, and a start whose
    // wait ended after a later one began drops its result.
    quint64 requestSerial_ = 0;
    bool inBackground_ = false;
    bool resumeOnForeground_ = false;
};

} // namespace orv
