/*
 * A CamLink for screen tests whose outcomes are set through public fields and whose timing runs on
 * a fake Clock: connectUsb and discoverWirelessAll show connecting, sleep 100 ms of fake time,
 * then end as usbFinds or wirelessFinds say. Every change goes through set, usually built by with,
 * so unchanged state fields carry over. The counters and `selected` record what the screen asked
 * for, and the coroutines finish only when the test advances the clock.
 */
#pragma once

#include "core/clock.h"
#include "services/cam/cam_link.h"

#include <QPointer>

namespace orv::test {

// A current camera whose connects take 100 ms of fake time and end as the test set them up.
class FakeCamLink final : public CamLink {
public:
    explicit FakeCamLink(Clock& clock) : clock_(clock) {}

    std::optional<CamEndpoint> usbFinds;
    QList<CamEndpoint> wirelessFinds;
    std::optional<QString> storedMac;
    QList<CamEndpoint> selected;
    int usbCalls = 0;
    int refreshCalls = 0;
    int resyncCalls = 0;
    // Each refresh takes this long; the test ends it by advancing the clock.
    Duration refreshTakes{100};

    void set(CamState view) { setState(std::move(view)); }

    QCoro::Task<> connectUsb() override {
        // If the link is destroyed during the sleep, the QPointer turns null and the coroutine
        // ends without touching it.
        QPointer<FakeCamLink> self(this);
        ++usbCalls;
        set(with(CamConnectionState::connecting));
        co_await clock_.sleep(Duration(100));
        if (!self)
            co_return;
        if (usbFinds)
            selectEndpoint(*usbFinds);
        else
            set(with(CamConnectionState::error));
    }
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll() override {
        QPointer<FakeCamLink> self(this);
        set(with(CamConnectionState::connecting));
        co_await clock_.sleep(Duration(100));
        // Copied before the destruction check so the result can still be returned when the link is
        // gone.
        const QList<CamEndpoint> found = wirelessFinds;
        if (!self)
            co_return found;
        // No finds ends in error, otherwise offline with the finds in `discovered`; nothing is
        // selected.
        CamState next =
            with(found.isEmpty() ? CamConnectionState::error : CamConnectionState::offline);
        next.discovered = found;
        set(next);
        co_return found;
    }
    void selectEndpoint(const CamEndpoint& endpoint) override {
        selected.append(endpoint);
        CamState next = with(CamConnectionState::connected);
        next.endpoint = endpoint;
        set(next);
    }
    void setManualEndpoint(const QString& ip) override {
        // A manual address uses port 554 with no MAC or device id.
        selectEndpoint(CamEndpoint{ip, 554, std::nullopt, std::nullopt, DiscoveryMethod::manual});
    }
    // An empty CamState drops endpoint, status and finds together.
    void disconnect() override { set(CamState{}); }
    QCoro::Task<> refreshStatus() override {
        ++refreshCalls;
        co_await clock_.sleep(refreshTakes);
    }
    QCoro::Task<> resyncClockAfterRecovery() override {
        ++resyncCalls;
        co_return;
    }
    std::optional<QString> lastSelectedMac() const override { return storedMac; }

private:
    // Copies the current state and changes only the connection state.
    CamState with(CamConnectionState connection) const {
        CamState next = state();
        next.connectionState = connection;
        return next;
    }
    Clock& clock_;
};

} // namespace orv::test
