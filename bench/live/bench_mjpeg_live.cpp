// The live view's cost per 1080p frame shown at 1920x1080, 1280x720 and 640x360, next to the
// limit (TurboJPEG alone, at full size) and to ffmpeg decoding and scaling the same frames, on a
// stream recorded from the simulated camera on loopback; then the view itself against the paced
// stream at each size, for ten seconds of real time after the stream's start: frames shown per
// second against the camera's, frames skipped, UI-thread CPU per shown frame, and how long a
// frame waits from its last byte to its paint. The simulated camera runs on a thread of its own, so
// the UI thread's figures are the view's. A table at the end puts the figures side by side.

#include "cam_sim.h"
#include "core/network_guard.h"
#include "media/jpeg_decoder.h"
#include "media/mjpeg_parser.h"
#include "sim_live_stream.h"
#include "widgets/live/mjpeg_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <vector>

using namespace orv;

namespace {

constexpr int recordFrames = 120;
constexpr int passes = 11;
constexpr int liveSeconds = 10;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The contenders run by turns, pass after pass, so that a busy moment of the machine hits them
// alike; each keeps its best pass, in milliseconds per frame.
class Contest {
public:
    explicit Contest(int frames) : frames_(frames) {}
    void add(std::function<void()> body) {
        bodies_.push_back(std::move(body));
        best_.push_back(1e9);
    }
    void run() {
        for (int pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < bodies_.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                bodies_[i]();
                best_[i] = std::min(best_[i], timer.nsecsElapsed() / 1e6 / frames_);
            }
    }
    double best(size_t i) const { return best_[i]; }

private:
    int frames_;
    std::vector<std::function<void()>> bodies_;
    std::vector<double> best_;
};

// The raw bytes of the stream as the network delivers them, until `frames` parts are in.
QByteArray record(const QUrl& url, int frames) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QByteArray bytes;
    int count = 0;
    std::unique_ptr<MjpegParser> parser;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        if (!parser)
            parser = std::make_unique<MjpegParser>(
                *MjpegParser::boundaryOf(
                    reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1()),
                [&](QByteArray) { ++count; });
        const QByteArray chunk = reply->readAll();
        bytes += chunk;
        parser->feed(chunk);
        if (count >= frames)
            loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->abort();
    reply->deleteLater();
    return bytes;
}

struct Size {
    const char* name;
    QSize size;
};
const Size shownSizes[] = {
    {"1920x1080", {1920, 1080}}, {"1280x720", {1280, 720}}, {"640x360", {640, 360}}};

double cpuMs(const rusage& r) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// CPU time of one ffmpeg run over `file`: decode, scale bilinear to `size`, convert to 32-bit
// BGRA (what the view paints), discard.
double ffmpegCpuMs(const QString& ffmpeg, const QString& file, QSize size, int frames) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess process;
    process.start(ffmpeg, {"-nostdin", "-loglevel", "error", "-f", "mjpeg", "-i", file, "-frames:v",
                           QString::number(frames), "-vf",
                           QStringLiteral("scale=%1:%2:flags=bilinear,format=bgra")
                               .arg(size.width())
                               .arg(size.height()),
                           "-f", "null", "-"});
    process.waitForFinished(-1);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    return cpuMs(after) - cpuMs(before);
}

// The simulated camera on a thread of its own, so that its work is not counted as the view's.
class CameraThread {
public:
    CameraThread() {
        thread_.start();
        anchor_.moveToThread(&thread_);
        onThread([this] {
            camera_ = new sim::CamSim;
            if (camera_->start(QHostAddress::LocalHost, 0))
                live_ = new sim::SimLiveStream(*camera_);
        });
    }
    ~CameraThread() {
        onThread([this] {
            delete live_;
            delete camera_;
        });
        thread_.quit();
        thread_.wait();
    }
    bool up() const { return live_ != nullptr; }
    quint16 port() const { return camera_->port(); }
    void setFps(int fps) {
        onThread([this, fps] { live_->setFps(fps); });
    }
    void stall() {
        onThread([this] { live_->stall(); });
    }
    void resume() {
        onThread([this] { live_->resume(); });
    }
    int framesSent() {
        int sent = 0;
        onThread([this, &sent] { sent = live_->framesSent(); });
        return sent;
    }

private:
    void onThread(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&anchor_, work, Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject anchor_;
    sim::CamSim* camera_ = nullptr;
    sim::SimLiveStream* live_ = nullptr;
};

struct LiveFigures {
    int sent = 0;
    quint64 received = 0;
    quint64 shown = 0;
    long long skipped = 0;
    double seconds = 0;
    double latencyMean = 0;
    double latencyMax = 0;
    double startLatencyMax = 0;
    double uiCpu = 0;
};

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    netguard::setLoopbackOnly(true);

    CameraThread camera;
    if (!camera.up()) {
        std::fprintf(stderr, "cannot start the simulated camera\n");
        return 1;
    }
    camera.setFps(200); // as fast as the loop allows while recording
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/stream_lp.mjpeg?res=fhd").arg(camera.port()));

    const QByteArray stream = record(url, recordFrames);
    const QByteArray boundary = *MjpegParser::boundaryOf(
        "multipart/x-mixed-replace; boundary=" + sim::SimLiveStream::boundary.toByteArray());
    QList<QByteArray> frames;
    {
        MjpegParser parser(boundary, [&](QByteArray frame) { frames.append(frame); });
        parser.feed(stream);
    }
    const int n = static_cast<int>(frames.size());
    std::printf("stream: %d frames of 1920x1080, %.0f KiB per frame\n", n,
                stream.size() / 1024.0 / std::max(1, n));

    Contest contest(n);
    // The limit: TurboJPEG straight into a buffer, at full size.
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels(1920 * 1080 * 4);
    contest.add([&] {
        for (const QByteArray& f : frames)
            tjDecompress2(tj, reinterpret_cast<const unsigned char*>(f.constData()),
                          static_cast<unsigned long>(f.size()), pixels.data(), 1920, 1920 * 4, 1080,
                          TJPF_BGRX, 0);
    });
    // The parser alone, fed as the network feeds it.
    contest.add([&] {
        int count = 0;
        MjpegParser parser(boundary, [&](QByteArray) { ++count; });
        for (qsizetype at = 0; at < stream.size(); at += 64 * 1024)
            parser.feed(QByteArrayView(stream).sliced(
                at, std::min<qsizetype>(64 * 1024, stream.size() - at)));
    });
    // Ours, as the view's worker runs it: the picture at exactly the size it is painted, while
    // the one before is still on screen. Each keeps its decoder from pass to pass, as the view's
    // worker does for as long as the view lives: fresh memory costs its pages' faults.
    JpegDecoder decoders[3];
    QImage onScreen;
    for (int i = 0; i < 3; ++i)
        contest.add([&, i] {
            for (const QByteArray& f : frames)
                onScreen = decoders[i].decodeAt(f, shownSizes[i].size);
        });
    // What the view did before: the decoder's cover scale, then the painter's smooth scale.
    QImage window(1280, 720, QImage::Format_RGB32);
    JpegDecoder decoder;
    contest.add([&] {
        for (const QByteArray& f : frames) {
            decoder.decode(f, window.size());
            QPainter painter(&window);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(window.rect()), decoder.image(),
                              QRectF(decoder.image().rect()));
        }
    });
    contest.run();
    tjDestroy(tj);
    const double limit = contest.best(0);
    const double parse = contest.best(1);
    std::printf("\nper frame (best of %d passes)\n", passes);
    std::printf("  tjDecompress2 at 1920x1080 (the limit)   %7.2f ms\n", limit);
    std::printf("  parser alone                             %7.2f ms\n", parse);
    double ours[3];
    for (int i = 0; i < 3; ++i) {
        ours[i] = contest.best(2 + i);
        std::printf("  ours shown at %-9s                  %7.2f ms  (%.3fx the limit)\n",
                    shownSizes[i].name, ours[i], ours[i] / limit);
    }
    std::printf("  before: cover scale + smooth paint 720p  %7.2f ms  (%.3fx the limit)\n",
                contest.best(5), contest.best(5) / limit);

    double peer[3] = {0, 0, 0};
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("  ffmpeg                                   not installed\n");
    } else {
        // The same frames, back to back, as ffmpeg's MJPEG reader takes them.
        QTemporaryFile file;
        file.open();
        for (const QByteArray& f : frames)
            file.write(f);
        file.flush();
        for (int i = 0; i < 3; ++i) {
            // Its start-up (one frame) taken away; the best of a few runs, as for ours.
            double best = 1e9;
            for (int pass = 0; pass < 3; ++pass) {
                const double all = ffmpegCpuMs(ffmpeg, file.fileName(), shownSizes[i].size, n);
                const double one = ffmpegCpuMs(ffmpeg, file.fileName(), shownSizes[i].size, 1);
                best = std::min(best, (all - one) / (n - 1));
            }
            peer[i] = best;
            std::printf("  ffmpeg -vf scale=%-9s (CPU time)     %7.2f ms  (%.3fx the limit, "
                        "ours %.2fx of it)\n",
                        shownSizes[i].name, best, best / limit, ours[i] / best);
        }
    }

    // The view against the paced stream, at each size: the stream's start (the decoder's buffers
    // are still being faulted in as the first frames arrive), then ten seconds of steady stream. At
    // the end the camera stops sending and the frames on their way are let through, so that every
    // frame received is either shown or skipped.
    const int fps = qEnvironmentVariableIntValue("ORV_BENCH_FPS") > 0
                        ? qEnvironmentVariableIntValue("ORV_BENCH_FPS")
                        : 30;
    camera.setFps(fps);
    LiveFigures live[3];
    for (int i = 0; i < 3; ++i) {
        const Size& shown = shownSizes[i];
        camera.resume();
        MjpegViewOptions options;
        options.url = url;
        options.frameHook = [](QByteArray f) { return f; };
        MjpegView view(SystemClock::instance(), options);
        view.resize(shown.size);
        view.show();
        runFor(1000);
        LiveFigures& figures = live[i];
        const MjpegViewStats start = view.stats();
        figures.startLatencyMax = start.latencyMax.count() / 1e3;
        view.resetStats();
        const int sentBefore = camera.framesSent();
        const double cpuStart = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        runFor(liveSeconds * 1000);
        camera.stall();
        const double seconds = wall.nsecsElapsed() / 1e9;
        runFor(500);
        const double cpu = threadCpuMs() - cpuStart;
        const MjpegViewStats stats = view.stats();
        figures.sent = camera.framesSent() - sentBefore;
        figures.received = stats.framesReceived;
        figures.shown = stats.framesShown;
        // Counted over the whole run, so that the frame in flight as the count began is neither
        // lost nor counted twice.
        figures.skipped = static_cast<long long>(start.framesReceived + stats.framesReceived) -
                          static_cast<long long>(start.framesShown + stats.framesShown);
        figures.seconds = seconds;
        const double perShown = figures.shown ? 1.0 / figures.shown : 0.0;
        figures.latencyMean = stats.latencySum.count() / 1e3 * perShown;
        figures.latencyMax = stats.latencyMax.count() / 1e3;
        figures.uiCpu = cpu * perShown;
        std::printf("\nthe view at %s, camera at %d fps\n", shown.name, fps);
        std::printf("  stream start: the first second's frames painted at most %.2f ms after their "
                    "last byte (goal <= one frame interval, %.1f ms)\n",
                    figures.startLatencyMax, 1000.0 / fps);
        std::printf("  then for %.1f s: camera sent %d (%.1f per second), view received %llu, "
                    "shown %llu (%.1f per second)\n",
                    seconds, figures.sent, figures.sent / seconds,
                    static_cast<unsigned long long>(figures.received),
                    static_cast<unsigned long long>(figures.shown), figures.shown / seconds);
        std::printf("  skipped %lld in the whole run, %lld of them in the first second (give or "
                    "take the frame in flight then); decode failures %llu\n",
                    figures.skipped,
                    static_cast<long long>(start.framesReceived) -
                        static_cast<long long>(start.framesShown),
                    static_cast<unsigned long long>(start.decodeFailures + stats.decodeFailures));
        std::printf("  last byte to paint: mean %.2f ms, max %.2f ms (frame interval %.1f ms)\n",
                    figures.latencyMean, figures.latencyMax, 1000.0 / fps);
        std::printf("  UI thread CPU per shown frame %.2f ms (the view's own work %.2f ms)\n",
                    figures.uiCpu, stats.uiBusy.count() / 1e3 * perShown);
    }

    std::printf("\nside by side (ms per frame; the limit, tjDecompress2 at 1920x1080, %.2f ms; the "
                "first second's latency max against the goal of one frame interval)\n",
                limit);
    std::printf("  %-9s %6s %8s %6s %7s %7s %9s %8s %8s %17s %10s %6s\n", "shown at", "ours",
                "x limit", "ffmpeg", "ours/ff", "UI CPU", "camera/s", "shown/s", "skipped",
                "latency mean/max", "start max", "goal");
    for (int i = 0; i < 3; ++i) {
        const LiveFigures& f = live[i];
        std::printf(
            "  %-9s %6.2f %8.3f %6.2f %7.2f %7.2f %9.1f %8.1f %8lld %8.2f / %6.2f %10.2f %6.1f\n",
            shownSizes[i].name, ours[i], ours[i] / limit, peer[i],
            peer[i] > 0 ? ours[i] / peer[i] : 0.0, f.uiCpu, f.sent / f.seconds, f.shown / f.seconds,
            f.skipped, f.latencyMean, f.latencyMax, f.startLatencyMax, 1000.0 / fps);
    }
    return 0;
}
