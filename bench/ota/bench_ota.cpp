// Serves a large image from our firmware server (in a child process of this program, so that its
// memory is its own) and from nginx when it is installed, downloads it on loopback, and prints
// throughput and the server's peak memory side by side: five runs of forty downloads from
// either server, each run's median, and the runs' median and range; then hashes the image with the
// bundle check and with sha256sum. Loopback only.

#include "bench_support.h"
#include "core/clock.h"
#include "services/ota/firmware_server.h"
#include "services/ota/ota_manifest_validator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

using namespace orv;
using bench::Spread;
using bench::spreadOf;

namespace {

// Compares the firmware server, run as a second copy of this executable through `--serve`, with
// nginx on throughput and resident memory. `main` writes a random image into a temporary
// directory, starts each server on a port from `freePort` and waits in `waitForPort` until it
// accepts connections. It then alternates `download` calls between the two servers and reduces the
// rates with `spreadOf`. Memory figures come from `peakKiB` reading `/proc`, once before the
// downloads and once after. Once both servers are killed, the image is hashed twice through
// `hashRate` and once by `sha256sum`.
const QHostAddress loopback(QHostAddress::LocalHost);

// Port 0 lets the system choose a free port; the probe closes it on return, so the server started
// next can bind it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(loopback, 0);
    return probe.serverPort();
}

// Peak resident memory (VmHWM) of a process and its children, in KiB.
qint64 peakKiB(qint64 pid) {
    qint64 total = 0;
    QList<qint64> pids{pid};
    // Only direct children of the main thread are listed, space-separated; for nginx that adds its
    // worker to the master.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                pids.append(child.trimmed().toLongLong());
    for (qint64 p : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(p));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                total += line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

bool waitForPort(quint16 port) {
    // At most 200 tries of up to 50 ms to connect plus 20 ms of sleep, so roughly 14 s before
    // giving up.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket probe;
        probe.connectToHost(loopback, port);
        if (probe.waitForConnected(50))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Downloads `target` and discards it; bytes per second of the body.
double download(quint16 port, const QByteArray& target, qint64 expected) {
    QTcpSocket socket;
    socket.connectToHost(loopback, port);
    if (!socket.waitForConnected(2000))
        return 0;
    // `Connection: close` makes the server hang up after the body, which is what ends the read
    // loop below.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QElapsedTimer timer;
    timer.start();
    // One 4 MiB scratch buffer, shared by every call; what is read into it is thrown away.
    static QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
    qint64 got = 0;
    // Keeps reading while data arrives within 5 s or is still buffered, and stops once the peer
    // has closed and nothing is left.
    while (socket.waitForReadyRead(5000) || socket.bytesAvailable() > 0) {
        qint64 n;
        // The count includes the response headers as well as the body.
        while ((n = socket.read(buffer.data(), buffer.size())) > 0)
            got += n;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A short transfer is reported as rate 0, and that 0 still enters the medians.
    if (got < expected) {
        std::fprintf(stderr, "short download: %lld of %lld\n", got, expected);
        return 0;
    }
    // For example, 200,000,000 bytes in 0.1 s gives 2e9 B/s, printed as 2000 MB/s.
    return got / seconds;
}

constexpr int runs = 5;
// A single download on loopback swings two-fold either way with where the scheduler puts the two
// ends, for nginx as for us; the median of this many says what a run of the server is worth.
constexpr int downloadsPerRun = 40;

// `idleKiB` and `peakKiB` are both VmHWM, a high-water mark, so the idle figure is the peak
// reached before any download.
struct Figures {
    double medianRate = 0;
    qint64 idleKiB = 0;
    qint64 peakKiB = 0;
};

void printRow(const char* name, const Figures& f) {
    std::printf("%-16s %10.0f MB/s %10lld KiB %10lld KiB\n", name, f.medianRate / 1e6, f.idleKiB,
                f.peakKiB);
}

int serveMode(const QString& folder, quint16 port) {
    FirmwareServer::Options options;
    options.port = port;
    options.bindAddresses = {loopback};
    // With the random source fixed at zero, `main` can request a path of 32 zeros written out in
    // advance.
    options.random = [] { return quint8(0); };
    FirmwareServer server(folder, SystemClock::instance(), options);
    // The downloads come from loopback, as the camera being updated: its places are measured.
    server.start(QStringLiteral("127.0.0.1"), QStringLiteral("image.bin"),
                 QStringLiteral("127.0.0.1"));
    // Serves until the parent kills this process.
    return QCoreApplication::exec();
}

// Writes `rate` only after validation finishes; `hashRate` waits on that write.
QCoro::Task<> hashOnce(QString folder, qint64 size, double* rate) {
    OtaManifestValidator validator;
    OtaManifest manifest;
    manifest.images = {OtaImage{QStringLiteral("1"), QStringLiteral("image.bin"), size, {}}};
    QElapsedTimer timer;
    timer.start();
    co_await validator.validate(manifest, folder);
    *rate = size / (timer.nsecsElapsed() / 1e9);
}

double hashRate(const QString& folder, qint64 size) {
    double rate = 0;
    auto task = hashOnce(folder, size, &rate);
    // Drives the event loop in 10 ms slices until the coroutine has stored a nonzero rate.
    while (rate == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return rate;
}

double sha256sumRate(const QString& file, qint64 size) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {file});
    // Waits with no timeout; the time measured includes starting the process.
    process.waitForFinished(-1);
    return size / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--serve"))
        return serveMode(args[2], static_cast<quint16>(args[3].toUInt()));

    // Decimal megabytes: the default 200 gives 200,000,000 bytes.
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 200;
    const qint64 size = megabytes * 1000 * 1000;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    bench::writeRandomFile(image, size);
    std::printf("image: %lld MB on loopback\n\n", megabytes);
    std::printf("%-16s %15s %14s %14s\n", "server", "median", "idle RSS", "peak RSS");

    const quint16 ourPort = freePort();
    QProcess ours;
    ours.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--serve"), dir.path(), QString::number(ourPort)});
    if (!waitForPort(ourPort)) {
        std::fprintf(stderr, "our server did not start\n");
        return 1;
    }
    // nginx is asked for "/image.bin" instead, because its root is the temporary directory.
    const QByteArray ourTarget = "/ota/00000000000000000000000000000000/image.bin";

    const QString nginx =
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    QProcess theirs;
    const quint16 nginxPort = freePort();
    bool nginxUp = false;
    if (!nginx.isEmpty()) {
        QDir(dir.path()).mkdir(QStringLiteral("nginx"));
        QFile conf(dir.filePath(QStringLiteral("nginx/nginx.conf")));
        conf.open(QIODevice::WriteOnly);
        // The pid file and every temp path sit inside the temporary directory, and `daemon off`
        // keeps nginx a child, so its `processId` and `kill` reach the master.
        conf.write(
            QStringLiteral("user root;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log stderr;\n"
                           "events { worker_connections 64; }\n"
                           "http { access_log off; sendfile on; tcp_nopush on;\n"
                           "  client_body_temp_path %1; proxy_temp_path %1; fastcgi_temp_path %1;\n"
                           "  uwsgi_temp_path %1; scgi_temp_path %1;\n"
                           "  server { listen 127.0.0.1:%2; root %3; } }\n")
                .arg(dir.filePath(QStringLiteral("nginx")))
                .arg(nginxPort)
                .arg(dir.path())
                .toUtf8());
        conf.close();
        theirs.start(nginx, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-g"),
                             QStringLiteral("daemon off;")});
        nginxUp = waitForPort(nginxPort);
    }

    // Five runs, each the median of its downloads from either server; the downloads alternate
    // between the two, so that a busy moment of the machine slows both alike.
    Figures our;
    Figures their;
    // Taken before the first download, as the baseline.
    our.idleKiB = peakKiB(ours.processId());
    if (nginxUp)
        their.idleKiB = peakKiB(theirs.processId());
    std::vector<double> ourRuns;
    std::vector<double> theirRuns;
    std::vector<double> ratios;
    std::vector<double> ourAll;
    std::vector<double> theirAll;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> ourRates;
        std::vector<double> theirRates;
        for (int i = 0; i < downloadsPerRun; ++i) {
            // Within each iteration our server goes first, then nginx, so both meet the same
            // moment of machine load.
            ourRates.push_back(download(ourPort, ourTarget, size));
            if (nginxUp)
                theirRates.push_back(download(nginxPort, "/image.bin", size));
        }
        ourAll.insert(ourAll.end(), ourRates.begin(), ourRates.end());
        // `spreadOf` takes the element at index size/2 of the sorted values: for 40 rates that is
        // index 20, the upper of the two middle values.
        ourRuns.push_back(spreadOf(ourRates).median);
        if (nginxUp) {
            theirAll.insert(theirAll.end(), theirRates.begin(), theirRates.end());
            theirRuns.push_back(spreadOf(theirRates).median);
            // A ratio above 1 means our server was faster in this run.
            ratios.push_back(ourRuns.back() / theirRuns.back());
        }
    }
    // The headline median covers all 200 downloads, not the five run medians.
    our.medianRate = spreadOf(ourAll).median;
    if (nginxUp)
        their.medianRate = spreadOf(theirAll).median;
    // Read after all downloads, while the server still runs.
    our.peakKiB = peakKiB(ours.processId());
    printRow("FirmwareServer", our);
    if (nginxUp) {
        their.peakKiB = peakKiB(theirs.processId());
        printRow("nginx", their);
        std::printf("\n%-6s %18s %12s %8s\n", "run", "FirmwareServer", "nginx", "ratio");
        for (int run = 0; run < runs; ++run)
            std::printf("%-6d %13.0f MB/s %7.0f MB/s %8.2f\n", run + 1, ourRuns[size_t(run)] / 1e6,
                        theirRuns[size_t(run)] / 1e6, ratios[size_t(run)]);
        const Spread ourSpread = spreadOf(ourRuns);
        const Spread theirSpread = spreadOf(theirRuns);
        const Spread ratioSpread = spreadOf(ratios);
        std::printf("median %13.0f MB/s %7.0f MB/s %8.2f\n", ourSpread.median / 1e6,
                    theirSpread.median / 1e6, ratioSpread.median);
        std::printf("range  %6.0f-%-6.0f MB/s %4.0f-%-4.0f MB/s %4.2f-%-4.2f\n",
                    ourSpread.low / 1e6, ourSpread.high / 1e6, theirSpread.low / 1e6,
                    theirSpread.high / 1e6, ratioSpread.low, ratioSpread.high);
        std::printf(
            "\nthroughput ratio ours/nginx: lowest of %d runs %.2f, median %.2f (goal >= 0.80 "
            "in every run)\n",
            runs, ratioSpread.low, ratioSpread.median);
    } else {
        std::printf("%-16s not installed or did not start\n", "nginx");
    }
    // Both servers are stopped before hashing so they do not compete for the CPU.
    ours.kill();
    ours.waitForFinished();
    theirs.kill();
    theirs.waitForFinished();

    // This first pass only pulls the image into the page cache; its rate is discarded, so both
    // measured hashes read from memory.
    hashRate(dir.path(), size); // warm the page cache for both
    const double ourHash = hashRate(dir.path(), size);
    const double theirHash = sha256sumRate(image, size);
    // The hashing ratio divides the bundle check's rate by `sha256sum`'s rate, so values below 1
    // mean the bundle check is slower.
    std::printf("\n%-16s %10.0f MB/s\n%-16s %10.0f MB/s\nhashing ratio: %.2f (goal >= 0.90)\n",
                "bundle check", ourHash / 1e6, "sha256sum", theirHash / 1e6, ourHash / theirHash);
    return 0;
}
