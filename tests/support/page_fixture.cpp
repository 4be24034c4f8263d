/*
 * Builds a page test's world and takes it down again. It sets the fake clock, wires an optional
 * clock sync into the notifier, and starts the simulated camera, its event stream when asked, and
 * then the shown frame with a blank home. drive() wraps driveUntil and notes the messenger's text
 * on every check. The remaining helpers read what the window shows and what the camera received.
 */
#include "page_fixture.h"

#include "named_button.h"
#include "sim_fixture.h"
#include "ui/messenger.h"

#include <QLabel>
#include <chrono>

namespace orv::test {

PageFixture::PageFixture(FakeClock& fakeClock, PageOptions options)
    : CamHolderFixture(fakeClock), clock(fakeClock), link(notifier, appPrefs) {
    clock.setUnixSeconds(unixStart);
    if (options.timeServers) {
        clockSync = std::make_unique<ClockSyncService>(clock, notifier, *options.timeServers);
        notifier.setClockSyncService(clockSync.get());
    }
    cam = startCamSim();
    if (options.events)
        events = std::make_unique<sim::SimEvents>(*cam);
    app = std::make_unique<OrvcamApp>(clock, [] { return new QWidget; });
    app->resize(options.window);
    app->show();
    // One fake second and a settle let the shown frame handle its first events before the test
    // starts looking.
    clock.advance(std::chrono::seconds(1));
    settle(5);
}

PageFixture::~PageFixture() {
    app.reset();
    notifier.disconnect();
    settle(5);
    events.reset();
    cam.reset();
    clockSync.reset();
}

CamEndpoint PageFixture::endpoint(DiscoveryMethod method, bool withMac) const {
    // The port is always 554 and the fourth field is always empty; only the MAC and the discovery
    // method vary.
    return CamEndpoint{cam->host(), 554, withMac ? std::optional(camMac) : std::nullopt,
                       std::nullopt, method};
}

bool PageFixture::drive(const std::function<bool()>& done) {
    // A longer quiet before fake time moves: a page's reads run beside each other over real
    // sockets, and a time-out must not overtake a camera that is slow to answer.
    return driveUntil(
        clock,
        [&] {
            const QString shown = app->messenger()->currentText();
            // A text is noted only when it differs from the last one noted. A bar that stays
            // across many checks is listed once, and "A", "B", "A" gives three entries.
            if (!shown.isEmpty() && (snacks.isEmpty() || snacks.last() != shown))
                snacks.append(shown);
            return done();
        },
        std::chrono::hours(1), 50);
}

QAbstractButton* PageFixture::button(const QString& name, QWidget* in) const {
    return namedButton(in ? in : app.get(), name);
}

bool PageFixture::shows(const QString& text) const {
    // Exact matches only, and only labels visible in the window, so hidden earlier builds of a
    // page never count.
    for (QLabel* label : app->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(app.get()))
            return true;
    return false;
}

QStringList PageFixture::bodies(const QByteArray& path) const {
    QStringList out;
    // Each body is decoded as UTF-8, in the order requestsTo returns them.
    for (const sim::SimRequest& request : cam->requestsTo(path))
        out.append(QString::fromUtf8(request.body));
    return out;
}

} // namespace orv::test
