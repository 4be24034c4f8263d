#pragma once

#include "cam_sim.h"
#include "core/prefs_store.h"
#include "fake_clock.h"
#include "fake_wake_lock.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"
#include "ui/live/mjpeg_lp_source.h"
#include "ui/live/preview_link.h"
#include "ui/live/recovery_controller.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orv::test {

// The names the fakes and the recorded steps give the phases and the connection states.
QString phaseName(RecoveryPhase phase);
QString stateName(CamConnectionState state);

// The camera holder as the recovery sees it: a state the test sets, and a record of every call.
class FakeCam final : public RecoveryCam {
public:
    const CamState& camState() const override { return state; }
    void stopSolarEventsForRecovery() override { calls.append("stopEvents"); }
    void setRecoveryWaiting(bool waiting) override {
        calls.append(waiting ? "waiting" : "notWaiting");
        setConnection(waiting ? CamConnectionState::waitingRecovery
                              : CamConnectionState::connected);
    }
    QCoro::Task<> reconnectAfterRecovery(CamEndpoint endpoint) override {
        calls.append(
            QStringLiteral("reconnect %1 %2 %3 %4")
                .arg(endpoint.ip, endpoint.mac.value_or("-"), endpoint.deviceId.value_or("-"))
                .arg(endpoint.rtspPort));
        state.endpoint = endpoint;
        setConnection(CamConnectionState::connected);
        if (statusAfterReconnect)
            state.status = statusAfterReconnect;
        if (clock && reconnectTakes.count() > 0) {
            const Duration takes = reconnectTakes;
            co_await clock->sleep(takes);
        }
    }
    QCoro::Task<> resumeAfterRecovery() override {
        calls.append("resume");
        setConnection(CamConnectionState::connected);
        if (statusAfterReconnect)
            state.status = statusAfterReconnect;
        co_return;
    }
    bool anotherCameraAt(const CamEndpoint& at, const CamStatus& status) override {
        calls.append(QStringLiteral("another %1 %2").arg(at.ip, status.macAddress.value_or("-")));
        return false;
    }
    const LossHandler& commLossHandler() const override { return handler; }
    void setCommLossHandler(LossHandler next) override { handler = std::move(next); }

    void setConnection(CamConnectionState next) {
        state.connectionState = next;
        connectionStates.append(stateName(next));
    }

    CamState state;
    QStringList calls;
    QStringList connectionStates;
    LossHandler handler;
    std::optional<CamStatus> statusAfterReconnect;
    Clock* clock = nullptr;
    Duration reconnectTakes{0};
};

// What the fake discovery finds, and how it was asked.
struct FinderScript {
    QList<CamEndpoint> wireless;
    std::optional<CamEndpoint> usb;
    QList<std::optional<QString>> hints;
    int usbCalls = 0;
    Clock* clock = nullptr;
    // A wireless search takes at least the DNS-SD browse.
    Duration takes{3000};
};

class FakeFinder final : public CameraFinder {
public:
    explicit FakeFinder(std::shared_ptr<FinderScript> script) : script_(std::move(script)) {}

    QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() override {
        const std::shared_ptr<FinderScript> script = script_;
        ++script->usbCalls;
        std::optional<CamEndpoint> found = script->usb;
        co_return found;
    }
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll(std::optional<QString> hint) override {
        const std::shared_ptr<FinderScript> script = script_;
        script->hints.append(hint);
        if (script->clock && script->takes.count() > 0) {
            const Duration takes = script->takes;
            co_await script->clock->sleep(takes);
        }
        QList<CamEndpoint> found = script->wireless;
        co_return found;
    }

private:
    std::shared_ptr<FinderScript> script_;
};

// Records what the recovery asks of the preview, and whether a recovery ran when live was
// stopped (its stopByUser must find none).
class FakePreview final : public PreviewLink {
public:
    QCoro::Task<> stopLive() override {
        calls.append(QStringLiteral("stopLive(%1)").arg(phaseName(recovery->state().phase)));
        co_return;
    }
    QCoro::Task<> showLive() override {
        calls.append("showLive");
        co_return;
    }
    void deferAutoResumeAfterSleep() override { calls.append("defer"); }

    QStringList calls;
    RecoveryController* recovery = nullptr;
};

// The recovery controller on fakes of the camera holder, the discovery and the preview, with the
// stream source of the camera it loses on a simulated camera. A test derives from it, calling
// setUp from init and tearDown from cleanup; setUp makes the controller, which records every
// state it publishes.
class RecoveryControllerFixture {
protected:
    // The first words of the line a suspected loss writes.
    static inline const QString lossLinePrefix = QStringLiteral("[Recovery] 接続喪失疑い");

    // One published recovery state, with the time it was published and its due time relative to
    // it, in seconds of fake time.
    struct Step {
        double at;
        QString phase;
        int attempt;
        std::optional<double> dueIn;
        bool checking;
    };

    void setUp();
    void tearDown();

    double secondsSinceStart() const;
    CamEndpoint lostEndpoint() const;
    void makeController();
    bool phaseIs(RecoveryPhase phase) const;
    // Waits on the network alone, fake time standing still.
    static bool network(const std::function<bool()>& done);

    FakeClock clock;
    FakeWakeLock wakeLock;
    std::unique_ptr<MemoryPrefsStore> store;
    std::unique_ptr<AppPrefsNotifier> appPrefs;
    std::unique_ptr<sim::CamSim> sim;
    std::shared_ptr<FinderScript> finder;
    FakeCam cam;
    FakePreview preview;
    std::unique_ptr<RecoveryController> controller;
    std::shared_ptr<MjpegLpSource> source;
    QList<Step> steps;
    Duration startedAt{0};
};

} // namespace orv::test
