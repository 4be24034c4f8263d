/*
 * Implements RealFrame. The constructor fixes the style and points the lab settings at loopback
 * ends and the fixture's own folder. Cameras, live streams and the cloud are added before start(),
 * which builds the scope and the frame and waits for the home screen. The finders and the press
 * helpers look only at widgets visible in the window. The destructor takes things down from the
 * frame towards the simulators.
 */
#include "real_frame.h"

#include "cam_holder_fixture.h"
#include "core/prefs_store.h"
#include "frame/app_root.h"
#include "frame/settings_pages.h"
#include "named_button.h"
#include "screens/home_screen.h"
#include "screens/live_connected_parts.h"
#include "screens/settings/settings_screen.h"
#include "screens/setup_screen.h"
#include "services/snapshot/snapshot_service.h"
#include "still_busy_bars.h"
#include "test_main.h"
#include "ui/busy_controls.h"
#include "ui/messenger.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace orv::test {

RealFrame::RealFrame() {
    // The style is set only when it is not already the busy bars' style, so fixtures made one
    // after another reuse it.
    if (!dynamic_cast<StillBusyBars*>(QApplication::style()))
        QApplication::setStyle(new StillBusyBars);
    lab.lab = true;
    lab.usbHost = QStringLiteral("127.0.0.1");
    lab.sntpServers = {QStringLiteral("127.0.0.1:9")};
    lab.mdnsTarget = QStringLiteral("127.0.0.1:9");
    // Data goes into this fixture's temporary folder, which is removed with it.
    lab.dataDir = dir_.path();
    lab.memorySecureStore = true;
}

RealFrame::~RealFrame() {
    // The log capture goes first. The frame goes before the snapshot service and the scope that
    // its pages use, and the cloud and the camera simulators go last. This order does not depend
    // on the order in which the members are declared.
    log_.reset();
    app_.reset();
    fakeSnapshots_.reset();
    scope_.reset();
    cloud_.reset();
    liveStreams_.clear();
    cams_.clear();
}

sim::CamSim& RealFrame::addCamera() {
    cams_.push_back(startCamSim());
    // Only the first camera becomes the USB-C host; later ones leave `lab` as it is.
    if (cams_.size() == 1)
        lab.usbHost = cams_.front()->host();
    return *cams_.back();
}

sim::SimLiveStream& RealFrame::addLiveStream(int camera) {
    liveStreams_.push_back(std::make_unique<sim::SimLiveStream>(cam(camera)));
    // Unpaced, so frames leave only when the test pushes them.
    liveStreams_.back()->setPaced(false);
    return *liveStreams_.back();
}

sim::CloudSim& RealFrame::startCloud() {
    cloud_ = std::make_unique<sim::CloudSim>();
    // A cloud that cannot start, or options that cannot be written, end the test run.
    if (!cloud_->start(QHostAddress::LocalHost))
        qFatal("cannot start the fake cloud");
    QFile options(path(QStringLiteral("cloud.json")));
    if (!options.open(QIODevice::WriteOnly) || options.write(cloud_->optionsJson()) < 0)
        qFatal("cannot write the fake cloud's options");
    // Takes effect only if it is set before start() builds the scope.
    lab.cloudConfigPath = options.fileName();
    return *cloud_;
}

void RealFrame::offerRelease(const QString& version, const QByteArray& image) {
    // For example, version "1.2.0" gives "fw/1.2.0/orv_ns.bin". startCloud must have run first.
    const QString file = QStringLiteral("fw/%1/orv_ns.bin").arg(version);
    cloud_->putBlob(file, image);
    cloud_->putJson(QStringLiteral("latest.json"), cloud_->releaseFor(version, file, image));
}

bool RealFrame::start(QSize size) {
    auto prefs = std::make_unique<MemoryPrefsStore>();
    // The raw pointer is kept before ownership moves into the scope; it stays valid while the
    // scope lives.
    prefsStore_ = prefs.get();
    scope_ = std::make_unique<AppScope>(clock, lab, std::move(prefs));
    // The cloud start-up runs only when startCloud was called before.
    if (cloud_)
        run(clock, scope_->cloud().initializeDefault());
    // Either the program's own build or the fake-desktop home; `fakeDesktop` must be chosen before
    // start().
    app_.reset(fakeDesktop ? buildOnFakeDesktop() : buildOrvcamApp(*scope_));
    app_->resize(size);
    app_->show();
    // False when the top page never becomes "homeScreen" within drive's default limits.
    const bool home = drive([&] { return top() && top()->objectName() == "homeScreen"; });
    // Made after the home shows, so start-up lines are not in it.
    log_ = std::make_unique<LogCapture>();
    return home;
}

// The program's frame and pages, with the desktop's parts of the connected home faked.
OrvcamApp* RealFrame::buildOnFakeDesktop() {
    fakeSnapshots_ = std::make_unique<SnapshotService>(scope_->appPrefs(), clock, saveDialog);
    AppScope* owner = scope_.get();
    HomePages pages;
    pages.buildSetup = [owner] { return new SetupScreen(owner->clock(), owner->cam()); };
    pages.buildSettings = [owner] { return buildSettingsScreen(*owner); };
    // Each connected home records its scope and when it was made. The QPointer reads null once
    // that scope is gone.
    pages.makeConnectedParts = [this, owner] {
        auto parts = std::make_unique<LiveConnectedParts>(
            owner->clock(),
            LiveParts{&owner->camNotifier(), &owner->appPrefs(), &wakeLock, fakeSnapshots_.get(),
                      [] { return std::make_unique<NoFinder>(); }});
        connectedScope_ = &parts->scope();
        connectedScopeMadeAt_ = clock.monotonicNow();
        return parts;
    };
    // `pages` is copied into the builder, so each new home gets the same builders.
    return new OrvcamApp(clock, [owner, pages] {
        return new HomeScreen(owner->clock(), owner->cam(), owner->devicePrefs(), pages);
    });
}

bool RealFrame::drive(const std::function<bool()>& done, Duration maxFake, int quietMs) {
    return driveUntil(clock, done, maxFake, quietMs);
}

bool RealFrame::connectUsb() {
    run(clock, scope_->cam().connectUsb());
    // Done once the camera has seen a request to /events.
    return drive([&] { return !cam().requestsTo("/events").isEmpty(); });
}

QWidget* RealFrame::top() const {
    return app_->navigator()->top();
}

HomeScreen* RealFrame::home() const {
    return app_->findChild<HomeScreen*>();
}

QString RealFrame::snackBar() const {
    return app_->messenger()->currentText();
}

QWidget* RealFrame::within(QWidget* in) const {
    return in ? in : app_.get();
}

QAbstractButton* RealFrame::button(const QString& name, QWidget* in) const {
    return namedButton(within(in), name);
}

QAbstractButton* RealFrame::pressable(const QString& name, QWidget* in) const {
    QAbstractButton* b = pressableButton(within(in), name);
    // A busy button keeps the focus but takes no press.
    return b && !isControlBusy(b) ? b : nullptr;
}

bool RealFrame::press(const QString& name, QWidget* in) {
    QAbstractButton* b = pressable(name, in);
    // Nothing is clicked when no visible, enabled, idle button has that name.
    if (!b)
        return false;
    b->click();
    return true;
}

bool RealFrame::click(const QString& objectName) {
    QWidget* widget = shown(objectName);
    // No click happens when no visible widget has that object name.
    if (!widget)
        return false;
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
    return true;
}

QString RealFrame::shownText(const QString& objectName) const {
    auto* label = shown<QLabel>(objectName);
    return label ? label->text() : QString();
}

QStringList RealFrame::labelTexts(QWidget* in) const {
    QStringList out;
    // Texts come in findChildren's order and include those of labels cut short (see fullText).
    for (QLabel* label : allShown<QLabel>(in))
        out.append(label->text());
    return out;
}

bool RealFrame::showsLabel(const QString& text, QWidget* in) const {
    // Exact match of the shown text.
    return labelTexts(in).contains(text);
}

} // namespace orv::test
