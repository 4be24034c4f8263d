/*
 * Tests the DNS-SD side of discovery in two layers: `dnssd::parseResponse`, `nameText` and
 * `wireName` are fed hand-built datagrams, and a `DnsSdBrowser` is run against a `SimDnsSd`
 * responder on loopback. The helpers in the anonymous namespace assemble datagrams byte by byte,
 * so each row can break exactly one rule of the wire format. The browser tests follow a fixed
 * order: start the responder, point `options.destination` at its port, wait for `ready()`, then
 * `start()`, let datagrams flow with `settle`, and `stop()`.
 */
#include "discovery_fixture.h"
#include "services/discovery/dns_message.h"
#include "services/discovery/dns_sd_browser.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtEndian>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Writes `value` as two big-endian bytes, the byte order every DNS header and record field uses.
QByteArray u16(quint16 value) {
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// A response header with `answers` records, followed by the records as given.
QByteArray response(int answers, const QByteArray& records, quint16 flags = 0x8400) {
    return u16(0) + u16(flags) + u16(0) + u16(quint16(answers)) + u16(0) + u16(0) + records;
}

// Lays out one resource record: owner name, type, class 1, a fixed four-byte TTL, then the data
// length taken from `rdata` so that it always matches.
QByteArray rr(const QByteArray& owner, quint16 type, const QByteArray& rdata) {
    return owner + u16(type) + u16(1) + QByteArray("\0\0\0\x78", 4) + u16(quint16(rdata.size())) +
           rdata;
}

// The owner name for most records, already in wire form.
const QByteArray instance = dnssd::wireName(QStringLiteral("Cam._orvcamqx._tcp.local"));

} // namespace

class TestDnsSdBrowser : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("datagram");
        // A count of -1 means `parseResponse` returns no value; any other count is the number of
        // records it keeps.
        QTest::addColumn<int>("records"); // -1: refused as a whole

        // TXT data: a length byte of 11 followed by the 11 characters of "rtsp_port=1", which
        // makes 12 bytes in all.
        const QByteArray txt = rr(instance, 16,
                                  QByteArray("\x0b"
                                             "rtsp_port=1",
                                             12));
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("header only, cut") << QByteArray("\0\0\x84", 3) << -1;
        QTest::newRow("a query") << response(1, txt, 0x0000) << -1;
        QTest::newRow("one TXT record") << response(1, txt) << 1;
        QTest::newRow("more records announced than sent") << response(3, txt) << -1;
        // The data length claims 500 bytes while only one follows, so reading it would run past
        // the end.
        QTest::newRow("record length beyond the datagram")
            << response(1, instance + u16(16) + u16(1) + QByteArray(4, '\0') + u16(500) + "x")
            << -1;
        // A name pointing at itself must not loop.
        QTest::newRow("compression loop")
            << response(1, QByteArray("\xc0\x0c", 2) + u16(1) + u16(1) + QByteArray(4, '\0') +
                               u16(4) + QByteArray(4, '\x7f'))
            << -1;
        // An A record must carry exactly four bytes; three bytes refuse the whole datagram instead
        // of dropping the record.
        QTest::newRow("A record of the wrong size")
            << response(1, rr(instance, 1, QByteArray(3, '\x7f'))) << -1;
        // An AAAA record is well formed but of no interest, so the parse succeeds and keeps zero
        // records.
        QTest::newRow("other types skipped")
            << response(1, rr(instance, 28, QByteArray(16, '\0'))) << 0;
        // The records inside are valid; only the total size gets the datagram refused.
        QTest::newRow("oversized datagram") << response(1, txt + QByteArray(9000, '\0')) << -1;
    }
    void parse() {
        QFETCH(QByteArray, datagram);
        QFETCH(int, records);
        const auto parsed = dnssd::parseResponse(datagram);
        QCOMPARE(parsed.has_value(), records >= 0);
        if (parsed)
            QCOMPARE(parsed->size(), records);
    }

    // 200 strings of "k=v", each with its length byte, still parse as one record, but only
    // `maxTextsPerRecord` of the strings are kept.
    void txtStringsAreCapped() {
        QByteArray rdata;
        for (int i = 0; i < 200; ++i)
            rdata += QByteArray("\x03k=v", 4);
        const auto parsed = dnssd::parseResponse(response(1, rr(instance, 16, rdata)));
        QVERIFY(parsed);
        QCOMPARE(parsed->size(), 1);
        QCOMPARE(parsed->at(0).texts.size(), dnssd::maxTextsPerRecord);
    }

    void namesKeepTheirBytes() {
        // One label of 13 bytes and one of 5, each led by its length byte: 1+13+1+5 = 20 bytes,
        // then the root's zero byte.
        QByteArray hostile("\x0d"
                           "cam/evil@host"
                           "\x05"
                           "local",
                           20);
        hostile.append('\0');
        QCOMPARE(dnssd::nameText(hostile), QStringLiteral("cam/evil@host.local"));
        // A 64-character label is longer than DNS allows, and "a..local" contains an empty label,
        // so `wireName` yields an empty array for both.
        QVERIFY(
            dnssd::wireName(QString(64, QLatin1Char('a')) + QStringLiteral(".local")).isEmpty());
        QVERIFY(dnssd::wireName(QStringLiteral("a..local")).isEmpty());
    }

    // A responder announcing a flood of instances gets no more of our memory than the cap.
    void instancesAreCapped() {
        SimDnsSd responder;
        QVERIFY(responder.start(QHostAddress::LocalHost, 0));
        // With `ptrOnly` the responder announces the instance pointers, which is enough to produce
        // 100 candidates.
        responder.setStyle(SimDnsSd::Style::ptrOnly);
        for (int i = 0; i < 100; ++i) {
            SimDnsService service;
            service.instance = QStringLiteral("C%1").arg(i);
            service.hostName = QStringLiteral("c%1.local").arg(i);
            responder.addService(service);
        }
        DnsSdOptions options;
        options.destination = QStringLiteral("127.0.0.1:%1").arg(responder.port());
        options.sharedPort = test::freeUdpPort();
        options.lister = std::make_shared<test::FixedLister>();
        DnsSdBrowser browser(clock, QStringLiteral("_orvcamqx._tcp"), options);
        QSignalSpy found(&browser, &DnsSdBrowser::serviceFound);
        test::run(clock, browser.ready());
        test::run(clock, browser.start());
        test::settle(50);
        // 100 instances were announced, yet exactly 64 reach `serviceFound`.
        QCOMPARE(found.size(), 64);
        test::run(clock, browser.stop());
    }

    // Once stopped, answers that still arrive change nothing and reach nobody.
    void nothingAfterStop() {
        SimDnsSd responder;
        QVERIFY(responder.start(QHostAddress::LocalHost, 0));
        SimDnsService service;
        service.instance = QStringLiteral("Cam");
        service.hostName = QStringLiteral("cam.local");
        service.address = QHostAddress(QStringLiteral("127.0.0.9"));
        responder.addService(service);
        DnsSdOptions options;
        options.destination = QStringLiteral("127.0.0.1:%1").arg(responder.port());
        options.sharedPort = test::freeUdpPort();
        options.lister = std::make_shared<test::FixedLister>();
        DnsSdBrowser browser(clock, QStringLiteral("_orvcamqx._tcp"), options);
        QSignalSpy found(&browser, &DnsSdBrowser::serviceFound);
        test::run(clock, browser.ready());
        // Both end at once; the answer is still on its way when the browser stops.
        auto started = browser.start();
        auto stopped = browser.stop();
        QVERIFY(started.isReady() && stopped.isReady());
        test::settle(50);
        // Proves a query really went out, so the zero below comes from the stop and not from
        // silence.
        QVERIFY(responder.queries() > 0);
        QCOMPARE(found.size(), 0);
        // A stopped browser cannot be started again.
        QVERIFY_THROWS_EXCEPTION(Error, test::run(clock, browser.start()));
    }
};

ORV_TEST_MAIN(TestDnsSdBrowser)
#include "tst_dns_sd_browser.moc"
