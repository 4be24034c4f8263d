#pragma once

#include "cam_sim.h"
#include "models/cam_endpoint.h"

#include <QHostAddress>
#include <memory>

namespace orv::test {

// The camera port of this test executable: a free port above 1023 picked on first use and set
// as the program's camera port, so that tests run without root and executables running in
// parallel never meet.
quint16 cameraPort();

// A loopback address of its own for each simulated camera, whose camera port is free.
QHostAddress freshLoopback();

// A simulated camera listening on the camera port of a fresh loopback address.
std::unique_ptr<sim::CamSim> startCamSim();

inline CamEndpoint endpointOf(const sim::CamSim& sim,
                              DiscoveryMethod method = DiscoveryMethod::manual) {
    return CamEndpoint{sim.host(), 554, std::nullopt, std::nullopt, method};
}

} // namespace orv::test
