/*
 * Tests the simulated camera over loopback. It covers going away and coming back at a new address
 * with a given MAC, the accepted and rejected actions of its control target, and the stream
 * connection log with its takeovers. Each test gets a fresh simulator from init, which cleanup
 * drops. Requests go through a GET helper that waits on the event loop, so the simulator can
 * answer on the same thread.
 */
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"

#include <QTcpSocket>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace orv;

namespace {

// One plain GET on loopback, served by the camera on this thread's event loop; the whole
// answer, or empty when the connection was refused.
QByteArray get(const QString& host, quint16 port, const QByteArray& target) {
    QTcpSocket socket;
    QByteArray answer;
    bool ended = false;
    // The request is written once connected; Connection: close makes the server end the exchange,
    // which sets ended.
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host.toLatin1() +
                     "\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    // A refused connection ends here with nothing read, which gives the empty answer.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { ended = true; });
    socket.connectToHost(host, port);
    if (!QTest::qWaitFor([&] { return ended; }, 5000))
        return {};
    // Adds any bytes that arrived after the last readyRead.
    return answer + socket.readAll();
}

nlohmann::ordered_json statusOf(const QByteArray& answer) {
    // Skips the headers; parsing without exceptions turns a bad body into a discarded value, so
    // the comparisons fail instead of throwing.
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

} // namespace

// The simulated camera's ways of going away and coming back, and its stream log: the recovery
// tests rely on them.
class TestCamSimAway : public QObject {
    Q_OBJECT

    std::unique_ptr<sim::CamSim> sim;

private slots:
    void init() {
        sim = test::startCamSim();
        QVERIFY(sim);
    }
    void cleanup() { sim.reset(); }

    void awayThenBackElsewhereWithAnotherMacCase() {
        const QString before = sim->host();
        const QHostAddress elsewhere = test::freshLoopback();
        // Away for 100 ms; the MAC, spaces included, must come back exactly as given.
        sim->awayFor(100, elsewhere, QStringLiteral(" aa:bb:cc:00:00:01 "));
        QVERIFY(sim->isAway());
        QVERIFY(get(before, sim->port(), "/status").isEmpty());
        QTRY_VERIFY(!sim->isAway());
        QCOMPARE(sim->host(), elsewhere.toString());
        // The old host still refuses after the return, so the camera moved instead of answering at
        // both addresses.
        QVERIFY(get(before, sim->port(), "/status").isEmpty());
        const auto status = statusOf(get(sim->host(), sim->port(), "/status"));
        QCOMPARE(status["mac_address"].get<std::string>(), std::string(" aa:bb:cc:00:00:01 "));
        QCOMPARE(status["cam_ip"].get<std::string>(), elsewhere.toString().toStdString());
    }

    void control_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("sleep on") << QByteArray("/sim/camera?action=sleep&on=1")
                                  << QByteArray("HTTP/1.1 200");
        QTest::newRow("away to a non-loopback address")
            << QByteArray("/sim/camera?action=away&ms=100&address=192.168.7.1")
            << QByteArray("HTTP/1.1 400");
        QTest::newRow("unknown") << QByteArray("/sim/camera?action=explode")
                                 << QByteArray("HTTP/1.1 400");
    }

    void control() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, status);
        QVERIFY(get(sim->host(), sim->port(), target).startsWith(status));
        // Only the sleep row turns sleep mode on; each rejected row must leave sleep off and the
        // camera present.
        QCOMPARE(sim->status()["sleep_mode"].get<bool>(), target.contains("sleep&on=1"));
        QVERIFY(!sim->isAway());
    }

    void streamLogShowsEveryConnectionAndTakeovers() {
        sim::SimLiveStream live(*sim);
        live.setPaced(false);
        QTcpSocket first;
        first.connectToHost(sim->host(), sim->port());
        QVERIFY(first.waitForConnected(2000));
        first.write("GET /stream_lp.mjpeg?res=720p HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_VERIFY(live.hasClient());
        first.disconnectFromHost();
        // value(0) gives an empty entry while the log is empty, so the wait keeps polling instead
        // of failing.
        QTRY_VERIFY(live.connectionLog().value(0).closedAtMs.has_value());
        QCOMPARE(live.mostOpenAtOnce(), 1);

        QTcpSocket second;
        second.connectToHost(sim->host(), sim->port());
        QVERIFY(second.waitForConnected(2000));
        second.write("GET /stream_lp.mjpeg?res=fhd HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(live.connectionLog().size(), 2);
        QTcpSocket third;
        third.connectToHost(sim->host(), sim->port());
        QVERIFY(third.waitForConnected(2000));
        third.write("GET /stream_lp.mjpeg?res=fhd HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(live.connectionLog().size(), 3);
        sim->goAway();
        // The third request took the stream over from the second; going away closes the third as
        // well.
        QTRY_VERIFY(live.connectionLog()[2].closedAtMs.has_value());

        const QList<sim::SimStreamConnection>& log = live.connectionLog();
        QCOMPARE(log[0].res, QByteArray("720p"));
        QCOMPARE(log[0].closedBy, QByteArray("closed"));
        QCOMPARE(log[1].closedBy, QByteArray("takeover"));
        QCOMPARE(log[2].closedBy, QByteArray("closed"));
        // Two at once: the second and third connections overlapped before the takeover.
        QCOMPARE(live.mostOpenAtOnce(), 2);
        for (const sim::SimStreamConnection& c : log)
            QVERIFY(c.openedAtMs <= *c.closedAtMs);
        // The first connection closed before the second opened, which matches the earlier count of
        // one.
        QVERIFY(*log[0].closedAtMs <= log[1].openedAtMs);
    }
};

ORV_TEST_MAIN(TestCamSimAway)
#include "tst_cam_sim_away.moc"
