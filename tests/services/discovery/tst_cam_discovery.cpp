/*
 * Tests camera discovery piece by piece: candidate subnets, building an endpoint from a /status
 * body, the USB-C probe, the ping sweep and DNS-SD browsing, then discoverWirelessAll's choice
 * between browse results and a sweep. Each test builds a CamDiscovery on the shared fake clock
 * with seams() that point USB at loopback, DNS-SD at a per-test SimDnsSd responder, and address
 * listing at a FixedLister the test sets. Simulated cameras and raw peers listen on loopback, and
 * elapsed fake time is compared exactly to pin each time-out.
 */
#include "core/json.h"
#include "discovery_fixture.h"
#include "raw_peer.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <qcoro/qcorosignal.h>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// Lets std::optional<QString> be a QTest data column for hints, Wi-Fi addresses and MACs.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Runs a task like test::run, but waits for a longer quiet spell of the real event loop before
// fake time jumps: a sweep's 254 connections are handled on the network layer's own thread,
// which the quiet spell does not see, and its cameras may answer a few real milliseconds late.
template <typename T> T runPatiently(test::FakeClock& clock, QCoro::Task<T>&& task) {
    // The collector stores the task's value or exception in outcome when the coroutine ends.
    test::detail::Outcome<T> outcome;
    auto collector = test::detail::collect(&task, &outcome);
    // One fake hour caps the wait; if the task has not ended, qFatal stops the whole test run
    // rather than just one test.
    if (!test::driveUntil(
            clock, [&] { return outcome.done; }, std::chrono::hours(1), 120))
        qFatal("task did not finish");
    // A task's exception is rethrown here, so it fails the calling test the same way a direct call
    // would.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

// A browser whose steps can be made to hang or fail, for the bounds around them.
class BrokenBrowser final : public DnsSdBrowser {
public:
    // Each value breaks one step: hang* sleep ten fake hours, fail* throw Error.
    enum class Fault { hangReady, failStart, hangStop, failStop };
    // Service type and options are fixed, and the clock is kept so the hangs sleep on the test's
    // fake clock.
    BrokenBrowser(Clock& clock, Fault fault)
        : DnsSdBrowser(clock, QStringLiteral("_orvcamqx._tcp"), DnsSdOptions{}), clock_(clock),
          fault_(fault) {}

    QCoro::Task<> ready() override {
        // The sleep is ten fake hours, so only discovery's own bound ends the wait; the test later
        // advances the clock to release it.
        if (fault_ == Fault::hangReady)
            co_await clock_.sleep(std::chrono::hours(10));
    }
    QCoro::Task<> start() override {
        if (fault_ == Fault::failStart)
            throw Error(QStringLiteral("broken"));
        co_return;
    }
    QCoro::Task<> stop() override {
        if (fault_ == Fault::failStop)
            throw Error(QStringLiteral("broken"));
        if (fault_ == Fault::hangStop)
            co_await clock_.sleep(std::chrono::hours(10));
    }

private:
    Clock& clock_;
    Fault fault_;
};

// Keeps the endpoints' order, so comparisons also check ordering.
QStringList ipsOf(const QList<CamEndpoint>& endpoints) {
    QStringList out;
    for (const CamEndpoint& endpoint : endpoints)
        out.append(endpoint.ip);
    return out;
}

} // namespace

class TestCamDiscovery : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Shared with each CamDiscovery through the seams; a test sets listing and wifi on it before
    // building the discovery.
    std::shared_ptr<test::FixedLister> lister;
    std::unique_ptr<SimDnsSd> responder;
    // A free UDP port per test; browse rows with viaSharedPort make the responder reply to it
    // instead of to the sender.
    quint16 sharedPort = 0;

    DiscoverySeams seams() const {
        DiscoverySeams s;
        s.usbHost = QStringLiteral("127.0.0.1");
        // DNS-SD queries go to the responder's own loopback port rather than the multicast group.
        s.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(responder->port());
        s.mdnsSharedPort = sharedPort;
        s.lister = lister;
        return s;
    }

private slots:
    void init() {
        lister = std::make_shared<test::FixedLister>();
        responder = std::make_unique<SimDnsSd>();
        // Port 0 lets the system pick a free port, read back via responder->port().
        QVERIFY(responder->start(QHostAddress::LocalHost, 0));
        sharedPort = test::freeUdpPort();
    }
    // Only the responder holds a socket; init replaces the lister on the next test anyway.
    void cleanup() { responder.reset(); }

    void candidateSubnets_data() {
        QTest::addColumn<std::optional<QString>>("hint");
        QTest::addColumn<std::optional<QList<QStringList>>>("listing"); // nullopt: listing fails
        QTest::addColumn<std::optional<QString>>("wifi");
        QTest::addColumn<QStringList>("expected");
        const std::optional<QString> none;
        const std::optional<QList<QStringList>> home = QList<QStringList>{{"192.168.1.20"}};

        QTest::newRow("hint with blanks")
            << std::optional<QString>(" 10.1.2.77 ") << home << none << QStringList{"10.1.2"};
        QTest::newRow("hint of three parts")
            << std::optional<QString>("10.1.2") << home << none << QStringList{"10.1.2"};
        QTest::newRow("hint parts need not be numbers")
            << std::optional<QString>("lab.net.x.y") << home << none << QStringList{"lab.net.x"};
        QTest::newRow("hint of two parts is ignored")
            << std::optional<QString>("10.1") << home << none << QStringList{"192.168.1"};
        QTest::newRow("blank hint is ignored")
            << std::optional<QString>("   ") << home << none << QStringList{"192.168.1"};
        QTest::newRow("empty hint is ignored")
            << std::optional<QString>("") << home << none << QStringList{"192.168.1"};
        QTest::newRow("no hint") << none << home << none << QStringList{"192.168.1"};
        QTest::newRow("two addresses in one /24")
            << none << std::optional<QList<QStringList>>({{"192.168.1.20"}, {"192.168.1.30"}})
            << none << QStringList{"192.168.1"};
        // Link-local 169.254.x and the 192.168.7.x link are dropped from a listing; Wi-Fi is not
        // consulted because the listing succeeded, so nothing is left.
        QTest::newRow("link-local and USB-C link skipped")
            << none << std::optional<QList<QStringList>>({{"169.254.3.4"}, {"192.168.7.2"}})
            << std::optional<QString>("192.168.50.3") << QStringList{};
        QTest::newRow("interface then address order")
            << none
            << std::optional<QList<QStringList>>(
                   {{"10.0.0.5", "192.168.1.20"}, {"10.0.0.9", "172.16.4.1"}})
            << none << QStringList{"10.0.0", "192.168.1", "172.16.4"};
        QTest::newRow("address without a dot after its first character")
            << none << std::optional<QList<QStringList>>({{".5", "7"}, {"10.2.3.4"}}) << none
            << QStringList{"10.2.3"};
        // Only a failed listing (nullopt) falls back to the Wi-Fi address, and that fallback does
        // not drop 192.168.7.x.
        QTest::newRow("listing fails: the Wi-Fi address")
            << none << std::optional<QList<QStringList>>() << std::optional<QString>("192.168.50.3")
            << QStringList{"192.168.50"};
        QTest::newRow("listing fails: the fallback skips nothing")
            << none << std::optional<QList<QStringList>>() << std::optional<QString>("192.168.7.4")
            << QStringList{"192.168.7"};
        QTest::newRow("listing fails and no Wi-Fi address")
            << none << std::optional<QList<QStringList>>() << none << QStringList{};
        // An empty but successful listing is not a failure, so the Wi-Fi address is not used.
        QTest::newRow("empty listing does not fall back")
            << none << std::optional<QList<QStringList>>(QList<QStringList>{})
            << std::optional<QString>("192.168.50.3") << QStringList{};
    }
    void candidateSubnets() {
        QFETCH(std::optional<QString>, hint);
        QFETCH(std::optional<QList<QStringList>>, listing);
        QFETCH(std::optional<QString>, wifi);
        QFETCH(QStringList, expected);
        lister->listing = listing;
        lister->wifi = wifi;
        CamDiscovery discovery(clock, seams());
        QCOMPARE(discovery._collectCandidateSubnets(hint), expected);
    }

    void labModeSweepsLoopbackOnly() {
        LabSettings lab;
        lab.lab = true;
        // Seams built from lab settings; with lab set and no hint the only candidate is 127.0.0.
        CamDiscovery discovery(clock, DiscoverySeams::from(lab));
        QCOMPARE(discovery._collectCandidateSubnets(std::nullopt), QStringList{"127.0.0"});
    }

    void endpointFromStatus_data() {
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QByteArray>("body");
        // outcome 1 expects an endpoint with the given port and MAC, 0 expects none, and -1
        // expects FormatError.
        QTest::addColumn<int>("outcome"); // 1: endpoint, 0: none, -1: failure
        QTest::addColumn<int>("rtspPort");
        QTest::addColumn<std::optional<QString>>("mac");

        const std::optional<QString> mac("aa:bb:cc:00:00:09");
        const std::optional<QString> none;
        QTest::newRow("object") << false
                                << QByteArray(
                                       R"({"rtsp_port":8554,"mac_address":"aa:bb:cc:00:00:09"})")
                                << 1 << 8554 << mac;
        QTest::newRow("object sent as text")
            << true << QByteArray(R"({"rtsp_port":8554,"mac_address":"aa:bb:cc:00:00:09"})") << 1
            << 8554 << mac;
        // A missing or null rtsp_port falls back to 554, and a missing MAC stays nullopt.
        QTest::newRow("no rtsp_port") << false << QByteArray(R"({})") << 1 << 554 << none;
        QTest::newRow("rtsp_port null")
            << false << QByteArray(R"({"rtsp_port":null})") << 1 << 554 << none;
        // A present field of the wrong type is an error, not a default: text, fraction or
        // out-of-int port, or a numeric MAC.
        QTest::newRow("rtsp_port as text")
            << false << QByteArray(R"({"rtsp_port":"554"})") << -1 << 0 << none;
        QTest::newRow("rtsp_port as fraction")
            << false << QByteArray(R"({"rtsp_port":554.5})") << -1 << 0 << none;
        QTest::newRow("rtsp_port beyond int")
            << false << QByteArray(R"({"rtsp_port":99999999999})") << -1 << 0 << none;
        QTest::newRow("mac as number")
            << false << QByteArray(R"({"mac_address":7})") << -1 << 0 << none;
        // A body that is not an object, or text that does not parse to one, gives no endpoint and
        // no error.
        QTest::newRow("array") << false << QByteArray("[1,2]") << 0 << 0 << none;
        QTest::newRow("text that is no JSON") << true << QByteArray("hello") << 0 << 0 << none;
        QTest::newRow("text holding an array") << true << QByteArray("[]") << 0 << 0 << none;
        QTest::newRow("JSON text") << false << QByteArray(R"("camera")") << 0 << 0 << none;
    }
    void endpointFromStatus() {
        QFETCH(bool, asText);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(int, rtspPort);
        QFETCH(std::optional<QString>, mac);
        CamDiscovery discovery(clock, seams());
        // The variant holds parsed JSON or raw text, as a camera may send its JSON with a text
        // content type.
        std::variant<Json, QString> decoded;
        if (asText)
            decoded = QString::fromUtf8(body);
        else
            decoded = json::parse(body);
        // The failure rows use mdns; success rows use pingSweep and check that the given method is
        // copied into the endpoint.
        if (outcome < 0) {
            QVERIFY_THROWS_EXCEPTION(FormatError, discovery._endpointFromStatus(
                                                      "10.0.0.9", decoded, DiscoveryMethod::mdns));
            return;
        }
        const auto endpoint =
            discovery._endpointFromStatus("10.0.0.9", decoded, DiscoveryMethod::pingSweep);
        QCOMPARE(endpoint.has_value(), outcome == 1);
        if (!endpoint)
            return;
        QCOMPARE(endpoint->ip, QStringLiteral("10.0.0.9"));
        QCOMPARE(endpoint->rtspPort, rtspPort);
        QCOMPARE(endpoint->mac, mac);
        QCOMPARE(endpoint->method, DiscoveryMethod::pingSweep);
    }

    void usbProbe_data() {
        QTest::addColumn<QList<SimAnswer>>("answers");
        QTest::addColumn<bool>("found");
        QTest::addColumn<qint64>("fakeMs");

        // An empty answer list leaves the simulator's default /status reply.
        QTest::newRow("camera") << QList<SimAnswer>{} << true << qint64(0);
        QTest::newRow("camera answering as text")
            << QList<SimAnswer>{SimAnswer::jsonAsText()} << true << qint64(0);
        // 404, 500, a non-object body and a mistyped port all end without an endpoint and without
        // advancing fake time.
        QTest::newRow("404") << QList<SimAnswer>{SimAnswer::withStatus(404)} << false << qint64(0);
        QTest::newRow("500") << QList<SimAnswer>{SimAnswer::withStatus(500)} << false << qint64(0);
        QTest::newRow("not an object")
            << QList<SimAnswer>{SimAnswer::withStatus(200, "[1]")} << false << qint64(0);
        QTest::newRow("rtsp_port as text")
            << QList<SimAnswer>{SimAnswer::withStatus(200, R"({"rtsp_port":"554"})")} << false
            << qint64(0);
        // The network layer tries an idempotent request once more on a dropped connection.
        QTest::newRow("connection dropped")
            << QList<SimAnswer>{SimAnswer::closing(), SimAnswer::closing()} << false << qint64(0);
        // A silent camera costs exactly the 2000 fake ms receive time-out.
        QTest::newRow("silent: the 2 s receive time-out")
            << QList<SimAnswer>{SimAnswer::silence()} << false << qint64(2000);
    }
    void usbProbe() {
        QFETCH(QList<SimAnswer>, answers);
        QFETCH(bool, found);
        QFETCH(qint64, fakeMs);
        auto camera = test::startCamSim();
        // cam_ip is set to a different address so the check below shows it is ignored.
        camera->status()["cam_ip"] = "10.9.9.9";
        camera->status()["rtsp_port"] = 8554;
        camera->script("/status", answers);
        DiscoverySeams s = seams();
        s.usbHost = camera->host();
        CamDiscovery discovery(clock, s);
        // Fake elapsed time counts only clock sleeps and time-outs, so 0 means the probe ended
        // without waiting on the clock.
        const auto started = clock.elapsed();
        const auto endpoint = test::run(clock, discovery._tryUsbDirect());
        QCOMPARE((clock.elapsed() - started).count(), fakeMs);
        QCOMPARE(endpoint.has_value(), found);
        if (!found)
            return;
        // The link address, never what the camera says of itself.
        QCOMPARE(endpoint->ip, camera->host());
        QCOMPARE(endpoint->method, DiscoveryMethod::usbDirect);
        QCOMPARE(endpoint->rtspPort, 8554);
        QCOMPARE(endpoint->deviceId, std::optional<QString>("ORVQX-0001"));
    }

    void usbProbeWithNobodyThere() {
        DiscoverySeams s = seams();
        // A fresh loopback address where nothing listens; the probe yields nullopt.
        s.usbHost = test::freshLoopback().toString();
        CamDiscovery discovery(clock, s);
        QVERIFY(!test::run(clock, discovery._tryUsbDirect()));
    }

    void sweepFindsCamerasInHostOrder() {
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.251", "127.0.0.203", "127.0.0.240"}));
        // The lowest host answers last: the order is still by host number.
        SimAnswer late;
        late.delayMs = 40;
        sweep.cameras[1]->script("/status", {late});
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        CamDiscovery discovery(clock, s);
        const auto found = runPatiently(clock, discovery._pingSweepAll(QStringLiteral("127.0.0")));
        QCOMPARE(sweep.ours(found), (QStringList{"127.0.0.203", "127.0.0.240", "127.0.0.251"}));
        // Whatever else answers on our port of 127.0.0.0/24 comes in host order too.
        QList<int> hosts;
        for (const CamEndpoint& endpoint : found) {
            QCOMPARE(endpoint.method, DiscoveryMethod::pingSweep);
            // The last octet of every found endpoint, including anything else answering on this
            // port, must be non-decreasing.
            hosts.append(endpoint.ip.section(QLatin1Char('.'), 3).toInt());
        }
        QVERIFY(std::is_sorted(hosts.begin(), hosts.end()));
        // Each camera got exactly one GET /status, so the sweep neither retried nor asked anything
        // else.
        for (const auto& camera : sweep.cameras)
            QCOMPARE(camera->requestLines(), QStringList{"GET /status"});
    }

    void sweepOrdersByPrefixThenHost() {
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.1.210", "127.0.0.230", "127.0.1.205"}));
        SimAnswer late;
        late.delayMs = 40;
        sweep.cameras[1]->script("/status", {late});
        lister->listing = QList<QStringList>{{"127.0.0.9"}, {"127.0.1.9", "127.0.0.77"}};
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        CamDiscovery discovery(clock, s);
        const auto found = runPatiently(clock, discovery._pingSweepAll(std::nullopt));
        QCOMPARE(sweep.ours(found), (QStringList{"127.0.0.230", "127.0.1.205", "127.0.1.210"}));
    }

    void sweepProbeTimesOutAfterHalfASecond() {
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.244", "127.0.0.245"}));
        sweep.cameras[0]->script("/status", {SimAnswer::silence()});
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        CamDiscovery discovery(clock, s);
        const auto started = clock.elapsed();
        const auto found =
            runPatiently(clock, discovery._pingSweepAll(QStringLiteral("127.0.0.1")));
        QCOMPARE(sweep.ours(found), QStringList{"127.0.0.245"});
        // One prefix takes as long as its slowest probe, not the sum of them.
        QCOMPARE((clock.elapsed() - started).count(), 500);
    }

    void sweepWithoutPrefixes() {
        CamDiscovery discovery(clock, seams());
        // The fixture's default listing is an empty list, not nullopt, so there are no prefixes
        // and no Wi-Fi fallback; the sweep returns empty.
        QVERIFY(runPatiently(clock, discovery._pingSweepAll(std::nullopt)).isEmpty());
    }

    void browse_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("viaSharedPort");
        // Rows vary the responder's style (everything in one answer, or PTR only) and whether
        // replies go to the shared port.
        QTest::newRow("all in one answer, unicast") << int(SimDnsSd::Style::full) << false;
        QTest::newRow("PTR only, unicast") << int(SimDnsSd::Style::ptrOnly) << false;
        QTest::newRow("all in one answer, to the shared port")
            << int(SimDnsSd::Style::full) << true;
        QTest::newRow("PTR only, to the shared port") << int(SimDnsSd::Style::ptrOnly) << true;
    }
    void browse() {
        QFETCH(int, style);
        QFETCH(bool, viaSharedPort);
        // first keeps the simulator defaults, which found[0] shows as port 554, MAC
        // AA:BB:CC:00:00:01 and ORVQX-0001.
        auto first = test::startCamSim();
        auto second = test::startCamSim();
        second->status()["device_id"] = "ORVQX-0002";
        second->status()["mac_address"] = "AA:BB:CC:00:00:02";
        second->status()["rtsp_port"] = 8554;
        responder->addService(dnsServiceOf(*first, QStringLiteral("ORV Cam 1")));
        responder->addService(dnsServiceOf(*second, QStringLiteral("ORV Cam 2")));
        responder->setStyle(SimDnsSd::Style(style));
        if (viaSharedPort)
            responder->setReplyPort(sharedPort);
        CamDiscovery discovery(clock, seams());
        const auto started = clock.elapsed();
        const auto found = test::run(clock, discovery._tryMdnsAll());
        // Browsing lasts exactly 3000 fake ms even when answers come at once, so it listens for
        // its whole window.
        QCOMPARE(clock.elapsed() - started, 3000ms);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0], (CamEndpoint{first->host(), 554, QStringLiteral("AA:BB:CC:00:00:01"),
                                        QStringLiteral("ORVQX-0001"), DiscoveryMethod::mdns}));
        QCOMPARE(found[1], (CamEndpoint{second->host(), 8554, QStringLiteral("AA:BB:CC:00:00:02"),
                                        QStringLiteral("ORVQX-0002"), DiscoveryMethod::mdns}));
        // With PTR only, discovery must ask separately for SRV, TXT and the A record of the host.
        if (SimDnsSd::Style(style) == SimDnsSd::Style::ptrOnly) {
            QVERIFY(responder->questions().contains("SRV ORV Cam 1._orvcamqx._tcp.local"));
            QVERIFY(responder->questions().contains("TXT ORV Cam 2._orvcamqx._tcp.local"));
            QVERIFY(responder->questions().contains("A orvqx-0002.local"));
        }
    }

    void sameHostResolvedTwice() {
        auto first = test::startCamSim();
        auto second = test::startCamSim();
        second->status()["device_id"] = "ORVQX-0002";
        responder->addService(dnsServiceOf(*first, QStringLiteral("A")));
        responder->addService(dnsServiceOf(*second, QStringLiteral("B")));
        // C is a third service on first's host, with a different port and id and no MAC.
        SimDnsService again = dnsServiceOf(*first, QStringLiteral("C"));
        again.txt = {{"rtsp_port", "9554"}, {"device_id", "LATER"}};
        responder->addService(again);
        CamDiscovery discovery(clock, seams());
        const auto found = test::run(clock, discovery._tryMdnsAll());
        // One endpoint per host, in order of first appearance; the later service's TXT data
        // replaces the earlier, so its missing MAC becomes nullopt.
        QCOMPARE(ipsOf(found), (QStringList{first->host(), second->host()}));
        QCOMPARE(found[0].rtspPort, 9554);
        QCOMPARE(found[0].deviceId, std::optional<QString>("LATER"));
        QCOMPARE(found[0].mac, std::nullopt);
    }

    void txtRtspPort_data() {
        // The "-" sentinel adds no rtsp_port key at all.
        QTest::addColumn<QByteArray>("value"); // "-": no key at all
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QByteArray("-") << 554;
        QTest::newRow("decimal") << QByteArray("8554") << 8554;
        // Only plain decimal digits are read; text, a leading "+" or an empty value fall back to
        // 554.
        QTest::newRow("not a number") << QByteArray("rtsp") << 554;
        QTest::newRow("signed") << QByteArray("+8554") << 554;
        QTest::newRow("empty") << QByteArray("") << 554;
    }
    void txtRtspPort() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        auto camera = test::startCamSim();
        SimDnsService service = dnsServiceOf(*camera, QStringLiteral("Cam"));
        service.txt = {{"device_id", "X"}};
        if (value != "-")
            service.txt.append({"rtsp_port", value});
        responder->addService(service);
        CamDiscovery discovery(clock, seams());
        const auto found = test::run(clock, discovery._tryMdnsAll());
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].rtspPort, expected);
    }

    void hostWithoutAddressIsTheSrvTarget() {
        auto camera = test::startCamSim();
        SimDnsService service = dnsServiceOf(*camera, QStringLiteral("Cam"));
        // With no address record, the endpoint's ip is the SRV target host name.
        service.address = QHostAddress();
        responder->addService(service);
        CamDiscovery discovery(clock, seams());
        const auto found = test::run(clock, discovery._tryMdnsAll());
        QCOMPARE(ipsOf(found), QStringList{"orvqx-0001.local"});
    }

    void foundButNeverResolved() {
        auto camera = test::startCamSim();
        SimDnsService service = dnsServiceOf(*camera, QStringLiteral("Cam"));
        // The service answers PTR but not SRV, so it is found by name yet never resolved and is
        // dropped; the SRV question shows it was tried.
        service.resolvable = false;
        responder->addService(service);
        responder->setStyle(SimDnsSd::Style::ptrOnly);
        CamDiscovery discovery(clock, seams());
        QVERIFY(test::run(clock, discovery._tryMdnsAll()).isEmpty());
        QVERIFY(responder->questions().contains("SRV Cam._orvcamqx._tcp.local"));
    }

    void hostileHostIsDropped() {
        auto camera = test::startCamSim();
        responder->addService(dnsServiceOf(*camera, QStringLiteral("Cam")));
        // The responder still answers, as queries() > 0 shows, but nothing it sends is kept.
        responder->setHostile(true);
        CamDiscovery discovery(clock, seams());
        QVERIFY(test::run(clock, discovery._tryMdnsAll()).isEmpty());
        QVERIFY(responder->queries() > 0);
    }

    void browseFindsNothing_data() {
        // An empty target keeps the responder from seams(); fault -1 uses the normal browser.
        QTest::addColumn<QString>("target"); // empty: the responder
        QTest::addColumn<int>("fault");      // -1: none
        QTest::addColumn<qint64>("browseMs");
        // Expected fake times: 3000 for the full browse window; 0 when start fails or is refused;
        // 2000 when ready hangs; 3000 when stop fails; 5000 when stop hangs, the 3000 window plus
        // a 2000 stop bound.
        QTest::newRow("nobody answers") << QString() << -1 << qint64(3000);
        // The guard refuses the group in tests: the start fails before anything is sent.
        QTest::newRow("start refused") << QStringLiteral("224.0.0.251:5353") << -1 << qint64(0);
        QTest::newRow("bad destination") << QStringLiteral("nowhere") << -1 << qint64(0);
        QTest::newRow("ready hangs")
            << QString() << int(BrokenBrowser::Fault::hangReady) << qint64(2000);
        QTest::newRow("start fails")
            << QString() << int(BrokenBrowser::Fault::failStart) << qint64(0);
        QTest::newRow("stop fails")
            << QString() << int(BrokenBrowser::Fault::failStop) << qint64(3000);
        QTest::newRow("stop hangs")
            << QString() << int(BrokenBrowser::Fault::hangStop) << qint64(5000);
    }
    void browseFindsNothing() {
        QFETCH(QString, target);
        QFETCH(int, fault);
        QFETCH(qint64, browseMs);
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.247"}));
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        if (!target.isEmpty())
            s.mdnsTarget = target;
        if (fault >= 0)
            s.browserFactory = [this, fault](const QString&) {
                return std::make_unique<BrokenBrowser>(clock, BrokenBrowser::Fault(fault));
            };
        CamDiscovery discovery(clock, s);
        const auto started = clock.elapsed();
        const auto browsed = test::run(clock, discovery._tryMdnsAll());
        // Every row browses nothing, after exactly browseMs of fake time.
        QVERIFY(browsed.isEmpty());
        QCOMPARE((clock.elapsed() - started).count(), browseMs);
        // Nothing browsed: the sweep runs and completes normally.
        const auto found =
            runPatiently(clock, discovery.discoverWirelessAll(QStringLiteral("127.0.0")));
        QCOMPARE(sweep.ours(found), QStringList{"127.0.0.247"});
        // The hung steps end at last, so that none is left waiting when the test ends.
        clock.advance(std::chrono::hours(10));
        test::settle();
    }

    void browseFindingCamerasMeansNoSweep() {
        auto browsed = test::startCamSim();
        responder->addService(dnsServiceOf(*browsed, QStringLiteral("Cam")));
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.248"}));
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        CamDiscovery discovery(clock, s);
        const auto found =
            runPatiently(clock, discovery.discoverWirelessAll(QStringLiteral("127.0.0")));
        // Only the browsed camera is returned, with method mdns; the sweep camera got no request.
        QCOMPARE(ipsOf(found), QStringList{browsed->host()});
        QCOMPARE(found[0].method, DiscoveryMethod::mdns);
        QVERIFY(sweep.cameras[0]->requests().isEmpty());
        // The browsed camera got no HTTP request either, so its endpoint comes from DNS-SD data
        // alone.
        QVERIFY(browsed->requests().isEmpty());
    }

    // A host that answers 200 and then talks for ever: its probe ends within the half second to
    // answer, so the sweep takes no longer than one with a host that never answers, and the
    // other cameras are found.
    void talkingHostDoesNotHoldTheSweep_data() {
        QTest::addColumn<int>("chunkBytes");
        // The two rows send 64 KiB or 256 bytes per chunk.
        QTest::newRow("fast talker") << 64 * 1024;
        QTest::newRow("slow talker") << 256;
    }
    void talkingHostDoesNotHoldTheSweep() {
        QFETCH(int, chunkBytes);
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.236", "127.0.0.238"}));
        test::RawPeer talker(test::RawPeer::Mode::talk);
        QVERIFY(talker.listen(QHostAddress(QStringLiteral("127.0.0.237")), sweep.port));
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        CamDiscovery discovery(clock, s);
        // The task is started and collected here rather than through runPatiently, so talkUntil
        // can keep the talker sending while the sweep runs.
        auto task = discovery._pingSweepAll(QStringLiteral("127.0.0"));
        test::detail::Outcome<QList<CamEndpoint>> outcome;
        auto collector = test::detail::collect(&task, &outcome);
        const auto started = clock.elapsed();
        // Sends chunkBytes spaces in 50 ms steps until the sweep ends, with a 5 s cap.
        QVERIFY(test::talkUntil(
            clock, talker, QByteArray(chunkBytes, ' '), 50ms, [&] { return outcome.done; }, 5s));
        // At most 500 fake ms, the same bound as a host that never answers.
        QVERIFY(clock.elapsed() - started <= 500ms);
        QVERIFY(outcome.value);
        QCOMPARE(sweep.ours(*outcome.value), (QStringList{"127.0.0.236", "127.0.0.238"}));
        QCOMPARE(talker.requests(), QStringList{"GET /status"});
        // QTRY_COMPARE waits in real time for discovery to close its connection to the talker.
        QTRY_COMPARE(talker.openConnections(), 0);
    }

    // The silent camera keeps the sweep waiting; 50 settle rounds let the probes start before the
    // discovery is destroyed mid-sweep.
    void destroyedWhileSweeping() {
        test::SweepCameras sweep;
        QVERIFY(sweep.start({"127.0.0.246"}));
        sweep.cameras[0]->script("/status", {SimAnswer::silence()});
        DiscoverySeams s = seams();
        s.sweepPort = sweep.port;
        auto discovery = std::make_unique<CamDiscovery>(clock, s);
        test::detail::Outcome<QList<CamEndpoint>> outcome;
        auto task = discovery->_pingSweepAll(QStringLiteral("127.0.0"));
        auto collector = test::detail::collect(&task, &outcome);
        test::settle(50);
        discovery.reset();
        QVERIFY(test::driveUntil(clock, [&] { return outcome.done; }));
        // The task still ends, with an empty list rather than an exception or a hang.
        QVERIFY(outcome.value && outcome.value->isEmpty());
    }
};

ORV_TEST_MAIN(TestCamDiscovery)
#include "tst_cam_discovery.moc"
