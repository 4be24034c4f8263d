#pragma once

#include "core/clock.h"
#include "core/lab_settings.h"
#include "core/secure_store.h"
#include "core/state_holder.h"
#include "firmware_server.h"
#include "local_ota_client.h"
#include "models/ota/ota_controller_state.h"
#include "ota_manifest_validator.h"
#include "ota_pairing_service.h"
#include "ota_progress_poller.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace orv {

// Everything the controller talks to, so that its tests run on fakes and the fake clock.
struct OtaControllerDeps {
    Clock* clock = nullptr;
    SecureStore* store = nullptr;
    std::function<std::shared_ptr<OtaDeviceApi>(const QString& deviceIp)> makeClient;
    std::function<std::unique_ptr<BundleServer>(const QString& folder)> makeServer;
    std::function<QString(const QString& cameraIp)> resolveAppIp;
    // The pairing's random source; the system's secure generator when empty.
    OtaPairingService::RandomByte random;
};

// The program's collaborators: the camera's update port, our firmware server on the run's
// firmware port bound to every IPv4 interface, the PC address chosen from the system's
// interfaces. A lab run serves on loopback only and sends the camera there.
OtaControllerDeps defaultOtaControllerDeps(Clock& clock, SecureStore& store,
                                           const LabSettings& lab);

// Runs one local firmware update of one camera: checks the bundle, serves it, pairs, orders the
// update, follows it and waits for the camera to come back. One per update screen.
class OtaController : public StateHolder<OtaControllerState> {
public:
    static constexpr Duration overallLimit{1800 * 1000};
    static constexpr Duration pairRetryDelay{1000};
    static constexpr Duration startRetryDelay{700};
    static constexpr Duration rebootStep{2000};
    static constexpr Duration rebootDeadline{30 * 1000};
    static constexpr int pairAttempts = 5;
    static constexpr int startRetries = 3;

    explicit OtaController(OtaControllerDeps deps, QObject* parent = nullptr);
    ~OtaController() override;

    QCoro::Task<> attachDevice(QString deviceIp, std::optional<QString> deviceId = std::nullopt);
    QCoro::Task<> selectBundle(QString manifestFile);
    // Does nothing unless canStart. A given PC address replaces the automatic choice.
    QCoro::Task<> start(std::optional<QString> appIp = std::nullopt);
    // Acts only while monitoring.
    QCoro::Task<> cancel();
    QCoro::Task<> reset();
    // From here on nothing is published, sent or saved; running steps end at their next wait.
    void dispose();
    bool isDisposed() const { return disposed_; }

    static QString _fileName(const QString& path);

private:
    // Static: a member call on a controller already destroyed would itself read freed memory.
    static bool gone(const QPointer<OtaController>& self) { return !self || self->disposed_; }
    // Changes the state, unless the controller has been disposed of: nobody watches it then.
    template <typename Change> void _update(Change&& change) {
        if (!disposed_)
            update(std::forward<Change>(change));
    }
    void _log(const QString& line);
    void _fail(const QString& message);
    void _succeed(const QString& version);
    void _teardown();
    QCoro::Task<QByteArray> _ensurePaired(bool forceRepair = false);
    void _beginMonitoring();
    void _stopMonitoring();
    void _onProgress(const OtaProgress& progress);
    void _onProgressError(const QString& message);
    QCoro::Task<> _enterRebootWait();
    void _armOverallTimeout();
    void _disarmOverallTimeout();

    OtaControllerDeps deps_;
    Clock& clock_;
    OtaPairingService pairingService_;
    OtaManifestValidator manifestValidator_;
    std::shared_ptr<OtaDeviceApi> client_;
    std::unique_ptr<BundleServer> firmwareServer_;
    // The client the poller was made on, kept while it polls.
    std::shared_ptr<OtaDeviceApi> pollerClient_;
    QPointer<OtaProgressPoller> progressPoller_;
    std::unique_ptr<ClockTimer> overallTimer_;
    qint64 lastWritten_ = 0;
    bool sawStaged_ = false;
    bool disposed_ = false;
    // Raised by every attach, bundle selection and update start: a step that waited writes its
    // result only while the call it belongs to is still the latest of its kind.
    quint64 attachSerial_ = 0;
    quint64 selectionSerial_ = 0;
    quint64 updateSerial_ = 0;
    // The manifest the held validation was made from; start serves no other.
    std::optional<QString> validatedManifest_;
    // Stops the running bundle check when it is replaced (a newer selection, a reset) or the
    // controller goes: its coroutine would otherwise hash the image to its end.
    std::stop_source check_;
};

} // namespace orv
