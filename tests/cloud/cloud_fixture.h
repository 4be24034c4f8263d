#pragma once

#include "cloud_sim.h"
#include "core/secure_store.h"
#include "services/cloud/cloud_app.h"
#include "test_main.h"

#include <QHostAddress>
#include <memory>

namespace orv::test {

// The fake cloud on loopback and a default cloud app initialised with options pointing at it.
struct CloudFixture {
    FakeClock clock;
    sim::CloudSim cloud;
    MemorySecureStore store;
    std::unique_ptr<CloudApp> app;

    CloudFixture() {
        if (!cloud.start(QHostAddress::LocalHost))
            qFatal("fake cloud did not start");
        app = makeApp();
    }

    // A fresh app on the same secure store, as the next run of the program.
    std::unique_ptr<CloudApp> makeApp() {
        auto made = std::make_unique<CloudApp>(clock, store, QString(), cloud.optionsJson());
        run(clock, made->initializeDefault());
        return made;
    }
};

} // namespace orv::test
