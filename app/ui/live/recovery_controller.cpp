#include "recovery_controller.h"

#include "core/guarded.h"
#include "core/log.h"
#include "mjpeg_lp_source.h"
#include "preview_link.h"
#include "services/cam_http_client.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"

#include <QPointer>

namespace orv {

// The comm-loss handler this controller puts into the camera holder; its owner tells the
// controller's own handler from one that a later controller put there.
struct RecoveryController::CommLossForwarder {
    RecoveryController* owner;
    QPointer<RecoveryController> alive;

    void operator()(const QString& reason) const {
        if (alive)
            alive->_onCommLoss(reason);
    }
};

RecoveryController::RecoveryController(Clock& clock, RecoveryCam& cam,
                                       const AppPrefsNotifier& appPrefs,
                                       std::unique_ptr<CameraFinder> discovery, QObject* parent)
    : StateHolder(RecoveryState{}, parent), clock_(clock), cam_(cam), appPrefs_(appPrefs),
      discovery_(std::move(discovery)), watchdogTimer_(clock.createTimer()),
      cycleTimer_(clock.createTimer()) {
    QObject::connect(watchdogTimer_.get(), &ClockTimer::timeout, this, [this] { watchdogFired(); });
    QObject::connect(cycleTimer_.get(), &ClockTimer::timeout, this, [this] {
        detached(lcUi(), QStringLiteral("[Recovery] scheduled cycle"), _runScheduledCycle());
    });
    cam_.setCommLossHandler(CommLossForwarder{this, this});
}

RecoveryController::~RecoveryController() {
    ++generation_;
    watchdogTimer_->stop();
    cycleTimer_->stop();
    if (liveSource_)
        liveSource_->onStreamError = nullptr;
    // A controller made after this one may have put its own handler in; that one stays.
    try {
        if (const auto* handler = cam_.commLossHandler().target<CommLossForwarder>();
            handler && handler->owner == this)
            cam_.setCommLossHandler(nullptr);
    } catch (const std::exception&) {
        // Going away goes on whatever the holder says.
    }
}

std::optional<QString> RecoveryController::_normMac(const std::optional<QString>& mac) {
    if (!mac)
        return std::nullopt;
    const QString trimmed = mac->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toUpper();
}

bool RecoveryController::_sameDevice(const std::optional<QString>& targetMac,
                                     const std::optional<QString>& targetDeviceId,
                                     const std::optional<QString>& deviceId,
                                     const std::optional<QString>& mac) {
    const std::optional<QString> normalised = _normMac(mac);
    if (targetMac && normalised)
        return *targetMac == *normalised;
    if (targetDeviceId && deviceId)
        return *targetDeviceId == *deviceId;
    return !targetMac && !targetDeviceId;
}

bool RecoveryController::_sameDevice(const std::optional<QString>& deviceId,
                                     const std::optional<QString>& mac) const {
    return _sameDevice(targetMac_, targetDeviceId_, deviceId, mac);
}

bool RecoveryController::searching() const {
    return state().phase == RecoveryPhase::shortRetry ||
           state().phase == RecoveryPhase::recoveryPolling;
}

QDateTime RecoveryController::localNow() const {
    return QDateTime::fromMSecsSinceEpoch(clock_.nowUnixMillis());
}

void RecoveryController::attachLiveSource(std::shared_ptr<MjpegLpSource> source) {
    ++watchGeneration_;
    liveSource_ = std::move(source);
    attachedAt_ = clock_.monotonicNow();
    liveSource_->onStreamError = [self = QPointer(this)] {
        if (self)
            self->_onStreamError();
    };
    _armWatchdog();
}

void RecoveryController::detachLiveSource() {
    ++watchGeneration_;
    if (liveSource_)
        liveSource_->onStreamError = nullptr;
    liveSource_.reset();
    attachedAt_.reset();
    watchdogTimer_->stop();
}

void RecoveryController::_onCommLoss(const QString& reason) {
    suspectLoss(reason);
}

void RecoveryController::_onStreamError() {
    suspectLoss(QStringLiteral("stream_error"));
}

void RecoveryController::_armWatchdog() {
    watchdogTimer_->stop();
    if (!inBackground_ && state().phase == RecoveryPhase::normal && liveSource_)
        watchdogTimer_->start(watchdogTick);
}

void RecoveryController::watchdogFired() {
    if (!liveSource_ || inBackground_ || state().phase != RecoveryPhase::normal)
        return;
    // Time in which the view is hidden does not count.
    if (!liveSource_->visible()) {
        _armWatchdog();
        return;
    }
    const MonoTime now = clock_.monotonicNow();
    const MonoTime reference = liveSource_->lastFrameAt().value_or(attachedAt_.value_or(now));
    if (now - reference < frameTimeout) {
        _armWatchdog();
        return;
    }
    suspectLoss(QStringLiteral("frame_timeout"));
}

void RecoveryController::suspectLoss(const QString& reason) {
    if (state().phase != RecoveryPhase::normal || inBackground_ || !liveSource_ ||
        checkingFor_ == watchGeneration_)
        return;
    const CamState& cam = cam_.camState();
    if (!cam.endpoint)
        return;
    const CamEndpoint& endpoint = *cam.endpoint;
    targetMac_ = _normMac(endpoint.mac ? endpoint.mac
                                       : (cam.status ? cam.status->macAddress : std::nullopt));
    if (!targetMac_)
        targetMac_ = _normMac(appPrefs_.state().lastSelectedMac);
    targetDeviceId_ = endpoint.deviceId ? endpoint.deviceId
                      : cam.status      ? std::optional<QString>(cam.status->deviceId)
                                        : std::nullopt;
    // Streams that fail again soon after a recovery of a camera that answered throughout are
    // the same trouble again only while the camera still answers; a camera really gone is
    // nearly always noticed first by its streams. A failed status read needs no such look.
    if (settling_ && reason != QLatin1String("status") &&
        clock_.monotonicNow() - settlingSince_ < settleTime) {
        detached(lcUi(), QStringLiteral("[Recovery] quick loss check"), checkQuickLoss(reason));
        return;
    }
    beginRecovery(reason, LossCheck::none);
}

QCoro::Task<> RecoveryController::checkQuickLoss(QString reason) {
    QPointer self(this);
    const quint64 watched = watchGeneration_;
    checkingFor_ = watched;
    auto probe = _probeStatus(*cam_.camState().endpoint);
    const bool answers = (co_await probe).has_value();
    if (!self)
        co_return;
    if (checkingFor_ == watched)
        checkingFor_.reset();
    // Live stopped or started again, another camera or the background meanwhile: the loss this
    // read was about is not the one to judge any more.
    if (watched != watchGeneration_ || state().phase != RecoveryPhase::normal || inBackground_ ||
        !liveSource_ || !cam_.camState().endpoint)
        co_return;
    beginRecovery(reason, answers ? LossCheck::answered : LossCheck::silent);
}

void RecoveryController::beginRecovery(const QString& reason, LossCheck check) {
    const bool resumes = check == LossCheck::answered && settling_;
    if (resumes)
        debugLog(lcUi(),
                 QStringLiteral("[Recovery] 回復直後の接続喪失疑い（%1）→ 予定の周期で再確認")
                     .arg(reason));
    else
        debugLog(lcUi(), QStringLiteral("[Recovery] 接続喪失疑い（%1）→ フェーズ1 短期リトライ開始")
                             .arg(reason));

    const CamState& cam = cam_.camState();
    // A failed status read, or a status that did not answer the look after a quick loss, is
    // the camera not answering; the other signals leave it to the first probe.
    answeredSinceLoss_ = reason != QLatin1String("status") && check != LossCheck::silent;
    uptimeAtLoss_ = cam.status ? std::optional<qint64>(cam.status->uptimeSec) : std::nullopt;

    watchdogTimer_->stop();
    // Its first part runs now, while no recovery runs, so that its stopByUser finds nothing to
    // stop and the last frame is captured before the source goes.
    if (preview_)
        detached(lcUi(), QStringLiteral("[Recovery] live stop"), preview_->stopLive());
    cam_.stopSolarEventsForRecovery();
    cam_.setRecoveryWaiting(true);
    resumedSchedule_ = resumes;
    foundAgain_ = false;
    if (resumes) {
        // As if the cycle that found the camera had missed.
        RecoveryState again;
        again.phase = settling_->phase;
        again.attempt = settling_->attempt;
        settling_.reset();
        setState(again);
        scheduleAfterMiss();
        return;
    }
    settling_.reset();
    RecoveryState start;
    start.phase = RecoveryPhase::shortRetry;
    setState(start);
    _scheduleCycle(Duration::zero());
}

void RecoveryController::_scheduleCycle(Duration delay) {
    cycleTimer_->stop();
    update({.nextCheckAt = localNow().addMSecs(delay.count()), .checking = false});
    cycleTimer_->start(delay);
}

QCoro::Task<> RecoveryController::_runScheduledCycle() {
    QPointer self(this);
    if (!searching() || inBackground_)
        co_return;
    if (cycleRunning_) {
        _scheduleCycle(busyDelay);
        co_return;
    }
    cycleRunning_ = true;
    const quint64 generation = generation_;
    const bool isShort = state().phase == RecoveryPhase::shortRetry;
    RecoveryStateChanges starting{.checking = true};
    if (isShort)
        starting.attempt = state().attempt + 1;
    update(starting);

    std::optional<CamEndpoint> hit;
    try {
        auto cycle = _runCycle(isShort);
        hit = co_await cycle;
    } catch (const std::exception& e) {
        debugLog(lcUi(),
                 QStringLiteral("[Recovery] サイクル実行エラー: ") + QString::fromUtf8(e.what()));
    }
    // A controller that went writes nothing, not even its own flag.
    if (!self)
        co_return;
    cycleRunning_ = false;
    if (generation != generation_)
        co_return;

    if (hit) {
        auto recovered = _onRecovered(*hit);
        co_await recovered;
        co_return;
    }
    answeredSinceLoss_ = false;
    scheduleAfterMiss();
}

void RecoveryController::scheduleAfterMiss() {
    if (state().phase == RecoveryPhase::shortRetry && state().attempt >= shortAttempts) {
        debugLog(lcUi(), QStringLiteral("[Recovery] 短期リトライ全滅 → フェーズ2 "
                                        "リカバリーポーリング（10min 周期）"));
        update({.phase = RecoveryPhase::recoveryPolling});
        _scheduleCycle(pollingDelay);
    } else if (state().phase == RecoveryPhase::shortRetry) {
        _scheduleCycle(shortRetryDelay);
    } else {
        _scheduleCycle(pollingDelay);
    }
}

QCoro::Task<std::optional<CamEndpoint>> RecoveryController::_runCycle(bool isShort) {
    QPointer self(this);
    // The lost camera: the endpoint does not change while a recovery runs.
    const std::optional<CamEndpoint> last = cam_.camState().endpoint;
    if (!last)
        co_return std::nullopt;
    const quint64 generation = generation_;
    if (isShort) {
        auto probe = _probeStatus(*last);
        const std::optional<CamEndpoint> hit = co_await probe;
        // Another camera found at the address was selected there, which ended this recovery.
        if (!self || generation != generation_)
            co_return std::nullopt;
        if (hit)
            co_return hit;
        answeredSinceLoss_ = false;
    }
    auto search = _discoverAndMatch(*last);
    co_return co_await search;
}

QCoro::Task<std::optional<CamEndpoint>> RecoveryController::_discoverAndMatch(CamEndpoint last) {
    QPointer self(this);
    const std::shared_ptr<CameraFinder> discovery = discovery_;
    QList<CamEndpoint> candidates;
    if (last.method == DiscoveryMethod::usbDirect) {
        auto probe = discovery->_tryUsbDirect();
        const std::optional<CamEndpoint> found = co_await probe;
        if (found)
            candidates.append(*found);
    } else {
        std::optional<QString> hint = appPrefs_.state().subnetOverride;
        if (hint && hint->isEmpty())
            hint.reset();
        auto search = discovery->discoverWirelessAll(hint);
        candidates = co_await search;
    }
    if (!self)
        co_return std::nullopt;
    for (const CamEndpoint& candidate : candidates) {
        // One at the lost camera's address is asked all the same: another camera there is
        // selected in its place.
        if ((candidate.mac || candidate.deviceId) &&
            !_sameDevice(candidate.deviceId, candidate.mac) && candidate.ip != last.ip)
            continue;
        auto probe = _probeStatus(candidate);
        const std::optional<CamEndpoint> hit = co_await probe;
        if (!self)
            co_return std::nullopt;
        if (hit)
            co_return hit;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CamEndpoint>> RecoveryController::_probeStatus(CamEndpoint endpoint) {
    QPointer self(this);
    std::optional<CamStatus> status;
    try {
        CamHttpClient client(clock_, endpoint);
        client.setTimeouts(probeTimeout, probeTimeout, probeTimeout);
        auto read = client.getStatus();
        status = co_await read;
    } catch (const std::exception&) {
        // Not there (yet), or not a camera: a miss like any other.
    }
    if (!self || !status)
        co_return std::nullopt;
    if (!_sameDevice(std::optional<QString>(status->deviceId), status->macAddress)) {
        // Not the lost camera. Another one where it was (the USB-C link's one address, or an
        // address the network gave anew) is the camera there now, as if the user had picked
        // it: the holder selects it, and its new endpoint ends this recovery.
        const std::optional<CamEndpoint> lost = cam_.camState().endpoint;
        if (lost && lost->ip == endpoint.ip)
            cam_.anotherCameraAt(endpoint, *status);
        co_return std::nullopt;
    }
    probedUptime_ = status->uptimeSec;
    CamEndpoint found = endpoint;
    found.rtspPort = int(status->rtspPort);
    if (const std::optional<QString> mac = _normMac(status->macAddress))
        found.mac = mac;
    found.deviceId = status->deviceId;
    co_return found;
}

QCoro::Task<> RecoveryController::_onRecovered(CamEndpoint found) {
    QPointer self(this);
    const quint64 generation = generation_;
    cycleTimer_->stop();
    const RecoveryState searched = state();
    update({.phase = RecoveryPhase::recovered, .clearNextCheckAt = true, .checking = false});
    debugLog(lcUi(), QStringLiteral("[Recovery] 回復検知（%1）→ 回復時処理を実行").arg(found.ip));

    const std::optional<CamEndpoint> last = cam_.camState().endpoint;
    const bool restarted = uptimeAtLoss_ && probedUptime_ && *probedUptime_ < *uptimeAtLoss_;
    const bool answeredThroughout =
        answeredSinceLoss_ && !restarted && last && last->ip == found.ip;
    // The endpoint changes during the reconnection; the key listener must not take that for a
    // change made elsewhere.
    reconnecting_ = true;
    reconnectingTo_ = answeredThroughout ? *last : found;
    try {
        if (answeredThroughout) {
            debugLog(lcUi(), QStringLiteral("[Recovery] 応答は途切れていないため接続時処理を省略"));
            auto resume = cam_.resumeAfterRecovery();
            co_await resume;
        } else {
            auto reconnect = cam_.reconnectAfterRecovery(found);
            co_await reconnect;
        }
    } catch (const std::exception& e) {
        // The set-up absorbs its own failures; should one get through all the same, the camera
        // is selected again and live resumes, and the watchdog judges what follows.
        if (self)
            debugLog(lcUi(), QStringLiteral("[Recovery] サイクル実行エラー: ") +
                                 QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    reconnecting_ = false;
    reconnectingTo_.reset();
    if (generation != generation_)
        co_return;

    const std::optional<CamStatus>& status = cam_.camState().status;
    const bool sleeping = status && status->sleepMode;
    // A camera that had stopped answering and is back owes nothing to this schedule: should it
    // go again, that is a new loss.
    if (answeredThroughout)
        settling_ = searched;
    else
        settling_.reset();
    settlingSince_ = clock_.monotonicNow();
    foundAgain_ = true;
    setState(RecoveryState{});
    if (!preview_)
        co_return;
    if (sleeping) {
        preview_->deferAutoResumeAfterSleep();
        co_return;
    }
    auto live = preview_->showLive();
    co_await live;
}

void RecoveryController::stopByUser() {
    if (state().phase == RecoveryPhase::normal)
        return;
    debugLog(lcUi(), QStringLiteral("[Recovery] ユーザー操作によりリカバリー停止"));
    _stopInternal(true);
}

bool RecoveryController::isReconnectingTo(const std::optional<CamEndpoint>& current) const {
    if (!reconnecting_ || !reconnectingTo_ || !current || current->ip != reconnectingTo_->ip)
        return false;
    // The set-up may learn a MAC the endpoint lacked; a MAC it had changes only when another
    // camera answers there, which ends the recovery as another camera selected does.
    const std::optional<QString> mac = _normMac(current->mac);
    const std::optional<QString> expected = _normMac(reconnectingTo_->mac);
    return !mac || !expected || *mac == *expected;
}

void RecoveryController::onExternalEndpointChange() {
    // Another camera selected, or the camera dropped, ends a recovery in every phase, also
    // while the found camera is being reconnected: the reconnection is then dropped.
    if (state().phase == RecoveryPhase::normal) {
        // A loss of the camera now selected owes nothing to the last one's schedule.
        settling_.reset();
        ++watchGeneration_;
        return;
    }
    if (isReconnectingTo(cam_.camState().endpoint))
        return;
    debugLog(lcUi(), QStringLiteral("[Recovery] endpoint の外部変更によりリカバリー停止"));
    _stopInternal(false);
}

void RecoveryController::_stopInternal(bool clearWaiting) {
    ++generation_;
    settling_.reset();
    resumedSchedule_ = false;
    foundAgain_ = false;
    cycleTimer_->stop();
    watchdogTimer_->stop();
    if (clearWaiting) {
        try {
            cam_.setRecoveryWaiting(false);
        } catch (const std::exception&) {
            // Stopping goes on whatever the holder says.
        }
    }
    setState(RecoveryState{});
}

void RecoveryController::checkNow() {
    // During the reconnection of a found camera there is nothing to check: a second cycle
    // would reconnect it twice.
    if (!searching() || inBackground_ || cycleRunning_)
        return;
    _scheduleCycle(Duration::zero());
}

void RecoveryController::onAppBackground() {
    inBackground_ = true;
    watchdogTimer_->stop();
    if (state().phase == RecoveryPhase::normal)
        return;
    cycleTimer_->stop();
    update({.clearNextCheckAt = true, .checking = false});
}

void RecoveryController::onAppForeground() {
    inBackground_ = false;
    if (searching())
        _scheduleCycle(foregroundDelay);
    else if (state().phase == RecoveryPhase::normal && liveSource_)
        _armWatchdog();
}

} // namespace orv
