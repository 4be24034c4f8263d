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

    bool autoPausedBySleep() const { return autoPausedBySleep_; }
    bool wasLiveAtSleep() const { return wasLiveAtSleep_; }

private:
    QCoro::Task<> _stopSource();
    void update(const PreviewStateChanges& changes) { setState(state().copyWith(changes)); }
    // Stops a source that is no longer in the state, without waiting.
    void dropSource(const std::shared_ptr<MjpegLpSource>& source);

    CamNotifier& cam_;
    Clock& clock_;
    WakeLock& wakeLock_;
    RecoveryLink* recovery_ = nullptr;
    bool autoPausedBySleep_ = false;
    bool wasLiveAtSleep_ = false;
};

} // namespace orv
