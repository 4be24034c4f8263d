/*
 * Tests of DirectCamLink against a simulated camera, each driving the link's asynchronous work
 * through a FakeClock. A USB connect probes the given host with a single GET /status and selects
 * an endpoint that carries the mac_address and device_id that the camera reports. A failed USB
 * connect ends in the error state but keeps the endpoint chosen before it. A manual address is
 * selected without any request, and disconnect clears it again.
 */
#include "core/prefs_store.h"
#include "frame/direct_cam_link.h"
#include "sim_fixture.h"
#include "test_main.h"

using namespace orv;

class TestDirectCamLink : public QObject {
    Q_OBJECT
private slots:
    void usbFindsTheSimulatedCamera();
    void usbWithNothingThereIsAnError();
    void manualAddressIsSelectedWithoutAProbe();
};

void TestDirectCamLink::usbFindsTheSimulatedCamera() {
    test::FakeClock clock;
    auto sim = test::startCamSim();
    sim->status()["mac_address"] = "AA:BB:CC:00:00:01";
    sim->status()["device_id"] = "ORVQX-0001";
    MemoryPrefsStore prefs;
    // The third argument is the host that connectUsb probes; here it is the simulator's own
    // address.
    DirectCamLink link(clock, prefs, sim->host());
    test::run(clock, link.connectUsb());
    QCOMPARE(sim->requestLines(), QStringList{QStringLiteral("GET /status")});
    QCOMPARE(link.state().connectionState, CamLinkState::connected);
    QVERIFY(link.state().endpoint);
    QCOMPARE(link.state().endpoint->ip, sim->host());
    QCOMPARE(link.state().endpoint->method, DiscoveryMethod::usbDirect);
    QCOMPARE(link.state().endpoint->mac, QStringLiteral("AA:BB:CC:00:00:01"));
    QCOMPARE(link.state().endpoint->deviceId, QStringLiteral("ORVQX-0001"));
    // lastSelectedMac is read back from the link after the connect, so selecting over USB records
    // the mac as well as showing it in the state.
    QCOMPARE(link.lastSelectedMac(), QStringLiteral("AA:BB:CC:00:00:01"));
}

void TestDirectCamLink::usbWithNothingThereIsAnError() {
    test::FakeClock clock;
    MemoryPrefsStore prefs;
    // The USB host comes from test::freshLoopback, which this test relies on having no camera
    // behind it.
    DirectCamLink link(clock, prefs, test::freshLoopback().toString());
    // A manual endpoint is set first so there is an earlier selection for the failed connect to
    // leave alone.
    link.setManualEndpoint(QStringLiteral("127.0.0.3"));
    test::run(clock, link.connectUsb());
    QCOMPARE(link.state().connectionState, CamLinkState::error);
    // The camera selected before stays selected.
    QCOMPARE(link.state().endpoint->ip, QStringLiteral("127.0.0.3"));
}

void TestDirectCamLink::manualAddressIsSelectedWithoutAProbe() {
    test::FakeClock clock;
    auto sim = test::startCamSim();
    MemoryPrefsStore prefs;
    DirectCamLink link(clock, prefs, QStringLiteral("127.0.0.1"));
    link.setManualEndpoint(sim->host());
    // The settle gives any probe that would start asynchronously time to reach the simulator
    // before its request log is checked.
    test::settle();
    QVERIFY(sim->requestLines().isEmpty());
    QCOMPARE(link.state().endpoint->method, DiscoveryMethod::manual);
    // A manual endpoint gets 554, the standard RTSP port, with no probe to report another.
    QCOMPARE(link.state().endpoint->rtspPort, 554);
    link.disconnect();
    QVERIFY(!link.state().endpoint);
    QCOMPARE(link.state().connectionState, CamLinkState::offline);
}

ORV_TEST_MAIN(TestDirectCamLink)
#include "tst_direct_cam_link.moc"
