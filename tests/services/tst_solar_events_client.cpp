/*
 * Tests the solar-charging event-stream client against a simulated camera. Real network events run
 * while fake time stands still, and fake time moves only at the client's back-off timer. The
 * losses, the "/events" requests and the updates are recorded in fake milliseconds from the start
 * of each test, so that back-off gaps, the 45 s silence limit and the Last-Event-ID that is resent
 * can be compared exactly. init builds a fresh camera and resets all recordings and hooks. cleanup
 * destroys the client before the events and the camera it talks to.
 */
#include "services/events/event_stream_parser.h"
#include "services/events/solar_events_client.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QElapsedTimer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Differences between neighbouring times, e.g. {0, 1000, 3000} gives {1000, 2000}. Fewer than two
// times give an empty list.
QList<qint64> gaps(const QList<qint64>& times) {
    QList<qint64> out;
    for (qsizetype i = 1; i < times.size(); ++i)
        out.append(times[i] - times[i - 1]);
    return out;
}

} // namespace

class TestSolarEventsClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<SimEvents> events;
    std::unique_ptr<SolarEventsClient> client;
    qint64 t0 = 0;          // fake ms at the start of the test
    // Counted in the onLost callback that startClient gives the client, so a loss is recorded even
    // with no update.
    QList<qint64> losses;   // fake ms of every onLost, from t0
    QList<qint64> requests; // fake ms of every request to "/events", from t0
    QList<SolarChargingUpdate> updates;
    // What the tests do from the callbacks.
    std::function<void()> onLostHook;
    // Set by a test to act from inside the callbacks, such as closing the client during onLost or
    // an update.
    std::function<void()> onUpdateHook;

    // Each call replaces the client, so the old one is destroyed first. The client starts its
    // first connection only at subscribe().
    void startClient() {
        client = std::make_unique<SolarEventsClient>(clock, test::endpointOf(*cam), [this] {
            losses.append(now());
            if (onLostHook)
                onLostHook();
        });
        connect(client.get(), &SolarEventsClient::update, this,
                [this](const SolarChargingUpdate& u) {
                    updates.append(u);
                    if (onUpdateHook)
                        onUpdateHook();
                });
        client->subscribe();
    }

    // Fake milliseconds since t0. This stays fixed while network() waits on real events.
    qint64 now() const { return clock.elapsed().count() - t0; }

    // Waits for the network alone, with fake time standing still, so that a slow machine never
    // turns a late byte into 45 s of silence.
    static bool network(const std::function<bool()>& done) {
        // A 10 s real-time cap, so a test that never reaches `done` fails instead of hanging.
        QElapsedTimer bound;
        bound.start();
        while (!done() && bound.elapsed() < 10000)
            test::settle(5);
        return done();
    }

    // Fake time moves only when the test says so, and only once the client waits out a
    // back-off (its one timer of 30 s or less; a connection's silence limit is 45 s). So a slow
    // machine never turns a late byte into a silence.
    bool backingOff() const {
        const auto due = clock.nextDue();
        // Only a back-off timer is due within maxBackoff, because the silence limit is 45 s. So a
        // due timer in that range means the client is waiting to reconnect.
        return due && *due <= SolarEventsClient::maxBackoff;
    }
    // Waits in real time until the client is backing off, then jumps fake time to that timer so
    // that the next attempt starts. False if no back-off comes within 10 s.
    bool nextAttempt() {
        if (!network([&] { return backingOff(); }))
            return false;
        return clock.advanceToNextTimer();
    }

    // Lets real events and a minute of fake time pass, so that anything still scheduled shows.
    void letTimePass() {
        // Drains pending real events first, then six 10 s steps of fake time. Each step is
        // followed by real events, so work armed by one step can run in the next.
        test::settle();
        for (int i = 0; i < 6; ++i) {
            clock.advance(10s);
            test::settle(5);
        }
    }

    QByteArray lastEventIdOf(int request) const {
        // Index 0 is the first request. value() gives an empty request for a missing index, so the
        // header is null.
        return cam->requestsTo("/events").value(request).header("Last-Event-ID");
    }

private slots:
    void init() {
        cam = test::startCamSim();
        events = std::make_unique<SimEvents>(*cam);
        connect(cam.get(), &CamSim::requestReceived, this, [this](const QByteArray& path) {
            if (path == "/events")
                requests.append(now());
        });
        t0 = clock.elapsed().count();
        losses.clear();
        requests.clear();
        updates.clear();
        onLostHook = {};
        onUpdateHook = {};
    }
    void cleanup() {
        client.reset();
        events.reset();
        cam.reset();
    }

    void readsChargingEvents() {
        startClient();
        QVERIFY(network([&] { return updates.size() == 1; }));
        QCOMPARE(updates[0], (SolarChargingUpdate{"Charging", true}));
        const SimRequest first = cam->requestsTo("/events").value(0);
        QCOMPARE(first.method, QByteArray("GET"));
        QCOMPARE(first.header("Accept"), QByteArray("text/event-stream"));
        // The first connection has no event id yet, so it sends no Last-Event-ID.
        QVERIFY(first.header("Last-Event-ID").isNull());

        events->sendKeepAlive();
        const qint64 id = events->publish("No", false);
        // Raw text with no id, sent between two publishes. Publishing gives consecutive ids, so
        // the last one is id + 1, and that is the id the client keeps.
        events->writeRaw("event: battery\ndata: {\"solar_charging_state\":\"Full\"}\n\n");
        events->publish("Full", true);
        QVERIFY(network([&] { return updates.size() == 3; }));
        QCOMPARE(updates[1], (SolarChargingUpdate{"No", false}));
        QCOMPARE(updates[2], (SolarChargingUpdate{"Full", true}));
        QCOMPARE(client->lastEventId(), std::optional<qint64>(id + 1));
        QVERIFY(losses.isEmpty());
        // Keep-alives and events with no id neither end the connection nor open a new one.
        QCOMPARE(requests.size(), 1);
    }

    void unreachableCameraBacksOff() {
        cam->goAway();
        startClient();
        for (int attempt = 2; attempt <= 8; ++attempt)
            QVERIFY(nextAttempt());
        QVERIFY(network([&] { return losses.size() == 8; }));
        // The back-off doubles from 1 s and stops growing at 30 s: losses at 0, 1, 3, 7, 15, 31,
        // 61 and 91 s.
        QCOMPARE(gaps(losses), (QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        // The camera is away, so the connection never reaches it and no request is recorded.
        QVERIFY(requests.isEmpty());
    }

    // Also when the refusal comes from a web front before the camera, its body a moment after
    // its head.
    void unsuccessfulStatusBacksOffQuietly_data() {
        QTest::addColumn<bool>("fromFront");
        QTest::newRow("camera") << false;
        QTest::newRow("web front") << true;
    }
    void unsuccessfulStatusBacksOffQuietly() {
        QFETCH(bool, fromFront);
        // Eight refusals, one for each of the eight attempts.
        cam->script("/events", QList<SimAnswer>(8, fromFront ? SimAnswer::fromFront(404, "<p>x</p>")
                                                             : SimAnswer::withStatus(404)));
        startClient();
        for (int attempt = 2; attempt <= 8; ++attempt)
            QVERIFY(nextAttempt());
        QVERIFY(network([&] { return requests.size() == 8; }));
        // The same doubling as for an unreachable camera, but here each refusal reaches the camera
        // as a request.
        QCOMPARE(gaps(requests), (QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        // An unsuccessful status is never reported through onLost.
        QVERIFY(losses.isEmpty());
    }

    void answeredConnectionResetsTheBackoff_data() {
        QTest::addColumn<bool>("dropped"); // else the body ends normally
        QTest::newRow("connection dropped") << true;
        QTest::newRow("body ended") << false;
    }
    void answeredConnectionResetsTheBackoff() {
        QFETCH(bool, dropped);
        // Three refusals grow the back-off to 8 s; the answer at 7 s resets it.
        cam->goAway();
        startClient();
        QVERIFY(nextAttempt());
        QVERIFY(nextAttempt());
        // Losses at 0, 1000 and 3000 ms. The third loss arms a 4 s back-off.
        QVERIFY(network([&] { return losses.size() == 3 && backingOff(); }));
        QVERIFY(cam->comeBack());
        QVERIFY(nextAttempt()); // the end of the 4 s back-off
        QVERIFY(network([&] { return updates.size() == 1; }));
        // 3000 + 4000 = 7000, the only request that is answered.
        QCOMPARE(requests, (QList<qint64>{7000}));
        // Gone again: the loss of the answered connection waits 1 s, then the doubling starts
        // again from there.
        if (!dropped) {
            // With a normal end of the body, the loss comes from the stream ending at 7000 ms.
            // With a drop, goAway ends it.
            events->endStreams();
            QVERIFY(network([&] { return losses.size() == 4; }));
        }
        cam->goAway();
        QVERIFY(nextAttempt());
        QVERIFY(nextAttempt());
        QVERIFY(network([&] { return losses.size() == 6; }));
        // The answered connection is lost at 7000 ms, then waits 1 s to 8000 ms, then 2 s to 10000
        // ms. The back-off has started again from 1 s.
        QCOMPARE(losses, (QList<qint64>{0, 1000, 3000, 7000, 8000, 10000}));
        QCOMPARE(requests, (QList<qint64>{7000}));
    }

    void silenceEndsTheConnection_data() {
        QTest::addColumn<bool>("beforeHead");
        QTest::newRow("silent after the answer") << false;
        QTest::newRow("silent before the answer") << true;
    }
    void silenceEndsTheConnection() {
        QFETCH(bool, beforeHead);
        qint64 id = 0;
        if (beforeHead) {
            // The camera accepts the request but never answers, so the silence limit runs before
            // any head arrives.
            cam->script("/events", {SimAnswer::silence()});
        } else {
            startClient();
            QVERIFY(network([&] { return updates.size() == 1; }));
            id = events->publish("Full", true);
            QVERIFY(network([&] { return updates.size() == 2; }));
            events->setSilent(true);
        }
        const qint64 quietFrom = now();
        if (beforeHead) {
            startClient();
            QVERIFY(network([&] { return requests.size() == 1; }));
        }
        // The only timer pending is the 45 s silence limit, which ends the connection.
        QVERIFY(clock.advanceToNextTimer()); // the silence limit
        QVERIFY(nextAttempt());
        QVERIFY(network([&] { return requests.size() == 2; }));
        // Whether before or after the head, silence ends the connection exactly 45 s after
        // quietFrom, and the reconnect follows 1 s later.
        QCOMPARE(losses, (QList<qint64>{quietFrom + 45000}));
        QCOMPARE(requests[1], quietFrom + 46000);
        // Before the head no id was seen, so the second request sends none. After it, the id of
        // the last published event is sent.
        QCOMPARE(lastEventIdOf(1), beforeHead ? QByteArray() : QByteArray::number(id));
    }

    void lastEventIdSurvivesAnIdThatIsNoNumber() {
        startClient();
        QVERIFY(network([&] { return updates.size() == 1; }));
        // The second event's id is not a number, so it must leave the kept id at 42.
        events->writeRaw("id: 42\ndata: {}\n\nid: later\ndata: {}\n\n");
        QVERIFY(network([&] { return updates.size() == 3; }));
        events->dropStreams();
        QVERIFY(nextAttempt());
        QVERIFY(network([&] { return requests.size() == 2; }));
        QCOMPARE(lastEventIdOf(1), QByteArray("42"));
    }

    void replayAfterReconnect() {
        startClient();
        QVERIFY(network([&] { return updates.size() == 1; }));
        events->setSilent(true);
        // The camera keeps the event while silent, so it must reach the client only after the
        // reconnect that follows the drop.
        events->publish("Full", true); // kept, not sent
        events->dropStreams();
        events->setSilent(false);
        QVERIFY(nextAttempt());
        QVERIFY(network([&] { return updates.size() == 2; }));
        QCOMPARE(updates[1], (SolarChargingUpdate{"Full", true}));
    }

    void oversizedLineIsALoss() {
        startClient();
        QVERIFY(network([&] { return updates.size() == 1; }));
        // Ten bytes over the parser's line limit, with no newline.
        events->writeRaw(QByteArray(EventStreamParser::maxLineLength + 10, 'a'));
        QVERIFY(nextAttempt());
        QVERIFY(network([&] { return requests.size() == 2; }));
        QCOMPARE(losses.size(), 1);
        // An oversized line counts as one loss, and the reconnect comes after the 1 s back-off.
        QCOMPARE(requests[1] - losses[0], 1000);
    }

    void closeEndsEverything_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("destroy"); // drop the client instead of closing it

        // Six rows that close or destroy the client during a back-off, while reading, or while
        // connecting. Two more rows close it from inside its own callbacks.
        for (const bool destroy : {false, true}) {
            const char* how = destroy ? "destroyed" : "closed";
            for (const char* when : {"back-off", "read", "connect"})
                QTest::addRow("%s during the %s", how, when) << QString(when) << destroy;
        }
        QTest::newRow("closed from onLost") << "onLost" << false;
        QTest::newRow("closed from an update") << "update" << false;
    }
    void closeEndsEverything() {
        QFETCH(QString, when);
        QFETCH(bool, destroy);
        const auto end = [&] {
            if (destroy)
                client.reset();
            else
                client->close();
        };
        if (when == "back-off") {
            cam->goAway();
            startClient();
            QVERIFY(network([&] { return losses.size() == 1 && backingOff(); }));
            QVERIFY(cam->comeBack());
            end();
        } else if (when == "read") {
            startClient();
            QVERIFY(network([&] { return updates.size() == 1; }));
            end();
        } else if (when == "connect") {
            cam->script("/events", {SimAnswer::silence()});
            startClient();
            QVERIFY(network([&] { return requests.size() == 1; }));
            end();
        } else if (when == "onLost") {
            cam->goAway();
            // Closes the client from inside its first loss, before any back-off is armed.
            onLostHook = [&] { client->close(); };
            startClient();
            QVERIFY(network([&] { return losses.size() == 1; }));
        } else {
            onUpdateHook = [&] { client->close(); };
            startClient();
            QVERIFY(network([&] { return updates.size() == 1; }));
            // This event triggers the hook, so the client closes inside its second update. Only
            // the first update is recorded.
            events->publish("Full", true);
        }
        const auto lossesAtEnd = losses.size();
        const auto requestsAtEnd = requests.size();
        // A minute of fake time would show any timer or reconnect that survived the close.
        letTimePass();
        QCOMPARE(losses.size(), lossesAtEnd);
        QCOMPARE(requests.size(), requestsAtEnd);
        // Only the "read" and "update" rows were connected long enough to get the first update.
        // The other rows see none.
        QCOMPARE(updates.size(), when == "read" || when == "update" ? 1 : 0);
        // No stream stays open at the camera, even for the rows that were still connecting.
        QCOMPARE(events->openStreams(), 0);
        if (client) {
            QVERIFY(client->isClosed());
            client->close(); // a second close does nothing
        }
    }
};

ORV_TEST_MAIN(TestSolarEventsClient)
#include "tst_solar_events_client.moc"
