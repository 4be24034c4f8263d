// Downloads one release image from the fake firmware store on loopback, the way the update page
// starts it (the cloud update controller's download with the size and SHA-256 checks, its state
// watched as the page watches it), next to curl fetching the same address into a file. The store
// runs in a child process, so that the image it holds is not counted as ours; our peak memory is
// read before and after the downloads. Runs alternate between the two, so that a busy moment of
// the machine hits both alike. A timer on our thread notes how late it comes while the download
// runs: that thread is the UI thread of the program, and a tick later than one frame is a frame
// the window did not draw. The same is then measured with the file writes slowed to a slow
// disk's pace. Loopback only.

#include "bench_support.h"
#include "cloud_sim.h"
#include "core/clock.h"
#include "core/network_guard.h"
#include "core/prefs_store.h"
#include "core/secure_store.h"
#include "services/cloud/cloud_app.h"
#include "services/cloud/ota_sas_client.h"
#include "services/cloud/ota_update_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orv;

namespace {

constexpr int runs = 9;
constexpr int slowRuns = 3;
// The pace of the slowed writes, in bytes per second: a slow USB stick's.
constexpr qint64 slowWriteBytesPerSecond = 20 * 1000 * 1000;
constexpr double frameMs = 1000.0 / 30;

// While set, every write of ours to a regular file sleeps as long as the slow disk would take.
std::atomic<bool> slowWrites{false};

} // namespace

// Stands in for the C library's write(), so that the download's file, written through Qt, is
// written at a slow disk's pace while slowWrites is set; everything else goes straight through.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    struct stat about {};
    if (slowWrites && fstat(fd, &about) == 0 && S_ISREG(about.st_mode))
        std::this_thread::sleep_for(
            std::chrono::microseconds(qint64(size) * 1000000 / slowWriteBytesPerSecond));
    return real(fd, data, size);
}

namespace {

// The store's side: the image as the blob "fw/orv.bin" and a release describing it. Prints the
// cloud options and the blob's address, one line each.
int storeMode(const QString& imagePath) {
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray image = file.readAll();
    sim::CloudSim cloud;
    if (!cloud.start(QHostAddress::LocalHost))
        return 1;
    cloud.putBlob(QStringLiteral("fw/orv.bin"), image);
    cloud.putJson(QStringLiteral("latest.json"),
                  cloud.releaseFor(QStringLiteral("9.0.0"), QStringLiteral("fw/orv.bin"), image));
    const QByteArray url = cloud.blobEndpoint().toUtf8() + '/' + cloud.container.toUtf8() +
                           "/fw/orv.bin?" + cloud.sas.toUtf8();
    std::printf("%s\n%s\n", cloud.optionsJson().constData(), url.constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// A field of /proc/self/status, in KiB.
qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

double median(const std::vector<double>& values) {
    return bench::spreadOf(values).median;
}

// The page's side: it reads the fraction on every change and shows it as a whole percentage.
struct ProgressWatcher {
    int changes = 0;
    int steps = 0;
    int shown = -1;
    void attach(OtaUpdateController& controller) {
        QObject::connect(&controller, &StateHolderBase::changed, [this, &controller] {
            ++changes;
            const auto fraction = controller.state().downloadProgress;
            const int percent = fraction ? int(*fraction * 100) : -1;
            if (percent != shown) {
                shown = percent;
                ++steps;
            }
        });
    }
};

// How late a timer due every few milliseconds comes on this thread: the longest wait of the
// event loop while it runs.
class LatenessProbe {
public:
    static constexpr int intervalMs = 4;

    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        worstMs_ = 0;
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    // The longest lateness since start(), the wait up to now included.
    double stop() {
        tick();
        timer_.stop();
        return worstMs_;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worstMs_ = std::max(worstMs_, (now - lastNs_) / 1e6 - intervalMs);
        lastNs_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    double worstMs_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--store"))
        return storeMode(args[2]);
    netguard::setLoopbackOnly(true);
    // The controller's line per prepared bundle is not a figure.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));

    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 50;
    const qint64 size = megabytes * 1000 * 1000;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    bench::writeRandomFile(image, size);

    QProcess store;
    store.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--store"), image});
    QList<QByteArray> lines;
    while (lines.size() < 2 && (store.canReadLine() || store.waitForReadyRead(10000)))
        while (store.canReadLine() && lines.size() < 2)
            lines.append(store.readLine().trimmed());
    if (lines.size() < 2) {
        std::fprintf(stderr, "the fake store did not start\n");
        return 1;
    }
    const QByteArray options = lines[0];
    const QString url = QString::fromUtf8(lines[1]);

    Clock& clock = SystemClock::instance();
    MemorySecureStore secrets;
    CloudApp cloud(clock, secrets, QString(), options);
    QCoro::waitFor(cloud.initializeDefault());
    MemoryPrefsStore prefs;
    OtaUpdateController controller(clock, prefs,
                                   std::make_unique<OtaSasClient>(clock, cloud, false),
                                   dir.filePath(QStringLiteral("tmp")));
    QCoro::waitFor(controller.check(QStringLiteral("dev-1"), QStringLiteral("1.0.0"), true));
    if (!controller.state().latest) {
        std::fprintf(stderr, "no release from the fake store\n");
        return 1;
    }
    ProgressWatcher watcher;
    watcher.attach(controller);

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString curlTarget = dir.filePath(QStringLiteral("curl.bin"));
    std::vector<double> ours;
    std::vector<double> oursLate;
    std::vector<double> theirs;
    std::vector<double> slowed;
    std::vector<double> slowedLate;
    LatenessProbe probe;
    const auto ourDownload = [&](std::vector<double>& times, std::vector<double>& late) {
        // As on a first download: no bundle of the release to clear away first.
        QDir(controller._bundleDir(controller.state().latest->version)).removeRecursively();
        QElapsedTimer timer;
        timer.start();
        probe.start();
        QCoro::waitFor(controller.downloadAndPrepare());
        late.push_back(probe.stop());
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (controller.state().phase == CloudOtaPhase::prepared)
            return true;
        std::fprintf(stderr, "our download failed: %s\n",
                     qPrintable(controller.state().message.value_or(QString())));
        return false;
    };
    const qint64 idlePeak = statusKiB("VmHWM:");
    for (int run = 0; run < runs; ++run) {
        const int changesBefore = watcher.changes;
        watcher.steps = 0;
        watcher.shown = -1;
        if (!ourDownload(ours, oursLate))
            return 1;
        if (run == 0)
            std::printf("progress: %d changes of the state, %d steps of the percentage shown\n",
                        watcher.changes - changesBefore, watcher.steps);
        if (curl.isEmpty())
            continue;
        // curl's own count from its start to the last byte written, its process start-up left
        // out.
        QProcess process;
        process.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget,
                             QStringLiteral("-w"), QStringLiteral("%{time_total}"), url});
        process.waitForFinished(-1);
        if (QFileInfo(curlTarget).size() != size) {
            std::fprintf(stderr, "curl's download is short\n");
            return 1;
        }
        theirs.push_back(process.readAllStandardOutput().toDouble() * 1e3);
        QFile::remove(curlTarget);
    }
    const qint64 peak = statusKiB("VmHWM:");
    slowWrites = true;
    for (int run = 0; run < slowRuns; ++run)
        if (!ourDownload(slowed, slowedLate))
            return 1;
    slowWrites = false;
    // The same timer with nothing to do for as long as a slowed download: what a busy machine
    // alone makes of it.
    std::vector<double> idleLate;
    for (int run = 0; run < slowRuns; ++run) {
        QEventLoop idle;
        QTimer::singleShot(int(median(slowed)), &idle, &QEventLoop::quit);
        probe.start();
        idle.exec();
        idleLate.push_back(probe.stop());
    }
    const qint64 slowedPeak = statusKiB("VmHWM:");

    std::printf("image: %lld MB from the fake store on loopback, %d runs each\n\n", megabytes,
                runs);
    std::printf("%-34s %10s %10s %10s\n", "client", "median", "best", "worst");
    const auto row = [](const char* name, const std::vector<double>& times) {
        std::printf("%-34s %7.1f ms %7.1f ms %7.1f ms\n", name, median(times),
                    *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()));
    };
    row("ours (download, size + SHA-256)", ours);
    row("  its UI thread's longest wait", oursLate);
    if (!theirs.empty()) {
        row("curl -o (download only)", theirs);
        std::printf("\nwall time ratio ours/curl (medians): %.2f (goal <= 1.50)\n",
                    median(ours) / median(theirs));
    } else {
        std::printf("%-34s not installed\n", "curl");
    }
    std::printf("\nwrites slowed to %lld MB/s, %d runs:\n", slowWriteBytesPerSecond / 1000000,
                slowRuns);
    row("ours (download, size + SHA-256)", slowed);
    row("  its UI thread's longest wait", slowedLate);
    row("idle, as long: the longest wait", idleLate);
    const double worstLate = std::max(*std::max_element(oursLate.begin(), oursLate.end()),
                                      *std::max_element(slowedLate.begin(), slowedLate.end()));
    std::printf("UI thread's longest wait: %.1f ms (goal < one frame, %.0f ms)\n", worstLate,
                frameMs);
    std::printf("our peak RSS: %lld KiB before the downloads, %lld KiB after them (image %lld "
                "KiB; goal: no growth near the image's size)\n",
                idlePeak, peak, size / 1024);
    std::printf("our peak RSS after the slowed downloads: %lld KiB\n", slowedPeak);
    store.kill();
    store.waitForFinished();
    return 0;
}
