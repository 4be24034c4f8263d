/*
 * Holds the selected camera's state and drives every change to it: USB-C and wireless discovery,
 * selection, status reads, connect-time defaults, clock syncs, the solar charging event stream and
 * recovery after a restart. A generation counter is bumped on each new selection, reconnection and
 * disconnect; tasks capture it at their start and drop their results once it has moved, so work
 * for an old camera never writes into a newer one's state. A separate events generation keeps a
 * set-up from reopening the stream while recovery has it closed. Cameras are told apart by MAC,
 * then device ID, then address.
 */
#include "cam_notifier.h"

#include "connect_init.h"
#include "core/guarded.h"
#include "core/log.h"
#include "core/next_signal.h"
#include "services/cam_http_client.h"
#include "services/clock/clock_sync_service.h"
#include "services/clock/night_mode_time.h"
#include "services/discovery/camera_finder.h"
#include "services/events/solar_events_client.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"

#include <QTimer>

namespace orv {

namespace {

// An identity text counts only when it says something.
std::optional<QString> known(const std::optional<QString>& text) {
    // Blank or whitespace-only text counts as unknown; any other text is returned untrimmed.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// MACs are written in either case, at times with blanks around them.
std::optional<QString> knownMac(const std::optional<QString>& mac) {
    const std::optional<QString> text = known(mac);
    // Normalised for comparison: " ab:cd " becomes "AB:CD".
    return text ? std::optional<QString>(text->trimmed().toUpper()) : std::nullopt;
}

} // namespace

// Starts with an empty state: no endpoint, so nothing counts as selected until a connect or a
// selection.
CamNotifier::CamNotifier(Clock& clock, CameraFinder& finder, AppPrefsNotifier& appPrefs,
                         DevicePrefs& devicePrefs, QObject* parent)
    : StateHolder<CamState>(CamState{}, parent), clock_(clock), finder_(finder),
      appPrefs_(appPrefs), devicePrefs_(devicePrefs) {}

CamNotifier::~CamNotifier() {
    // Closes any open event stream while the holder still exists.
    _stopSolarEvents();
}

void CamNotifier::setClockSyncService(ClockSyncService* service) {
    // Stored as given; the clock sync steps do nothing while it is null.
    clockSync_ = service;
}

// Marks the state connecting, then either sets error when the probe finds nothing or selects the
// found endpoint, which starts its set-up in the background.
QCoro::Task<> CamNotifier::connectUsb() {
    QPointer self(this);
    update({.connectionState = CamConnectionState::connecting});
    auto probe = finder_._tryUsbDirect();
    const std::optional<CamEndpoint> found = co_await probe;
    // If the holder went during the probe, nothing is written.
    if (!self)
        co_return;
    if (!found) {
        update({.connectionState = CamConnectionState::error});
        co_return;
    }
    selectEndpoint(*found);
}

QCoro::Task<QList<CamEndpoint>> CamNotifier::discoverWirelessAll() {
    QPointer self(this);
    update({.connectionState = CamConnectionState::connecting});
    std::optional<QString> hint = appPrefs_.state().subnetOverride;
    // An empty override is no override: discovery gets no hint.
    if (hint && hint->isEmpty())
        hint.reset();
    auto discovery = finder_.discoverWirelessAll(hint);
    const QList<CamEndpoint> found = co_await discovery;
    if (!self)
        co_return found;
    // Only the connection state and the list change; no camera is selected here, and an empty
    // result reads as error.
    update({.connectionState =
                found.isEmpty() ? CamConnectionState::error : CamConnectionState::offline,
            .discovered = found});
    co_return found;
}

void CamNotifier::selectEndpoint(CamEndpoint endpoint) {
    // The state changes now; the set-up runs on without the caller waiting.
    _enterSelection(std::move(endpoint), std::nullopt);
    detached(lcServices(), QStringLiteral("[CamNotifier] connect-time set-up"), _onConnected());
}

void CamNotifier::_enterSelection(CamEndpoint endpoint, std::optional<CamStatus> answered) {
    // Every task started for the previous selection now sees a stale generation and stops writing.
    ++generation_;
    // The stream belongs to the camera it was opened for: the new selection's set-up opens its
    // own once its clock sync is done, which may take a while.
    _stopSolarEvents();
    // The old values are kept only when no fresh status came with the call and the identity
    // matches; a status handed in always means a fresh state.
    if (!answered && isSameCamera(state(), endpoint)) {
        // Its last values stay on screen until its set-up reads them again: no empty frame.
        update({.connectionState = CamConnectionState::connected, .endpoint = endpoint});
    } else {
        // Another camera: what the previous one reported must not be shown as this one's, and
        // this one may not answer for a long time, so it goes now.
        QList<CamEndpoint> discovered = state().discovered;
        // Forgotten is signalled only when a camera was selected before; the discovery list
        // survives the reset.
        if (state().endpoint)
            emit cameraForgotten();
        CamState next;
        next.connectionState = CamConnectionState::connected;
        next.endpoint = endpoint;
        next.status = std::move(answered);
        next.discovered = std::move(discovered);
        setState(std::move(next));
    }
    // Without a MAC nothing is remembered for this camera.
    if (endpoint.mac) {
        appPrefs_.setLastSelectedMac(*endpoint.mac);
        devicePrefs_.touch(*endpoint.mac, endpoint.deviceId);
    }
}

void CamNotifier::_takeAnotherCamera(const CamEndpoint& at, const CamStatus& status) {
    debugLog(QStringLiteral("[CamNotifier] another camera answers at ") + at.ip +
             QStringLiteral(": ") + escapeControls(status.macAddress.value_or(QString())) +
             QStringLiteral(" in place of ") + escapeControls(at.mac.value_or(QString())));
    // Its address and the way it was reached stay; who it is comes from what it reported.
    CamEndpoint next = at;
    next.mac = status.macAddress;
    // An empty reported device ID is stored as unknown.
    next.deviceId =
        status.deviceId.isEmpty() ? std::nullopt : std::optional<QString>(status.deviceId);
    _enterSelection(std::move(next), status);
    detached(lcServices(), QStringLiteral("[CamNotifier] connect-time set-up"), _onConnected());
}

bool CamNotifier::anotherCameraAt(const CamEndpoint& at, const CamStatus& status) {
    const std::optional<CamEndpoint> current = state().endpoint;
    // True only when a camera is selected at that same address and both MACs are known and differ;
    // the switch keeps the selected endpoint's address and method.
    if (!current || current->ip != at.ip || !isAnotherCamera(*current, status))
        return false;
    _takeAnotherCamera(*current, status);
    return true;
}

void CamNotifier::setManualEndpoint(const QString& address) {
    // Port 554 with no MAC or ID: the identity is learned from the first status read.
    selectEndpoint(CamEndpoint{address, 554, std::nullopt, std::nullopt, DiscoveryMethod::manual});
}

QCoro::Task<> CamNotifier::_onConnected() {
    QPointer self(this);
    // Captured now: a new selection, reconnection or disconnect, or a recovery stop of the stream,
    // overtakes this run.
    const quint64 run = generation_;
    const quint64 eventsGeneration = eventsGeneration_;
    const auto completer = std::make_shared<ConnectInit>();
    // Replaces any earlier completer, so connectInitDone waits only on the latest set-up.
    connectInit_ = completer;
    auto read = refreshStatus(false);
    co_await read;
    if (self && run == generation_) {
        auto init = runConnectTimeInit(completer, run);
        co_await init;
    }
    // Also when the holder went or the run was overtaken: nobody may wait for ever.
    completer->complete();
    // The stream opens only if no newer selection and no recovery stop came meanwhile.
    if (self && run == generation_ && eventsGeneration == eventsGeneration_)
        _startSolarEvents();
}

QCoro::Task<> CamNotifier::runConnectTimeInit(std::shared_ptr<ConnectInit> completer, quint64 run) {
    QPointer self(this);
    // Completes at once for a stale run, so its waiters are released.
    if (!state().endpoint || run != generation_) {
        completer->complete();
        co_return;
    }
    const auto current = [&self, this, run] { return self && run == generation_; };
    // Runs alongside the writes below, each on its own connection.
    auto clockSync = _resyncClockJst();
    // Night mode, then sleep time, then a fresh status, each skipped once the run is stale or the
    // holder gone.
    auto night = _initNightModeDefault();
    co_await night;
    if (current()) {
        auto sleep = _initSleepTimeDefault();
        co_await sleep;
    }
    if (current()) {
        auto read = refreshStatus(false);
        co_await read;
    }
    // Released before the clock sync is awaited, so connectInitDone waiters are not held up by it.
    completer->complete();
    co_await clockSync;
}

QCoro::Task<> CamNotifier::_initNightModeDefault() {
    // The endpoint is read at the start; a failed write is only logged and the set-up goes on.
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return;
    try {
        CamHttpClient client(clock_, *endpoint);
        const NightmodeConfig body = NightModeTime::defaultJst();
        auto post = client.postConfigNightmode(body);
        co_await post;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[CamNotifier] §4.7 nightmode init failed: ") +
                 QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> CamNotifier::_initSleepTimeDefault() {
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return;
    try {
        CamHttpClient client(clock_, *endpoint);
        const SleeptimeConfig body = SleepTime::defaultJst();
        auto post = client.postConfigSleeptime(body);
        co_await post;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[CamNotifier] §4.7 sleeptime init failed: ") +
                 QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> CamNotifier::_resyncClockJst() {
    // Checked through a guarded pointer, so a service already deleted counts as absent.
    const QPointer<ClockSyncService> service = clockSync_;
    if (!state().endpoint || !service)
        co_return;
    try {
        const std::optional<qint64> offset = jstOffsetMin;
        auto sync = service->syncClock(false, offset);
        co_await sync;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[CamNotifier] §4.7 clock_sync failed: ") +
                 QString::fromUtf8(e.what()));
    }
}

void CamNotifier::_startSolarEvents() {
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        return;
    // At most one stream is open: any earlier one is closed first.
    _stopSolarEvents();
    // What a stream delivers counts only while its camera is the one selected.
    const quint64 run = generation_;
    solarEvents_ = new SolarEventsClient(
        clock_, *endpoint,
        [this, run] {
            // A loss is reported only for the stream of the current selection.
            if (run == generation_ && commLossHandler)
                commLossHandler(QStringLiteral("sse"));
        },
        this);
    connect(solarEvents_, &SolarEventsClient::update, this,
            [this, run](const SolarChargingUpdate& update) {
                // Updates before the first status read are dropped, as there is no status to merge
                // the charging values into.
                if (run != generation_ || !state().status)
                    return;
                const CamStatus merged =
                    state().status->withCharging(update.solarCharging, update.solarChargingState);
                this->update({.status = merged});
            });
    solarEvents_->subscribe();
}

void CamNotifier::_stopSolarEvents() {
    if (!solarEvents_)
        return;
    // The member is cleared before closing, so a re-entry during the close sees no stream and
    // returns.
    SolarEventsClient* client = solarEvents_;
    solarEvents_ = nullptr;
    client->close();
    // Later: this may run inside the client's own loss callback.
    client->deleteLater();
}

QCoro::Task<> CamNotifier::connectInitDone() const {
    const std::shared_ptr<ConnectInit> completer = connectInit_;
    // Returns at once when no set-up has started or the latest is done; the shared pointer keeps
    // the completer alive while waiting.
    if (!completer || completer->isDone())
        co_return;
    co_await nextSignal(completer.get(), &ConnectInit::completed);
}

void CamNotifier::setRecoveryWaiting(bool waiting) {
    // Only the connection state flips between waiting and connected.
    update({.connectionState =
                waiting ? CamConnectionState::waitingRecovery : CamConnectionState::connected});
}

void CamNotifier::stopSolarEventsForRecovery() {
    // Bumped so a set-up or resume still running does not reopen the stream.
    ++eventsGeneration_;
    _stopSolarEvents();
}

QCoro::Task<> CamNotifier::reconnectAfterRecovery(CamEndpoint endpoint) {
    // The lost camera's MAC comes from its endpoint, else from its last status.
    std::optional<QString> lostMac =
        knownMac(state().endpoint ? state().endpoint->mac : std::nullopt);
    if (!lostMac && state().status)
        lostMac = knownMac(state().status->macAddress);
    const std::optional<QString> foundMac = knownMac(endpoint.mac);
    // When either MAC is unknown the found endpoint is taken as the same camera.
    if (lostMac && foundMac && *lostMac != *foundMac) {
        // Another camera where the lost one was: a selection of that camera, which keeps
        // nothing of the lost one.
        _enterSelection(std::move(endpoint), std::nullopt);
        auto run = _onConnected();
        co_await run;
        co_return;
    }
    // A set-up still running for the camera as it was before the loss stops here.
    ++generation_;
    // Only the endpoint and connection state are written here; the set-up below reads a fresh
    // status.
    update({.connectionState = CamConnectionState::connected, .endpoint = endpoint});
    if (endpoint.mac)
        devicePrefs_.touch(*endpoint.mac, endpoint.deviceId);
    auto run = _onConnected();
    co_await run;
}

QCoro::Task<> CamNotifier::resumeAfterRecovery() {
    QPointer self(this);
    setRecoveryWaiting(false);
    // Captured now, so a newer selection or another recovery stop during the read keeps the stream
    // closed.
    const quint64 run = generation_;
    const quint64 eventsGeneration = eventsGeneration_;
    auto read = refreshStatus(false);
    co_await read;
    if (self && run == generation_ && eventsGeneration == eventsGeneration_)
        _startSolarEvents();
}

std::unique_ptr<CamHttpClient> CamNotifier::_shortTimeoutClient(const CamEndpoint& endpoint) const {
    auto client = std::make_unique<CamHttpClient>(clock_, endpoint);
    // All three timeouts are shortTimeout, so each poll fails quickly while the camera is down.
    client->setTimeouts(shortTimeout, shortTimeout, shortTimeout);
    return client;
}

QCoro::Task<bool> CamNotifier::_waitUntilReachable(CamEndpoint endpoint) {
    Clock& clock = clock_;
    const std::unique_ptr<CamHttpClient> client = _shortTimeoutClient(endpoint);
    const MonoTime deadline = clock.monotonicNow() + reachableDeadline;
    // The deadline is checked before each poll, so the last poll may end after it; false comes
    // only once the deadline has passed without any answer.
    while (clock.monotonicNow() < deadline) {
        try {
            auto poll = client->getStatus();
            co_await poll;
            co_return true;
        } catch (const std::exception&) {
        }
        auto pause = clock.sleep(pollPause);
        co_await pause;
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> CamNotifier::_waitForReboot(CamEndpoint endpoint,
                                                                std::optional<QString> before) {
    Clock& clock = clock_;
    const std::unique_ptr<CamHttpClient> client = _shortTimeoutClient(endpoint);
    const MonoTime deadline = clock.monotonicNow() + rebootDeadline;
    // Set by any failed poll: once the camera has been seen down, its next answer counts as the
    // end of the restart.
    bool failedOnce = false;
    while (clock.monotonicNow() < deadline) {
        try {
            auto poll = client->getStatus();
            const CamStatus status = co_await poll;
            // Another camera at its address: the one restarting is not coming back there.
            if (isAnotherCamera(endpoint, status)) {
                anotherCameraAt(endpoint, status);
                co_return std::nullopt;
            }
            // Example: with before at "1.0", answers of "1.0" with no failure yet keep polling, as
            // the camera may not have gone down; after one failure, or at once on "1.1", the
            // version is returned.
            if (failedOnce || (before && status.fwVersion != *before))
                co_return status.fwVersion;
        } catch (const std::exception&) {
            failedOnce = true;
        }
        auto pause = clock.sleep(pollPause);
        co_await pause;
    }
    co_return std::nullopt;
}

QCoro::Task<> CamNotifier::resyncClockAfterRecovery() {
    QPointer self(this);
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return;
    auto wait = _waitUntilReachable(*endpoint);
    const bool reachable = co_await wait;
    if (!self)
        co_return;
    // Unreachable within reachableDeadline: the sync is skipped and only logged.
    if (!reachable) {
        debugLog(QStringLiteral("[CamNotifier] §4.7 復帰確認できず clock_sync 再送をスキップ"));
        co_return;
    }
    // This read may find another camera and switch to it, which the check after it catches.
    auto read = refreshStatus(false);
    co_await read;
    // Another camera found at the address is a selection of its own, whose set-up sets its
    // clock.
    if (!self || !isSameCamera(state(), *endpoint))
        co_return;
    auto sync = _resyncClockJst();
    co_await sync;
}

QCoro::Task<std::optional<QString>> CamNotifier::rebootAndRecoverAfterOta() {
    QPointer self(this);
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return std::nullopt;
    // The version before the restart, so a changed version answering shows the restart has
    // happened.
    const std::optional<QString> before =
        state().status ? std::optional<QString>(state().status->fwVersion) : std::nullopt;
    // A failed reboot request still goes on to wait, as the camera may restart anyway.
    try {
        CamHttpClient client(clock_, *endpoint);
        auto post = client.postReboot();
        co_await post;
        debugLog(QStringLiteral("[CamNotifier] OTA後 reboot 要求送信"));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[CamNotifier] OTA後 reboot 要求エラー(継続): ") +
                 QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return std::nullopt;
    auto wait = _waitForReboot(*endpoint, before);
    const std::optional<QString> found = co_await wait;
    if (!self)
        co_return found;
    // Another camera selected meanwhile: what it reports says nothing of the one restarted,
    // and its own set-up sets its clock.
    if (state().endpoint && !isSameCamera(state(), *endpoint)) {
        debugLog(QStringLiteral("[CamNotifier] OTA後 別の Cam が選択されたため復帰確認を終了"));
        co_return std::nullopt;
    }
    // A restart was seen: the status is read again, then the clock synced, unless the selection
    // changed in between.
    if (found) {
        auto read = refreshStatus(false);
        co_await read;
        if (!self || !isSameCamera(state(), *endpoint))
            co_return found;
        auto sync = _resyncClockJst();
        co_await sync;
        co_return found;
    }
    debugLog(QStringLiteral("[CamNotifier] OTA後 復帰をタイムアウト内に確認できませんでした"));
    // On timeout the version last read is returned, which may still be the one from before the
    // restart.
    co_return state().status ? std::optional<QString>(state().status->fwVersion) : std::nullopt;
}

QCoro::Task<> CamNotifier::refreshStatus(bool autoClockSync) {
    QPointer self(this);
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return;
    // Captured before the read, so an answer arriving after a new selection is dropped.
    const quint64 generation = generation_;
    try {
        CamHttpClient client(clock_, *endpoint);
        auto read = client.getStatus();
        const CamStatus status = co_await read;
        if (!self || generation != generation_ || !state().endpoint)
            co_return;
        // The selection of this generation, with what its reads have learned of it meanwhile.
        const CamEndpoint current = *state().endpoint;
        if (isAnotherCamera(current, status)) {
            // Not the selected camera's status: that camera is another selection, with its own
            // set-up, and nothing of the one before is kept for it.
            _takeAnotherCamera(current, status);
            co_return;
        }
        CamStateChanges changes{.status = status};
        // A selection without a MAC learns it, and its device ID when it had none, from the first
        // status that carries a MAC.
        if (!current.mac && status.macAddress) {
            CamEndpointChanges learned;
            learned.mac = status.macAddress;
            learned.deviceId =
                current.deviceId ? current.deviceId : std::optional<QString>(status.deviceId);
            changes.endpoint = current.copyWith(learned);
        }
        update(changes);
        // Only when asked for, with a service set and the camera's clock due; the sync is queued
        // on a zero timer rather than awaited.
        if (autoClockSync && clockSync_ && _clockSyncDue(status, clock_.nowUnixSeconds()))
            // After this read has ended, and never awaited by it.
            QTimer::singleShot(0, this, [this] { _autoClockSync(); });
    } catch (const std::exception&) {
        // A failed read counts as a communication loss only for the current selection.
        if (self && generation == generation_ && commLossHandler)
            commLossHandler(QStringLiteral("status"));
    }
}

// Compares MACs when both sides know one, else device IDs, else addresses; the selected side falls
// back to its status for either. Example: selected MAC unknown but its status says "ab:cd" and the
// next MAC is "AB:CD" gives the same camera, whatever the addresses.
bool CamNotifier::isSameCamera(const CamState& state, const CamEndpoint& next) {
    if (!state.endpoint)
        return false;
    const CamEndpoint& current = *state.endpoint;
    const std::optional<CamStatus>& status = state.status;
    std::optional<QString> mac = knownMac(current.mac);
    if (!mac && status)
        mac = knownMac(status->macAddress);
    const std::optional<QString> nextMac = knownMac(next.mac);
    if (mac && nextMac)
        return *mac == *nextMac;
    std::optional<QString> deviceId = known(current.deviceId);
    if (!deviceId && status)
        deviceId = known(std::optional<QString>(status->deviceId));
    const std::optional<QString> nextDeviceId = known(next.deviceId);
    if (deviceId && nextDeviceId)
        return *deviceId == *nextDeviceId;
    return current.ip == next.ip;
}

bool CamNotifier::isAnotherCamera(const CamEndpoint& selected, const CamStatus& status) {
    const std::optional<QString> mac = knownMac(selected.mac);
    const std::optional<QString> reported = knownMac(status.macAddress);
    // Unknown on either side never counts as another camera.
    return mac && reported && *mac != *reported;
}

bool CamNotifier::_clockSyncDue(const CamStatus& status, qint64 nowUnix) {
    // An unset clock, or an absent rtcSet, is always due.
    if (status.rtcSet != true)
        return true;
    // A set clock with no last sync time is not due; otherwise it is due once older than
    // clockSyncMaxAgeSec seconds.
    return status.rtcLastSyncUnix && nowUnix - *status.rtcLastSyncUnix > clockSyncMaxAgeSec;
}

QCoro::Task<> CamNotifier::_autoClockSync() {
    // Without a service nothing is synced; failures are only logged.
    if (!clockSync_)
        co_return;
    try {
        auto sync = clockSync_->syncClock();
        co_await sync;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[CamNotifier] auto clock_sync failed: ") +
                 QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QByteArray> CamNotifier::takeSnapshot() {
    QPointer self(this);
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    // Unlike the other operations this one throws when nothing is selected.
    if (!endpoint)
        throw Error(QStringLiteral("Camera not connected"));
    const quint64 generation = generation_;
    CamHttpClient client(clock_, *endpoint);
    auto read = client.getSnapshot();
    QByteArray bytes = co_await read;
    // The bytes are stored only for the same selection but returned either way.
    if (self && generation == generation_)
        update({.snapshotBytes = bytes});
    co_return bytes;
}

void CamNotifier::setSnapshotBytes(std::optional<QByteArray> bytes) {
    update({.snapshotBytes = std::move(bytes)});
}

void CamNotifier::setSnapshotPath(std::optional<QString> path) {
    update({.snapshotPath = std::move(path)});
}

void CamNotifier::disconnect() {
    // Bumped before the reset so every running task for the old camera stops writing.
    ++generation_;
    _stopSolarEvents();
    if (state().endpoint)
        emit cameraForgotten();
    // The whole state is reset, the discovery list included.
    setState(CamState{});
}

} // namespace orv
