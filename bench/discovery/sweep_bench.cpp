// Wall time of one /24 sweep on loopback: three simulated cameras, the other 251 hosts either
// refusing, accepting and never answering, or dropping the connection attempt. The probes of a
// prefix run at once, so each case should take about one probe's time-out, never the sum.

#include "cam_sim.h"
#include "core/network_guard.h"
#include "services/discovery/cam_discovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace orv;

namespace {

// Last octets of the three simulated cameras; the sweep should find exactly these, and every other
// host from 1 to 254 gets the case's behaviour instead.
const QList<int> cameraHosts{10, 100, 200};

// Accepts every connection and never answers; counts the connections open at once.
class SilentHost : public QTcpServer {
public:
    // Shared by every SilentHost, so they count connections across all 251 listeners at once; peak
    // is reset just before the measured sweep.
    static inline int open = 0;
    static inline int peak = 0;

    SilentHost() {
        // One newConnection signal can stand for several queued connections, so the loop drains
        // them until nextPendingConnection returns null.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                peak = std::max(peak, ++open);
                // The count drops only when the prober closes its side, so peak is the number of
                // probes held open at the same moment.
                connect(socket, &QTcpSocket::disconnected, socket, [socket] {
                    --open;
                    socket->deleteLater();
                });
            }
        });
    }
};

// A listener whose accept queue is full: the kernel drops further connection attempts, as a
// host that is not there would leave them unanswered.
class DroppingHost {
public:
    // Listening with a backlog of 0, then two non-blocking connects that are never accepted, fills
    // the accept queue. The result of those connects is not checked.
    bool start(quint32 ip, quint16 port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(ip);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // If the address and port cannot be bound, the host is reported as not started and the
        // caller leaves it out; the destructor still closes the listener.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0)
            return false;
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        return true;
    }
    // Entries still at -1, never opened, are skipped.
    ~DroppingHost() {
        for (int fd : fillers_)
            if (fd >= 0)
                ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }

private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
};

QCoro::Task<> sweep(CamDiscovery* discovery, QList<CamEndpoint>* found, bool* done) {
    const std::optional<QString> hint = QStringLiteral("127.0.0");
    *found = co_await discovery->_pingSweepAll(hint);
    *done = true;
}

// Pumps events for ms milliseconds, in slices of up to 10 ms, so that closes and deferred
// deletions from the previous case are processed.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Outcome {
    qint64 wallMs = 0;
    int found = 0;
};

// A fresh discovery for each case, probing the shared port, with mDNS sent to port 9 on loopback.
// The task is kept in a local so it lives until done is set.
Outcome measure(quint16 port) {
    DiscoverySeams seams;
    seams.sweepPort = port;
    seams.mdnsTarget = QStringLiteral("127.0.0.1:9");
    CamDiscovery discovery(SystemClock::instance(), seams);
    QList<CamEndpoint> found;
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    auto task = sweep(&discovery, &found, &done);
    // Blocks until some event arrives rather than spinning; the coroutine resumes inside this
    // processing and sets done.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {timer.elapsed(), static_cast<int>(found.size())};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    netguard::setLoopbackOnly(true);
    QTextStream out(stdout);

    // One port for every simulated host, free on all of 127.0.0.1-254.
    quint16 port = 0;
    std::vector<std::unique_ptr<sim::CamSim>> cameras;
    // Tries a random port in 20000–59999; if any camera fails to start on it, every camera is
    // dropped and a new port is tried, up to 50 times.
    for (int tries = 0; tries < 50 && cameras.size() != size_t(cameraHosts.size()); ++tries) {
        cameras.clear();
        port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 60000));
        for (int host : cameraHosts) {
            auto camera = std::make_unique<sim::CamSim>();
            // 127 << 24 | host is 127.0.0.host, e.g. host 100 gives 127.0.0.100.
            if (!camera->start(QHostAddress((127u << 24) | quint32(host)), port))
                break;
            cameras.push_back(std::move(camera));
        }
    }
    if (cameras.size() != size_t(cameraHosts.size())) {
        std::fprintf(stderr, "sweep_bench: no free port for the cameras\n");
        return 1;
    }
    // 254 hosts minus the 3 cameras leaves 251 addresses.
    const auto others = [] {
        QList<quint32> ips;
        for (int host = 1; host <= 254; ++host)
            if (!cameraHosts.contains(host))
                ips.append((127u << 24) | quint32(host));
        return ips;
    }();

    out << "/24 sweep of 127.0.0.0 on port " << port << ", cameras on .10 .100 .200\n";
    out << qSetFieldWidth(34) << Qt::left << "the other 251 hosts" << qSetFieldWidth(10)
        << Qt::right << "wall ms"
        << "cameras"
        << "in flight" << qSetFieldWidth(0) << "\n";
    const auto row = [&](const char* name, const Outcome& outcome, const QString& inFlight) {
        out << qSetFieldWidth(34) << Qt::left << name << qSetFieldWidth(10) << Qt::right
            << outcome.wallMs << outcome.found << inFlight << qSetFieldWidth(0) << "\n";
        out.flush();
    };

    // Nothing listens on the other hosts here, so each probe is refused at once.
    row("refuse", measure(port), QStringLiteral("-"));

    {
        // Scoped so the silent listeners close before the dropping case binds the same addresses;
        // hosts that fail to listen are left out, and the row shows peak against those that did.
        std::vector<std::unique_ptr<SilentHost>> silent;
        for (quint32 ip : others) {
            auto host = std::make_unique<SilentHost>();
            if (host->listen(QHostAddress(ip), port))
                silent.push_back(std::move(host));
        }
        SilentHost::peak = 0;
        const Outcome outcome = measure(port);
        // Connections the silent hosts held open at the same moment.
        row("accept and never answer", outcome,
            QStringLiteral("%1/%2").arg(SilentHost::peak).arg(silent.size()));
    }
    // Lets the closed silent hosts' disconnects and deletions run before the next case.
    settle(100);

    {
        std::vector<std::unique_ptr<DroppingHost>> dropping;
        for (quint32 ip : others) {
            auto host = std::make_unique<DroppingHost>();
            if (host->start(ip, port))
                dropping.push_back(std::move(host));
        }
        settle(100);
        row("drop the connection attempt", measure(port), QStringLiteral("-"));
    }

    out << "goal: about one probe's time-out plus a margin (2.6 s for a silent /24), never the "
           "sum\n";
    return 0;
}
