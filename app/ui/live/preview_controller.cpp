/*
 * Runs the preview's snapshot and live flows as coroutines over the PreviewState held by the
 * StateHolder base. Each flow that starts something takes a new requestSerial_ and awaits.
 * Afterwards it writes only if the controller still exists and no later flow has raised the
 * serial, and a live start also needs the same camera address to still be selected. A live source
 * is made per start, kept in the state and handed to the recovery link by attach and detach.
 * Background and sleep flags hold live, or resume it, across window and camera sleep changes.
 */
#include "preview_controller.h"

#include "core/guarded.h"
#include "recovery_link.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/prefs/app_prefs_notifier.h"

#include <QPointer>

namespace orv {

namespace {

PreviewState initialState(const AppPrefsNotifier& appPrefs) {
    PreviewState state;
    // Only fhd selects FHD; any other default quality makes live ask for 720p.
    state.useFhd = appPrefs.state().defaultQuality == DefaultQuality::fhd;
    return state;
}

} // namespace

PreviewController::PreviewController(CamNotifier& cam, const AppPrefsNotifier& appPrefs,
                                     Clock& clock, WakeLock& wakeLock, QObject* parent)
    : StateHolder(initialState(appPrefs), parent), cam_(cam), clock_(clock), wakeLock_(wakeLock) {
    // Posted, so the first snapshot runs after the constructor; ConnectedScope links the recovery
    // in between, so showSnapshot's stopByUser can reach it.
    postGuarded(this, lcUi(), QStringLiteral("[PreviewController] first snapshot"),
                [this] { return showSnapshot(); });
}

PreviewController::~PreviewController() {
    // The wake lock goes with the controller; the view leaves with the panel.
    if (const auto source = state().source)
        source->stop();
}

void PreviewController::dropSource(const std::shared_ptr<MjpegLpSource>& source) {
    if (recovery_)
        recovery_->detachLiveSource();
    source->stop();
}

bool PreviewController::stillCurrent(quint64 request, const CamEndpoint& endpoint) const {
    const std::optional<CamEndpoint>& selected = cam_.state().endpoint;
    // Only the address is compared, so the same IP with a different MAC still counts as current.
    return request == requestSerial_ && selected && selected->ip == endpoint.ip;
}

QCoro::Task<bool> PreviewController::showSnapshot() {
    QPointer<PreviewController> self(this);
    const quint64 request = ++requestSerial_;
    // A snapshot cancels any live start held for the foreground.
    resumeOnForeground_ = false;
    if (recovery_)
        recovery_->stopByUser();
    co_await _stopSource();
    // Example: this call takes serial 5 and a showLive made during the stop takes 6; on resuming,
    // 5 differs from 6 and this returns false without writing.
    if (!self || request != requestSerial_)
        co_return false;
    update({.mode = PreviewMode::loading, .liveRequested = false, .clearError = true});
    bool fetched = false;
    try {
        co_await cam_.takeSnapshot();
        fetched = true;
    } catch (const std::exception&) {
    }
    // A choice made while the snapshot loaded (live, another snapshot) owns the state now.
    if (!self || request != requestSerial_)
        co_return false;
    if (!fetched) {
        update({.mode = PreviewMode::error, .error = snapshotFailedText});
        co_return false;
    }
    update({.mode = PreviewMode::snapshot, .clearError = true});
    co_return true;
}

QCoro::Task<> PreviewController::showLive() {
    QPointer<PreviewController> self(this);
    const quint64 request = ++requestSerial_;
    // In the background only the wish is kept; onAppForeground calls showLive again, which takes a
    // fresh serial.
    if (inBackground_) {
        resumeOnForeground_ = true;
        co_return;
    }
    // Set before the endpoint check, so retry and a change of camera choose live even after the
    // no-camera error.
    update({.liveRequested = true, .clearError = true});
    const std::optional<CamEndpoint> endpoint = cam_.state().endpoint;
    if (!endpoint) {
        update({.mode = PreviewMode::error, .error = noCameraText});
        co_return;
    }
    co_await _stopSource();
    if (!self || !stillCurrent(request, *endpoint))
        co_return;
    update({.mode = PreviewMode::loading});

    bool failed = false;
    std::shared_ptr<MjpegLpSource> source;
    try {
        // Construction can throw when the address cannot make a stream URL, and that counts as a
        // live failure below.
        source = std::make_shared<MjpegLpSource>(
            *endpoint, state().useFhd ? QStringLiteral("fhd") : QStringLiteral("720p"), clock_,
            wakeLock_);
        co_await source->start();
        // The controller is gone, so nothing else would ever stop this source and release its wake
        // lock.
        if (!self) {
            co_await source->stop();
            co_return;
        }
        // Another camera selected, a later choice, or the window gone to the background while
        // the wake lock was taken: this start's source must not play, nor keep the lock.
        if (!stillCurrent(request, *endpoint) || inBackground_) {
            // Only the newest request, stopped because the window went to the background, is held
            // for the foreground; a replaced one is dropped.
            if (inBackground_ && request == requestSerial_)
                resumeOnForeground_ = true;
            source->stop();
            co_return;
        }
        update({.mode = PreviewMode::live, .source = source});
        if (recovery_)
            recovery_->attachLiveSource(source);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed && self) {
        // A source that already reached the state is left to later stops; only one that never got
        // there is stopped here.
        if (source && state().source != source)
            source->stop();
        if (request == requestSerial_)
            update({.mode = PreviewMode::error, .error = liveFailedText});
    }
}

QCoro::Task<> PreviewController::stopLive() {
    QPointer<PreviewController> self(this);
    resumeOnForeground_ = false;
    const auto source = state().source;
    if (!source)
        co_return;
    // Read, not raised: a start made during this stop's wait raises the serial and keeps its own
    // state.
    const quint64 request = requestSerial_;
    if (recovery_)
        recovery_->stopByUser();
    // The last frame stays on screen as the snapshot.
    const QByteArray frame = source->captureFrame();
    if (!frame.isEmpty())
        cam_.setSnapshotBytes(frame);
    co_await _stopSource();
    if (!self || request != requestSerial_)
        co_return;
    // paused keeps liveRequested true, so retry and a change of endpoint go back to live, whereas
    // pauseLive sets it false.
    update({.mode = PreviewMode::paused, .liveRequested = true, .clearSource = true});
}

QCoro::Task<> PreviewController::pauseLive() {
    QPointer<PreviewController> self(this);
    resumeOnForeground_ = false;
    if (!state().source)
        co_return;
    const quint64 request = requestSerial_;
    co_await _stopSource();
    if (!self || request != requestSerial_)
        co_return;
    update({.mode = PreviewMode::snapshot, .liveRequested = false, .clearSource = true});
}

QCoro::Task<> PreviewController::resumeLive() {
    co_await showLive();
}

QCoro::Task<> PreviewController::retry() {
    if (state().liveRequested)
        co_await showLive();
    else
        co_await showSnapshot();
}

QCoro::Task<> PreviewController::reevaluateForEndpoint() {
    if (state().liveRequested)
        co_await showLive();
    else
        co_await showSnapshot();
}

QCoro::Task<> PreviewController::_stopSource() {
    QPointer<PreviewController> self(this);
    const auto source = state().source;
    if (!source)
        co_return;
    if (recovery_)
        recovery_->detachLiveSource();
    co_await source->stop();
    if (!self)
        co_return;
    // A start that finished meanwhile put its own source in; that one stays.
    if (state().source == source)
        update({.clearSource = true});
}

SleepTransition PreviewController::onSleepModeChanged(bool sleeping) {
    if (sleeping) {
        // A start held while the window was away was meant for the time outside this period.
        resumeOnForeground_ = false;
        // Only a playing stream is remembered; loading, paused or error enter idle, and nothing is
        // resumed later.
        wasLiveAtSleep_ = state().mode == PreviewMode::live;
        if (!wasLiveAtSleep_)
            return SleepTransition::enteredIdle;
        // pauseLive runs without being awaited, so autoPausedBySleep_ is set before the pause
        // finishes.
        detached(lcUi(), QStringLiteral("[PreviewController] sleep pause"), pauseLive());
        autoPausedBySleep_ = true;
        return SleepTransition::autoPaused;
    }
    // Resumes only after a pause this controller made for sleep, and only if live is not playing
    // again by now.
    const bool resume = autoPausedBySleep_ && wasLiveAtSleep_ && state().mode != PreviewMode::live;
    autoPausedBySleep_ = false;
    wasLiveAtSleep_ = false;
    if (!resume)
        return SleepTransition::exitedIdle;
    detached(lcUi(), QStringLiteral("[PreviewController] sleep resume"), resumeLive());
    return SleepTransition::autoResumed;
}

void PreviewController::deferAutoResumeAfterSleep() {
    resumeOnForeground_ = false;
    // Sets both flags as a sleep pause would, so the next onSleepModeChanged(false) finds mode
    // snapshot and resumes live.
    autoPausedBySleep_ = true;
    wasLiveAtSleep_ = true;
    // Dropping the source also releases its wake lock and its watcher.
    if (const auto source = state().source)
        dropSource(source);
    update({.mode = PreviewMode::snapshot, .liveRequested = false, .clearSource = true});
}

void PreviewController::onAppBackground() {
    inBackground_ = true;
}

void PreviewController::onAppForeground() {
    inBackground_ = false;
    // The hold is cleared before showLive starts, so one hold gives one start.
    if (std::exchange(resumeOnForeground_, false))
        detached(lcUi(), QStringLiteral("[PreviewController] live"), showLive());
}

void PreviewController::onUserTapLive() {
    // While recovery is not normal, a tap asks for an immediate check instead of a start, and the
    // sleep flag stays unchanged.
    if (recovery_ && !recovery_->phaseIsNormal()) {
        recovery_->checkNow();
        return;
    }
    // A user start cancels the sleep auto-resume, so the end of the sleep period does not start
    // live a second time.
    autoPausedBySleep_ = false;
    detached(lcUi(), QStringLiteral("[PreviewController] live"), showLive());
}

} // namespace orv
