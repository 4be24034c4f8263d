#pragma once

#include "cam_holder_fixture.h"
#include "cam_sim.h"
#include "fake_clock.h"
#include "frame/notifier_cam_link.h"
#include "frame/orvcam_app.h"
#include "models/cam_endpoint.h"
#include "services/clock/clock_sync_service.h"
#include "sim_events.h"

#include <QAbstractButton>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orv::test {

// What a page test chooses of its fixture.
struct PageOptions {
    // Tall enough for the page under test to show its cards.
    QSize window{900, 1400};
    // The time servers of the clock sync that the connect-time set-up runs: none without a value;
    // with an empty list the camera's clock is set from the PC at once.
    std::optional<QStringList> timeServers;
    // The camera's event stream served, so that the selection keeps its stream open.
    bool events = false;
};

// A page of the program on one simulated camera: the current-camera holder and what it stands on,
// the link the pages reach it through, the clock sync when asked for, a simulated camera on a
// loopback address of its own and the program's frame with a blank home, shown, on the test's
// fake clock set to `unixStart`. Made in a test's init() and dropped in its cleanup(): the frame
// goes first with the pages it holds, the selection ends, and only once its last answers have
// been handled do the camera and the services below go.
struct PageFixture : CamHolderFixture {
    static constexpr qint64 unixStart = 1'750'000'000;
    // The simulated camera's own MAC.
    static inline const QString camMac = QStringLiteral("AA:BB:CC:00:00:01");

    explicit PageFixture(FakeClock& fakeClock, PageOptions options = {});
    ~PageFixture();
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    FakeClock& clock;
    NotifierCamLink link;
    std::unique_ptr<ClockSyncService> clockSync;
    std::unique_ptr<sim::CamSim> cam;
    std::unique_ptr<sim::SimEvents> events;
    std::unique_ptr<OrvcamApp> app;
    // Every snack bar that showed while drive() ran, in order; one that stays is noted once.
    QStringList snacks;

    // The simulated camera as found by `method`, with its MAC or without.
    CamEndpoint endpoint(DiscoveryMethod method, bool withMac = true) const;
    // Runs real events and fake time until `done` holds, noting every snack bar that shows.
    bool drive(const std::function<bool()>& done);
    // The shown button of that accessible name, in `in` (the whole window when none).
    QAbstractButton* button(const QString& name, QWidget* in = nullptr) const;
    // Whether a shown label of the window says exactly `text`.
    bool shows(const QString& text) const;
    // The bodies the camera received on `path`, in order.
    QStringList bodies(const QByteArray& path) const;
};

} // namespace orv::test
