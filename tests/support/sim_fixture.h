#pragma once

#include "cam_sim.h"
#include "models/cam_endpoint.h"

#include <QHostAddress>
#include <memory>

namespace orv::test {

// A loopback address of its own for each simulated camera, so that test executables running in
// parallel never share port 80.
QHostAddress freshLoopback();

// A simulated camera listening on port 80 of a fresh loopback address.
std::unique_ptr<sim::CamSim> startCamSim();

inline CamEndpoint endpointOf(const sim::CamSim& sim,
                              DiscoveryMethod method = DiscoveryMethod::manual) {
    return CamEndpoint{sim.host(), 554, std::nullopt, std::nullopt, method};
}

} // namespace orv::test
