#include "sim_fixture.h"

#include <QRandomGenerator>
#include <QTcpServer>

namespace orv::test {

QHostAddress freshLoopback() {
    for (int tries = 0; tries < 200; ++tries) {
        auto* random = QRandomGenerator::global();
        const quint32 ip = (127u << 24) | (random->bounded(100u, 250u) << 16) |
                           (random->bounded(0u, 256u) << 8) | random->bounded(2u, 255u);
        const QHostAddress address(ip);
        QTcpServer probe;
        if (probe.listen(address, 80))
            return address;
    }
    qFatal("no free loopback address for a simulated camera");
}

std::unique_ptr<sim::CamSim> startCamSim() {
    for (int tries = 0; tries < 20; ++tries) {
        auto sim = std::make_unique<sim::CamSim>();
        if (sim->start(freshLoopback(), 80))
            return sim;
    }
    qFatal("cannot start a simulated camera");
}

} // namespace orv::test
