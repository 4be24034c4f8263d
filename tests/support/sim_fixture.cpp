/*
 * Finds a free camera port and free loopback addresses for simulated cameras by random tries, each
 * checked with a probe that listens. cameraPort picks its port once per process and sets it as the
 * program's camera port. freshLoopback and startCamSim both go through cameraPort, and startCamSim
 * tries a new address when a start fails.
 */
#include "sim_fixture.h"

#include <QRandomGenerator>
#include <QTcpServer>

namespace orv::test {

namespace {

QHostAddress randomLoopback() {
    auto* random = QRandomGenerator::global();
    // Builds 127.a.b.c with a in 100–249, b in 0–255 and c in 2–254, since bounded excludes its
    // upper end; for example 100, 0 and 2 give 127.100.0.2.
    const quint32 ip = (127u << 24) | (random->bounded(100u, 250u) << 16) |
                       (random->bounded(0u, 256u) << 8) | random->bounded(2u, 255u);
    return QHostAddress(ip);
}

bool isFree(const QHostAddress& address, quint16 port) {
    // The probe stops listening when it is destroyed on return, so true only means the pair could
    // be bound at that moment.
    QTcpServer probe;
    return probe.listen(address, port);
}

} // namespace

quint16 cameraPort() {
    // A static local is set up only once, so setCameraHttpPort runs on the first call alone and
    // later calls return the same port.
    static const quint16 port = [] {
        // Below the kernel's range for outgoing connections, so that no client socket takes it.
        for (int tries = 0; tries < 200; ++tries) {
            const auto candidate =
                static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32000));
            if (isFree(randomLoopback(), candidate)) {
                setCameraHttpPort(candidate);
                return candidate;
            }
        }
        qFatal("no free camera port for the simulated cameras");
    }();
    return port;
}

QHostAddress freshLoopback() {
    const quint16 port = cameraPort();
    for (int tries = 0; tries < 200; ++tries) {
        const QHostAddress address = randomLoopback();
        if (isFree(address, port))
            return address;
    }
    qFatal("no free loopback address for a simulated camera");
}

std::unique_ptr<sim::CamSim> startCamSim() {
    for (int tries = 0; tries < 20; ++tries) {
        auto sim = std::make_unique<sim::CamSim>();
        if (sim->start(freshLoopback(), cameraPort()))
            return sim;
    }
    qFatal("cannot start a simulated camera");
}

} // namespace orv::test
