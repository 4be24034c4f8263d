// Resident memory across many losses and recoveries of live. The program's frame (lab mode, on
// the fake clock, so that the recovery's 30 s waits take no real time) plays the simulated
// camera's 1080p stream in the connected home; then the camera's web front goes away (its port
// refuses and the stream drops), the recovery takes the loss, and the camera comes back: the
// recovery finds it, reconnects it with the connect-time set-up and live plays again in a new view
// on a new stream. That 100 times, with threads coming and going beside the view's as the
// program's host-name lookups do. After each recovery the view shows a run of frames; the
// resident memory (VmRSS) is read then, with the allocator's own figures beside it (its arenas,
// what they hold from the system and how much of that is free but kept), printed every ten
// recoveries and after recoveries 3, 50 and 100, which should be within 5 MB of each other.

#include "real_frame.h"
#include "screens/home_screen.h"
#include "services/prefs/app_prefs_notifier.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"
#include "ui/live/recovery_controller.h"
#include "widgets/live/mjpeg_view.h"
#include "widgets/preview/preview_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>

using namespace orv;
using namespace std::chrono_literals;

namespace {

constexpr int recoveries = 100;
constexpr int framesPerPlay = 30;
const int reported[] = {3, 50, 100};

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The allocator's view: how many arenas it made (one more whenever a thread finds every arena in
// use by another), what its heaps hold from the system, how much of that is free but kept, and
// what it mapped for large blocks on their own.
struct Allocator {
    int arenas = 0;
    double heapsMb = 0;
    double freeMb = 0;
    double mappedMb = 0;
};

Allocator allocator() {
    Allocator out;
    const struct mallinfo2 info = mallinfo2();
    out.heapsMb = info.arena / 1048576.0;
    out.freeMb = info.fordblks / 1048576.0;
    out.mappedMb = info.hblkhd / 1048576.0;
    char* text = nullptr;
    size_t size = 0;
    if (FILE* stream = open_memstream(&text, &size)) {
        malloc_info(0, stream);
        std::fclose(stream);
        out.arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
        std::free(text);
    }
    return out;
}

// Other threads of the program come and go beside the decode thread: the host-name lookups of a
// reconnection's clock sync run on Qt's lookup threads, which end after 30 s idle, so at losses
// minutes apart every reconnection starts new ones. Each lookup thread here takes memory from the
// allocator as a lookup does (it reads a numeric address, so that nothing is asked of a name
// server), stays for one to three recoveries, as an idle lookup thread stays for its 30 s, and
// ends.
class LookupThreads {
public:
    ~LookupThreads() {
        while (!threads_.empty())
            endOldest();
    }
    // A reconnection's lookup: a new thread, and those whose time is up end.
    void reconnecting(int recovery) {
        while (!threads_.empty() && threads_.front().endsAt <= recovery)
            endOldest();
        auto entry = std::make_unique<Entry>();
        Entry* e = entry.get();
        e->thread = std::thread([e] {
            addrinfo hints{};
            hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (getaddrinfo("127.0.0.1", "80", &hints, &found) == 0)
                freeaddrinfo(found);
            std::unique_lock lock(e->mutex);
            e->wake.wait(lock, [e] { return e->ending; });
        });
        threads_.push_back({recovery + 1 + recovery % 3, std::move(entry)});
    }

private:
    struct Entry {
        std::mutex mutex;
        std::condition_variable wake;
        bool ending = false;
        std::thread thread;
    };
    struct Lookup {
        int endsAt;
        std::unique_ptr<Entry> entry;
    };
    void endOldest() {
        Entry& e = *threads_.front().entry;
        {
            const std::lock_guard lock(e.mutex);
            e.ending = true;
        }
        e.wake.notify_one();
        e.thread.join();
        threads_.pop_front();
    }
    std::deque<Lookup> threads_;
};

class Run {
public:
    bool start() {
        frame_.fakeDesktop = true;
        frame_.lab.sntpServers = {};
        camera_ = &frame_.addCamera();
        live_ = &frame_.addLiveStream();
        if (!frame_.start({1280, 720}))
            return fail("the home screen");
        AppPrefsNotifier& prefs = frame_.scope().appPrefs();
        prefs.update(prefs.state().copyWith({.defaultQuality = DefaultQuality::fhd}));
        frame_.scope().cam().selectEndpoint(test::endpointOf(*camera_));
        if (!drive([&] {
                return frame_.connectedScope() && panel() &&
                       preview().state().mode == PreviewMode::snapshot &&
                       !camera_->requestsTo("/events").isEmpty();
            }))
            return fail("the connected home");
        if (!frame_.press(QStringLiteral("ライブ")))
            return fail("the live button");
        return true;
    }

    // Live plays in a view of its own: a run of frames is shown.
    bool play() {
        if (!drive([&] { return preview().state().source && panel()->streamView(); }))
            return fail("the live view");
        if (preview().state().source->res != QStringLiteral("fhd"))
            return fail("the 1080p stream");
        auto* view = qobject_cast<MjpegView*>(panel()->streamView());
        if (!view || !test::settleUnless(3000, [&] { return live_->hasClient(); }))
            return fail("the stream's connection");
        viewSize_ = view->size();
        for (int i = 0; i < framesPerPlay; ++i) {
            const quint64 shown = view->stats().framesShown;
            live_->pushFrames(1);
            if (!test::settleUnless(3000, [&] { return view->stats().framesShown > shown; }))
                return fail("a frame shown");
        }
        frames_ += framesPerPlay;
        return true;
    }

    // The web front goes away until the recovery has taken the loss, then comes back; done when
    // the recovery is over and live plays again.
    bool loseAndRecover() {
        camera_->goAway();
        if (!drive([&] {
                return recovery().state().phase == RecoveryPhase::shortRetry &&
                       preview().state().mode == PreviewMode::paused;
            }))
            return fail("the loss taken");
        if (!camera_->comeBack())
            return fail("the camera back");
        lookups_.reconnecting(++recoveries_);
        if (!drive([&] {
                return recovery().state().phase == RecoveryPhase::normal &&
                       preview().state().source;
            }))
            return fail("the recovery");
        // What the run's own debug capture and the simulated camera's request log keep is not the
        // program's.
        frame_.log().clear();
        camera_->clearRequests();
        // The program's event loop deletes what was let go with deleteLater; driven from here, what
        // this run let go itself (the connections the camera dropped) waits for an explicit turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    QSize viewSize() const { return viewSize_; }
    int frames() const { return frames_; }

private:
    PreviewPanel* panel() const { return frame_.home()->findChild<PreviewPanel*>(); }
    PreviewController& preview() const { return frame_.connectedScope()->previewController(); }
    RecoveryController& recovery() const { return frame_.connectedScope()->recoveryController(); }

    bool drive(const std::function<bool()>& done) {
        return test::driveUntil(frame_.clock, done, std::chrono::hours(1), 2);
    }
    bool fail(const char* waitedFor) {
        std::fprintf(stderr, "gave up waiting for %s\n", waitedFor);
        return false;
    }

    test::RealFrame frame_;
    sim::CamSim* camera_ = nullptr;
    sim::SimLiveStream* live_ = nullptr;
    LookupThreads lookups_;
    int recoveries_ = 0;
    QSize viewSize_;
    int frames_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::prepare();
    // A hundred recoveries' debug lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));

    Run run;
    if (!run.start() || !run.play())
        return 1;
    std::printf("live at 1920x1080 from the simulated camera, shown at %dx%d; %d frames after each "
                "recovery\n",
                run.viewSize().width(), run.viewSize().height(), framesPerPlay);
    std::printf("%9s %9s %7s %10s %9s %11s %8s\n", "recovery", "VmRSS MB", "arenas", "heaps MB",
                "free MB", "mapped MB", "real s");
    QElapsedTimer wall;
    wall.start();
    double at[std::size(reported)] = {};
    for (int recovery = 1; recovery <= recoveries; ++recovery) {
        if (!run.loseAndRecover() || !run.play())
            return 1;
        const double rss = residentMb();
        for (size_t i = 0; i < std::size(reported); ++i)
            if (reported[i] == recovery)
                at[i] = rss;
        if (recovery % 10 == 0 || recovery <= 3) {
            const Allocator a = allocator();
            std::printf("%9d %9.1f %7d %10.1f %9.1f %11.1f %8.1f\n", recovery, rss, a.arenas,
                        a.heapsMb, a.freeMb, a.mappedMb, wall.nsecsElapsed() / 1e9);
        }
    }
    const double spread = std::max({at[0], at[1], at[2]}) - std::min({at[0], at[1], at[2]});
    std::printf("\nVmRSS after recovery 3: %.1f MB, 50: %.1f MB, 100: %.1f MB; spread %.1f MB "
                "(goal <= 5 MB); %d frames shown, %.0f s\n",
                at[0], at[1], at[2], spread, run.frames(), wall.nsecsElapsed() / 1e9);
    return 0;
}
