// The live view's cost per 1080p frame next to the limit (TurboJPEG alone) and the naive path
// (QImage::loadFromData), on the same stream from the simulated camera on loopback; then the view
// itself against the paced stream: frames shown per second, and how long a frame waits from its
// last byte to its paint.

#include "cam_sim.h"
#include "core/network_guard.h"
#include "media/jpeg_decoder.h"
#include "media/mjpeg_parser.h"
#include "sim_live_stream.h"
#include "widgets/mjpeg_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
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

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    netguard::setLoopbackOnly(true);

    sim::CamSim camera;
    if (!camera.start(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot start the simulated camera\n");
        return 1;
    }
    sim::SimLiveStream live(camera);
    live.setFps(200); // as fast as the loop allows while recording
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/stream_lp.mjpeg?res=fhd").arg(camera.port()));

    const QByteArray stream = record(url, recordFrames);
    QList<QByteArray> frames;
    {
        MjpegParser parser(*MjpegParser::boundaryOf("multipart/x-mixed-replace; boundary=" +
                                                    sim::SimLiveStream::boundary.toByteArray()),
                           [&](QByteArray frame) { frames.append(frame); });
        parser.feed(stream);
    }
    const int n = static_cast<int>(frames.size());
    std::printf("stream: %d frames of 1920x1080, %.0f KiB per frame\n", n,
                stream.size() / 1024.0 / std::max(1, n));

    Contest contest(n);
    // The limit: TurboJPEG straight into a buffer.
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels(1920 * 1080 * 4);
    contest.add([&] {
        for (const QByteArray& f : frames)
            tjDecompress2(tj, reinterpret_cast<const unsigned char*>(f.constData()),
                          static_cast<unsigned long>(f.size()), pixels.data(), 1920, 1920 * 4, 1080,
                          TJPF_BGRX, 0);
    });

    // What a naive viewer does: a new image per frame through Qt's JPEG plug-in.
    contest.add([&] {
        for (const QByteArray& f : frames) {
            QImage image;
            image.loadFromData(f, "JPEG");
        }
    });

    // Our path, as the view runs it for a frame shown unscaled: the bytes in network-sized chunks
    // through the parser, each frame decoded straight into the window's surface.
    QImage surface(1920, 1080, QImage::Format_RGB32);
    contest.add([&] {
        JpegDecoder decoder;
        MjpegParser parser(*MjpegParser::boundaryOf("multipart/x-mixed-replace; boundary=" +
                                                    sim::SimLiveStream::boundary.toByteArray()),
                           [&](QByteArray frame) { decoder.decodeInto(frame, surface, QPoint()); });
        for (qsizetype at = 0; at < stream.size(); at += 64 * 1024)
            parser.feed(QByteArrayView(stream).sliced(
                at, std::min<qsizetype>(64 * 1024, stream.size() - at)));
    });
    // The parser alone, fed as the network feeds it.
    contest.add([&] {
        int count = 0;
        MjpegParser parser(*MjpegParser::boundaryOf("multipart/x-mixed-replace; boundary=" +
                                                    sim::SimLiveStream::boundary.toByteArray()),
                           [&](QByteArray) { ++count; });
        for (qsizetype at = 0; at < stream.size(); at += 64 * 1024)
            parser.feed(QByteArrayView(stream).sliced(
                at, std::min<qsizetype>(64 * 1024, stream.size() - at)));
    });
    // Shown in a 1280x720 window: the decoder's 3/4 scale, then a smooth scale to the window.
    QImage small(1280, 720, QImage::Format_RGB32);
    contest.add([&] {
        JpegDecoder decoder;
        for (const QByteArray& f : frames) {
            decoder.decode(f, small.size());
            const QImage fitted =
                decoder.image().scaled(small.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&small);
            painter.drawImage(QPointF(), fitted);
        }
    });
    contest.add([&] {
        JpegDecoder decoder;
        for (const QByteArray& f : frames) {
            decoder.decode(f, small.size());
            QPainter painter(&small);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(small.rect()), decoder.image(),
                              QRectF(decoder.image().rect()));
        }
    });

    contest.run();
    const double raw = contest.best(0);
    const double naive = contest.best(1);
    const double ours = contest.best(2);
    const double parse = contest.best(3);
    const double scaledSmall = contest.best(4);
    const double oursSmall = contest.best(5);
    tjDestroy(tj);
    std::printf("\nper frame (best of %d passes)\n", passes);
    std::printf("  tjDecompress2 alone (the limit)        %7.2f ms\n", raw);
    std::printf("  parser alone                           %7.2f ms\n", parse);
    std::printf("  ours: parse + decode into the surface  %7.2f ms  (%.3fx the limit)\n", ours,
                ours / raw);
    std::printf("  QImage::loadFromData (naive)           %7.2f ms  (%.3fx the limit)\n", naive,
                naive / raw);
    std::printf("  ours into a 1280x720 window            %7.2f ms  (smooth scale in the paint)\n",
                oursSmall);
    std::printf("  ... the same with QImage::scaled       %7.2f ms\n", scaledSmall);

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("  ffmpeg -f null                         not installed\n");
    } else {
        rusage before{};
        getrusage(RUSAGE_CHILDREN, &before);
        QProcess process;
        process.start(ffmpeg, {"-loglevel", "error", "-f", "mpjpeg", "-i", url.toString(),
                               "-frames:v", QString::number(n), "-f", "null", "-"});
        while (!process.waitForFinished(10))
            QCoreApplication::processEvents();
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        const double cpu =
            ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
        std::printf("  ffmpeg -f null (CPU time)              %7.2f ms\n", cpu / n);
    }

    // The view against the paced stream.
    const int fps = qEnvironmentVariableIntValue("ORV_BENCH_FPS") > 0
                        ? qEnvironmentVariableIntValue("ORV_BENCH_FPS")
                        : 30;
    live.setFps(fps);
    MjpegViewOptions options;
    options.url = url;
    options.frameHook = [](QByteArray f) { return f; };
    MjpegView view(SystemClock::instance(), options);
    view.resize(1920, 1080);
    view.show();
    QEventLoop warm;
    QTimer::singleShot(1000, &warm, &QEventLoop::quit);
    warm.exec();
    const MjpegViewStats start = view.stats();
    const double cpuStart = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    QEventLoop run;
    QTimer::singleShot(5000, &run, &QEventLoop::quit);
    run.exec();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = threadCpuMs() - cpuStart;
    const MjpegViewStats end = view.stats();
    const auto received = end.framesReceived - start.framesReceived;
    const auto shown = end.framesShown - start.framesShown;
    const double latencyAvg =
        shown ? (end.latencySum - start.latencySum).count() / 1e3 / shown : 0.0;
    std::printf("\nthe view, 1920x1080, camera at %d fps for %.1f s\n", fps, seconds);
    std::printf("  frames received %llu, shown %llu (%.1f per second), skipped %llu\n",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(shown),
                shown / seconds, static_cast<unsigned long long>(received - shown));
    std::printf("  last byte to paint: mean %.2f ms, max %.2f ms (frame interval %.1f ms)\n",
                latencyAvg, end.latencyMax.count() / 1e3, 1000.0 / fps);
    const double viewPaint = shown ? (end.paintBusy - start.paintBusy).count() / 1e3 / shown : 0.0;
    std::printf("  ours in the view: parse %.2f + decode and present %.2f = %.2f ms per frame "
                "(%.3fx the limit)\n",
                parse, viewPaint, parse + viewPaint, (parse + viewPaint) / raw);
    std::printf("  UI thread CPU per shown frame (simulator included) %.2f ms\n",
                shown ? cpu / shown : 0.0);
    return 0;
}
