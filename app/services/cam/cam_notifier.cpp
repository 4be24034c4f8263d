#include "cam_notifier.h"

#include "core/log.h"
#include "services/cam_http_client.h"
#include "services/clock/clock_sync_service.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"

#include <QTimer>

namespace orv {

CamNotifier::CamNotifier(Clock& clock, CameraFinder& finder, AppPrefsNotifier& appPrefs,
                         DevicePrefs& devicePrefs, QObject* parent)
    : StateHolder<CamState>(CamState{}, parent), clock_(clock), finder_(finder),
      appPrefs_(appPrefs), devicePrefs_(devicePrefs) {}

CamNotifier::~CamNotifier() = default;

QCoro::Task<> CamNotifier::connectUsb() {
    QPointer self(this);
    setState(state().copyWith({.connectionState = CamConnectionState::connecting}));
    auto probe = finder_._tryUsbDirect();
    const std::optional<CamEndpoint> found = co_await probe;
    if (!self)
        co_return;
    if (!found) {
        setState(state().copyWith({.connectionState = CamConnectionState::error}));
        co_return;
    }
    selectEndpoint(*found);
}

QCoro::Task<QList<CamEndpoint>> CamNotifier::discoverWirelessAll() {
    QPointer self(this);
    setState(state().copyWith({.connectionState = CamConnectionState::connecting}));
    std::optional<QString> hint = appPrefs_.state().subnetOverride;
    if (hint && hint->isEmpty())
        hint.reset();
    auto discovery = finder_.discoverWirelessAll(hint);
    const QList<CamEndpoint> found = co_await discovery;
    if (!self)
        co_return found;
    setState(state().copyWith({.connectionState = found.isEmpty() ? CamConnectionState::error
                                                                  : CamConnectionState::offline,
                               .discovered = found}));
    co_return found;
}

void CamNotifier::selectEndpoint(CamEndpoint endpoint) {
    ++generation_;
    setState(
        state().copyWith({.connectionState = CamConnectionState::connected, .endpoint = endpoint}));
    if (endpoint.mac) {
        appPrefs_.setLastSelectedMac(*endpoint.mac);
        devicePrefs_.touch(*endpoint.mac, endpoint.deviceId);
    }
    _onConnected();
}

void CamNotifier::setManualEndpoint(const QString& address) {
    selectEndpoint(CamEndpoint{address, 554, std::nullopt, std::nullopt, DiscoveryMethod::manual});
}

QCoro::Task<> CamNotifier::_onConnected() {
    auto read = refreshStatus(false);
    co_await read;
}

QCoro::Task<> CamNotifier::refreshStatus(bool autoClockSync) {
    QPointer self(this);
    const std::optional<CamEndpoint> endpoint = state().endpoint;
    if (!endpoint)
        co_return;
    const quint64 generation = generation_;
    try {
        CamHttpClient client(clock_, *endpoint);
        auto read = client.getStatus();
        const CamStatus status = co_await read;
        if (!self || generation != generation_)
            co_return;
        CamStateChanges changes{.status = status};
        if (!endpoint->mac && status.macAddress) {
            CamEndpointChanges learned;
            learned.mac = status.macAddress;
            learned.deviceId =
                endpoint->deviceId ? endpoint->deviceId : std::optional<QString>(status.deviceId);
            changes.endpoint = endpoint->copyWith(learned);
        }
        setState(state().copyWith(changes));
        if (autoClockSync && clockSync_ && _clockSyncDue(status, clock_.nowUnixSeconds()))
            // After this read has ended, and never awaited by it.
            QTimer::singleShot(0, this, [this] { _autoClockSync(); });
    } catch (const std::exception&) {
        if (self && generation == generation_ && commLossHandler)
            commLossHandler(QStringLiteral("status"));
    }
}

bool CamNotifier::_clockSyncDue(const CamStatus& status, qint64 nowUnix) {
    if (status.rtcSet != true)
        return true;
    return status.rtcLastSyncUnix && nowUnix - *status.rtcLastSyncUnix > clockSyncMaxAgeSec;
}

QCoro::Task<> CamNotifier::_autoClockSync() {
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
    if (!endpoint)
        throw Error(QStringLiteral("Camera not connected"));
    const quint64 generation = generation_;
    CamHttpClient client(clock_, *endpoint);
    auto read = client.getSnapshot();
    QByteArray bytes = co_await read;
    if (self && generation == generation_)
        setState(state().copyWith({.snapshotBytes = bytes}));
    co_return bytes;
}

void CamNotifier::setSnapshotBytes(std::optional<QByteArray> bytes) {
    setState(state().copyWith({.snapshotBytes = std::move(bytes)}));
}

void CamNotifier::setSnapshotPath(std::optional<QString> path) {
    setState(state().copyWith({.snapshotPath = std::move(path)}));
}

void CamNotifier::disconnect() {
    ++generation_;
    setState(CamState{});
}

} // namespace orv
