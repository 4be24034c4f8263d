/*
 * Tests the SNTP client against a local responder that answers in one scripted way per data row:
 * only the well-formed answer is accepted, and it yields the server's time, not the PC's. Fake
 * time makes a silent server cost exactly the 3 s wait with no real delay. A host name is looked
 * up before the request is sent. An address off loopback, a public name, a bad port and an empty
 * string are each refused before any fake time passes.
 */
#include "services/clock/sntp_client.h"
#include "sntp_responder.h"
#include "test_main.h"

#include <QHostInfo>

using namespace orv;
using namespace std::chrono_literals;
using Mode = test::SntpResponder::Mode;

// QTest::addColumn and QFETCH need Mode registered as a metatype.
Q_DECLARE_METATYPE(Mode)

namespace {
constexpr qint64 pcUnix = 1'700'000'000;
// 123.25 s ahead, because serverMs - pcUnix * 1000 = 1'700'000'123'250 - 1'700'000'000'000 =
// 123'250 ms.
constexpr qint64 serverMs = 1'700'000'123'250; // 123.25 s ahead of the PC
} // namespace

class TestSntpClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    void init() { clock.setUnixSeconds(pcUnix); }

    void answers_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::newRow("good answer") << Mode::good << true << qint64(0);
        QTest::newRow("wrong originate stamp") << Mode::wrongOriginate << false << qint64(0);
        QTest::newRow("stratum 0") << Mode::stratumZero << false << qint64(0);
        QTest::newRow("client mode") << Mode::clientMode << false << qint64(0);
        QTest::newRow("no transmit time") << Mode::zeroTransmit << false << qint64(0);
        QTest::newRow("short packet") << Mode::short_ << false << qint64(0);
        // Only silence lets fake time run, and the client gives up after exactly 3000 ms.
        QTest::newRow("silence for 3 s") << Mode::silent << false << qint64(3000);
        // The reply comes from another port, so it is ignored and the client waits out the same 3
        // s as with silence.
        QTest::newRow("answer from another port is ignored")
            << Mode::fromOtherPort << false << qint64(3000);
    }
    void answers() {
        QFETCH(Mode, mode);
        QFETCH(bool, accepted);
        QFETCH(qint64, elapsedMs);
        test::SntpResponder server(mode, serverMs);
        SntpClient client(clock);
        const auto started = clock.elapsed();
        try {
            const WallTime time = test::run(clock, client.query(server.name()));
            QVERIFY(accepted);
            QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch())
                         .count(),
                     serverMs);
        } catch (const SntpError& e) {
            QVERIFY2(!accepted, qPrintable(e.message()));
        }
        // Every rejection other than a timeout must come at once, with no fake time spent.
        QCOMPARE((clock.elapsed() - started).count(), elapsedMs);
        // Exactly one request per query, so a rejected or missing answer is never retried.
        QCOMPARE(server.requests(), 1);
    }

    void hostNameIsLookedUp() {
        // The server listens where the name leads first, so only a lookup of the name reaches it.
        const QHostInfo local = QHostInfo::fromName(QStringLiteral("localhost"));
        QVERIFY(!local.addresses().isEmpty());
        const QHostAddress first = local.addresses().constFirst();
        QVERIFY(first.isLoopback());
        test::SntpResponder server(Mode::good, serverMs, first);
        QVERIFY(server.port() != 0);
        SntpClient client(clock);
        const WallTime time =
            test::run(clock, client.query(QStringLiteral("localhost:%1").arg(server.port())));
        QCOMPARE(time.time_since_epoch().count() / 1000, serverMs);
        QCOMPARE(server.requests(), 1);
    }

    void refusedDestinations_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("outside loopback") << "192.0.2.1";
        QTest::newRow("a public name") << "pool.ntp.org";
        QTest::newRow("bad port") << "127.0.0.1:99999";
        QTest::newRow("empty") << "";
    }
    // Each refused destination must throw before any fake time passes.
    void refusedDestinations() {
        QFETCH(QString, server);
        SntpClient client(clock);
        const auto started = clock.elapsed();
        QVERIFY_THROWS_EXCEPTION(SntpError, test::run(clock, client.query(server)));
        // No timer ran, so nothing was sent and no wait was spent on the destination.
        QCOMPARE(clock.elapsed(), started);
    }
};

ORV_TEST_MAIN(TestSntpClient)
#include "tst_sntp_client.moc"
