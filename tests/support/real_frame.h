#pragma once

#include "cloud_sim.h"
#include "core/lab_settings.h"
#include "core/log.h"
#include "fake_clock.h"
#include "fake_snapshot_platform.h"
#include "fake_wake_lock.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "ui/live/connected_scope.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace orv {
class HomeScreen;
class MemoryPrefsStore;
} // namespace orv

namespace orv::test {

// What a label shows when it has the room: a line cut short for its pane keeps the whole text.
inline QString fullText(const QLabel* label) {
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

// The program's own frame and scope in lab mode on the fake clock, with a data folder of its own,
// the simulated cameras and the fake cloud the test adds, drawn in the program's style (busy bars
// still): what the user sees, found the way the user finds it.
//
// Set up before start(): add cameras (the first is the USB-C link's), start the cloud, change
// `lab`. start() builds the scope and the frame, shows the window and waits for the home.
class RealFrame {
public:
    RealFrame();
    ~RealFrame();
    RealFrame(const RealFrame&) = delete;
    RealFrame& operator=(const RealFrame&) = delete;

    FakeClock clock;
    // Loopback only, the data in the fixture's folder, secrets in memory, DNS-SD and a time server
    // that never answer, the USB-C link on 127.0.0.1 (or the first camera's address).
    LabSettings lab;
    // The connected home on the fake wake lock and save dialog below, without a discovery for the
    // loss recovery, and with the selection's scope in reach; otherwise the connected home is
    // built as the program builds it.
    bool fakeDesktop = false;
    FakeWakeLock wakeLock;
    FakeSnapshotPlatform saveDialog;

    // A simulated camera on a loopback address of its own, listening until the fixture goes.
    sim::CamSim& addCamera();
    sim::CamSim& cam(int index = 0) const { return *cams_.at(index); }
    // The camera's live stream, unpaced: frames go out only through pushFrames.
    sim::SimLiveStream& addLiveStream(int camera = 0);
    // The fake cloud, named in the lab settings; start() runs the program's cloud start-up on it.
    sim::CloudSim& startCloud();
    sim::CloudSim& cloud() const { return *cloud_; }
    // The release the cloud offers: `image` as fw/VERSION/orv_ns.bin, named by latest.json.
    void offerRelease(const QString& version, const QByteArray& image);
    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Builds the scope and the frame at `size`, and waits for the home after the splash.
    bool start(QSize size = {1280, 720});
    AppScope& scope() const { return *scope_; }
    // The preferences' store of the scope: what was written to it, and how often.
    const MemoryPrefsStore& prefsStore() const { return *prefsStore_; }
    OrvcamApp& app() const { return *app_; }
    // With `fakeDesktop`: the scope of the selected camera while there is one, and when it was
    // made.
    ConnectedScope* connectedScope() const { return connectedScope_; }
    MonoTime connectedScopeMadeAt() const { return connectedScopeMadeAt_; }
    // Every debug line since start().
    LogCapture& log() const { return *log_; }

    // Runs real events and fake time until `done` holds (see driveUntil).
    bool drive(const std::function<bool()>& done,
               Duration maxFake = std::chrono::duration_cast<Duration>(std::chrono::hours(2)),
               int quietMs = 30);
    // "USB-C で接続" to the end of the connect-time set-up, which opens the event stream.
    bool connectUsb();

    QWidget* top() const;
    HomeScreen* home() const;
    QString snackBar() const;

    // The shown button of that accessible name, in `in` (the whole window when none).
    QAbstractButton* button(const QString& name, QWidget* in = nullptr) const;
    // The same, when it can be pressed: enabled and not busy.
    QAbstractButton* pressable(const QString& name, QWidget* in = nullptr) const;
    bool press(const QString& name, QWidget* in = nullptr);
    // A left click near the top left corner of the shown widget of that object name.
    bool click(const QString& objectName);

    // The shown widget of that object name; a page's earlier builds may linger hidden until their
    // deferred deletion.
    template <typename T = QWidget>
    T* shown(const QString& objectName, QWidget* in = nullptr) const {
        for (T* widget : within(in)->template findChildren<T*>(objectName))
            if (widget->isVisibleTo(app_.get()))
                return widget;
        return nullptr;
    }
    template <typename T> QList<T*> allShown(QWidget* in = nullptr) const {
        QList<T*> out;
        for (T* widget : within(in)->template findChildren<T*>())
            if (widget->isVisibleTo(app_.get()))
                out.append(widget);
        return out;
    }
    // The text of the shown label of that object name; empty when none is shown.
    QString shownText(const QString& objectName) const;
    QStringList labelTexts(QWidget* in = nullptr) const;
    bool showsLabel(const QString& text, QWidget* in = nullptr) const;

private:
    QWidget* within(QWidget* in) const;
    OrvcamApp* buildOnFakeDesktop();

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<sim::CamSim>> cams_;
    std::vector<std::unique_ptr<sim::SimLiveStream>> liveStreams_;
    std::unique_ptr<sim::CloudSim> cloud_;
    std::unique_ptr<AppScope> scope_;
    MemoryPrefsStore* prefsStore_ = nullptr;
    std::unique_ptr<SnapshotService> fakeSnapshots_;
    std::unique_ptr<OrvcamApp> app_;
    QPointer<ConnectedScope> connectedScope_;
    MonoTime connectedScopeMadeAt_{};
    std::unique_ptr<LogCapture> log_;
};

} // namespace orv::test
