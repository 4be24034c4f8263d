/*
 * Exercises EventStreamParser, which takes an event stream's bytes in arbitrary chunks and returns
 * the events each chunk completes, keeping the last numeric event id and a failure state once a
 * cap is passed. Every input in the first table is fed in 1-byte, 7-byte and whole chunks, then
 * split in two at every byte position, and must give the same events and id each time. A second
 * table checks the line cap and the per-event data cap under several chunk sizes. The last tests
 * check that a failure stops all further parsing, and how SolarChargingUpdate turns one event into
 * a charging update or refuses it.
 */
#include "services/events/event_stream_parser.h"
#include "services/events/solar_charging_update.h"
#include "test_main.h"

using namespace orv;

namespace {

// "name|data" per event, "-" for an event without a name, so that a table row reads plainly.
QStringList describe(const QList<StreamEvent>& events) {
    QStringList out;
    // An event whose name is the empty string shows as "|data", distinct from "-|data" for no
    // name.
    for (const StreamEvent& event : events)
        out.append(event.name.value_or(QStringLiteral("-")) + u'|' + event.data);
    return out;
}

// What one parser produced: the events in describe form, the last event id it ended with, and
// whether it failed.
struct Fed {
    QStringList events;
    std::optional<qint64> lastEventId;
    bool failed = false;
};

Fed fedWith(EventStreamParser& parser, const QList<StreamEvent>& events) {
    // The id and failure are read after all chunks were fed, so they reflect the whole input.
    return {describe(events), parser.lastEventId(), parser.failed()};
}

// Feeds `input` in chunks of `size` bytes (0: all at once).
Fed feedInChunks(const QByteArray& input, qsizetype size,
                 std::optional<qint64> startId = std::nullopt) {
    EventStreamParser parser(startId);
    QList<StreamEvent> events;
    // Size 0 means the whole input as one chunk; 17 bytes in chunks of 7 are fed as bytes 0-7,
    // 7-14 and 14-17, the last one shorter.
    const qsizetype step = size > 0 ? size : std::max<qsizetype>(input.size(), 1);
    for (qsizetype at = 0; at < input.size(); at += step)
        events += parser.feed(QByteArrayView(input).sliced(at, std::min(step, input.size() - at)));
    return fedWith(parser, events);
}

// Feeds `input` as two chunks cut after byte `cut`.
Fed feedCutAt(const QByteArray& input, qsizetype cut) {
    EventStreamParser parser;
    // A cut at 0 makes the first chunk empty and a cut at the input's size makes the second one
    // empty; the parser must take an empty chunk without effect.
    QList<StreamEvent> events = parser.feed(QByteArrayView(input).first(cut));
    events += parser.feed(QByteArrayView(input).sliced(cut));
    return fedWith(parser, events);
}

// 1-byte chunks split every line end and multi-byte character, 7-byte chunks fall inside the rows
// whose comments mention them, and 0 feeds everything at once.
const QList<qsizetype> chunkSizes{1, 7, 0};

} // namespace

class TestEventStreamParser : public QObject {
    Q_OBJECT

private slots:
    void parsesInAnyChunking_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<qint64>("lastEventId"); // -1: none

        QTest::newRow("one event")
            << QByteArray("data: {\"a\":1}\n\n") << QStringList{"-|{\"a\":1}"} << qint64(-1);
        QTest::newRow("named event") << QByteArray("event: solar_charging\ndata: x\n\n")
                                     << QStringList{"solar_charging|x"} << qint64(-1);
        QTest::newRow("name forgotten at the empty line")
            << QByteArray("event: other\ndata: a\n\ndata: b\n\n") << QStringList{"other|a", "-|b"}
            << qint64(-1);
        // An event line followed straight by an empty line dispatches nothing, yet still clears
        // the name, so the next data goes out nameless.
        QTest::newRow("name forgotten also when nothing was dispatched")
            << QByteArray("event: other\n\ndata: b\n\n") << QStringList{"-|b"} << qint64(-1);
        QTest::newRow("two data lines joined") << QByteArray("data: {\"a\":\ndata: 1}\n\n")
                                               << QStringList{"-|{\"a\":\n1}"} << qint64(-1);
        // An id that is not a number leaves the last numeric id in place, so 42 is reported after
        // both events.
        QTest::newRow("id, then an id that is no number keeps it")
            << QByteArray("id: 42\ndata: a\n\nid: soon\ndata: b\n\n") << QStringList{"-|a", "-|b"}
            << qint64(42);
        // An id line alone updates the id although no event is ever dispatched.
        QTest::newRow("id alone") << QByteArray("id: 7\n") << QStringList{} << qint64(7);
        QTest::newRow("CRLF lines") << QByteArray("event: e\r\ndata: a\r\n\r\ndata: b\r\n\r\n")
                                    << QStringList{"e|a", "-|b"} << qint64(-1);
        // d a t a : a \r | \n ... : the 7-byte chunks split the pair; were its "\n" taken for
        // an empty line, "a" would go out alone.
        QTest::newRow("CRLF split at a chunk boundary")
            << QByteArray("data:a\r\ndata:b\r\n\r\n") << QStringList{"-|a\nb"} << qint64(-1);
        QTest::newRow("bare CR lines")
            << QByteArray("data: a\r\rdata: b\r\r") << QStringList{"-|a", "-|b"} << qint64(-1);
        // In "a\r\n\n" the CRLF ends the line and the lone LF is the empty line; "b\r\r" is a
        // CR-ended line then an empty one; "c\n\r\n" an LF-ended line then a CRLF empty line.
        QTest::newRow("mixed line ends") << QByteArray("data: a\r\n\ndata: b\r\rdata: c\n\r\n")
                                         << QStringList{"-|a", "-|b", "-|c"} << qint64(-1);
        QTest::newRow("comments change nothing")
            << QByteArray(": hello\ndata: a\n:\n\n: bye\n\n") << QStringList{"-|a"} << qint64(-1);
        // Only the single space after the colon is stripped, so "  b" keeps one.
        QTest::newRow("one leading space removed, no more")
            << QByteArray("data:a\n\ndata:  b\n\n") << QStringList{"-|a", "-| b"} << qint64(-1);
        QTest::newRow("value keeps later colons")
            << QByteArray("data: x:y: z\n\n") << QStringList{"-|x:y: z"} << qint64(-1);
        // A bare "data" line and the empty line after it dispatch nothing; a bare "event" line
        // sets an empty name, shown as "|a" rather than "-|a".
        QTest::newRow("field without a colon has an empty value")
            << QByteArray("data\n\nevent\ndata: a\n\n") << QStringList{"|a"} << qint64(-1);
        QTest::newRow("unknown fields ignored")
            << QByteArray("retry: 10\nfoo: bar\ndata: a\n\n") << QStringList{"-|a"} << qint64(-1);
        QTest::newRow("empty lines alone dispatch nothing")
            << QByteArray("\n\n\r\n") << QStringList{} << qint64(-1);
        // "c" has no line end and "b" no empty line after it, so neither goes out.
        QTest::newRow("an unfinished event and line are not dispatched")
            << QByteArray("data: a\n\ndata: b\ndata: c") << QStringList{"-|a"} << qint64(-1);
        // "晴れ" and "☀" are three bytes each; 1- and 7-byte chunks split them.
        QTest::newRow("multi-byte characters split across chunks")
            << QByteArray("data: 晴れ☀\n\n") << QStringList{"-|晴れ☀"} << qint64(-1);
        // d a t a : x \xc3 | \xa9 : the 7-byte chunks split the two-byte "é".
        QTest::newRow("two-byte character at a chunk boundary")
            << QByteArray("data:x\xc3\xa9\n\n") << QStringList{"-|xé"} << qint64(-1);
        QTest::newRow("malformed UTF-8 is replaced") << QByteArray("data: a\xff"
                                                                   "b\n\n")
                                                     << QStringList{"-|a\uFFFDb"} << qint64(-1);
        // A lead byte with nothing after it in its line, the next event right behind: cut after
        // the lead byte, a decoder carried across chunks took the line feed into the broken
        // character and merged the two events.
        QTest::newRow("lead byte at the end of a line")
            << QByteArray("data: caf\xe9\n\ndata: {\"solar_charging\":true}\n\n")
            << QStringList{"-|caf\uFFFD", "-|{\"solar_charging\":true}"} << qint64(-1);
        // The broken sequence is replaced within its own line, so the line feed still ends that
        // line and the id line after it still sets 42.
        QTest::newRow("lead byte before an id line")
            << QByteArray("data: a\xe3\x81\nid: 42\n\n") << QStringList{"-|a\uFFFD\uFFFD"}
            << qint64(42);
        // Two stray bytes become two replacement characters, and the id line after the dispatched
        // event still sets 9.
        QTest::newRow("stray continuation bytes") << QByteArray("data: \x80\x80x\r\n\r\nid: 9\r\n")
                                                  << QStringList{"-|\uFFFD\uFFFDx"} << qint64(9);
        // The bare CR ends the first data line after its broken bytes are replaced, so the two
        // data lines are joined with a line feed.
        QTest::newRow("lead byte before a bare CR")
            << QByteArray("data: \xf0\x9f\rdata: b\r\r") << QStringList{"-|\uFFFD\uFFFD\nb"}
            << qint64(-1);
    }
    void parsesInAnyChunking() {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, events);
        QFETCH(qint64, lastEventId);
        for (const qsizetype size : chunkSizes) {
            const Fed fed = feedInChunks(input, size);
            QVERIFY2(fed.events == events,
                     qPrintable(QStringLiteral("chunks of %1: %2")
                                    .arg(size)
                                    .arg(fed.events.join(QStringLiteral(" / ")))));
            QCOMPARE(fed.lastEventId.value_or(-1), lastEventId);
            QVERIFY(!fed.failed);
        }
        // However TCP cuts the stream, the same bytes give the same events.
        for (qsizetype cut = 0; cut <= input.size(); ++cut) {
            const Fed fed = feedCutAt(input, cut);
            QVERIFY2(fed.events == events,
                     qPrintable(QStringLiteral("cut after byte %1: %2")
                                    .arg(cut)
                                    .arg(fed.events.join(QStringLiteral(" / ")))));
            QCOMPARE(fed.lastEventId.value_or(-1), lastEventId);
        }
    }

    void lastEventIdCarriedIntoTheNextConnection() {
        // With no id in the stream the id given at construction is what the parser reports.
        QCOMPARE(feedInChunks("data: a\n\n", 0, 42).lastEventId, std::optional<qint64>(42));
        // An id that is not a number leaves the starting id in place.
        QCOMPARE(feedInChunks("id: x\n\n", 0, 42).lastEventId, std::optional<qint64>(42));
        QCOMPARE(feedInChunks("id: 43\n\n", 0, 42).lastEventId, std::optional<qint64>(43));
    }

    void capsBoundWhatThePeerSends_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("overflows");
        QTest::addColumn<QStringList>("events");

        const qsizetype line = EventStreamParser::maxLineLength;
        const qsizetype data = EventStreamParser::maxDataLength;
        // Exactly maxLineLength bytes are accepted; a line of a's has no colon and is an unknown
        // field, so nothing is dispatched and nothing fails.
        QTest::newRow("line at the cap") << QByteArray(line, 'a') + "\n" << false << QStringList{};
        // "data:" is 5 bytes, so the line is exactly maxLineLength bytes; the CR and LF after it
        // do not count toward the cap.
        QTest::newRow("line at the cap before its CRLF")
            << "data:" + QByteArray(line - 5, 'a') + "\r\n\r\n"
            << false << QStringList{"-|" + QString(line - 5, u'a')};
        QTest::newRow("line beyond the cap, ended") << QByteArray(line + 1, 'a') + "\n"
                                                    << true << QStringList{};
        // The cap applies while a line is still being collected: the parser fails without ever
        // seeing the line's end.
        QTest::newRow("line beyond the cap, never ended")
            << QByteArray(line + 1, 'a') << true << QStringList{};
        // The cap is on bytes: a line of three-byte characters reaches it at a third of the
        // characters.
        QByteArray wide = "data: ";
        // Adds three-byte characters until the byte count passes the cap, so the character count
        // stays near a third of it.
        while (wide.size() <= line)
            wide += "晴";
        QTest::newRow("line of multi-byte characters beyond the cap") << wide + "\n\n"
                                                                      << true << QStringList{};
        // Events completed before the overlong line are still returned, and "b" after it is not.
        QTest::newRow("events before an overlong line are delivered")
            << "data: a\n\nid: 3\n" + QByteArray(line + 1, 'a') + "\n\ndata: b\n\n"
            << true << QStringList{"-|a"};
        QByteArray many;
        // Each data line is 1007 bytes: 6 for "data: ", 1000 x's and the line feed.
        const QByteArray dataLine = "data: " + QByteArray(1000, 'x') + "\n";
        // Lines pile up until at least maxDataLength plus two lines' worth, so one event's joined
        // data passes the data cap.
        while (many.size() < data + 2 * dataLine.size())
            many += dataLine;
        QTest::newRow("event data beyond the cap") << many + "\n" << true << QStringList{};
        // Each event is one 1000-byte data line and an empty line; together they pass twice the
        // data cap but none does alone, so the cap is per event and nothing fails.
        QByteArray separate;
        while (separate.size() < 2 * data)
            separate += dataLine + "\n";
        QStringList each;
        // One expected entry per event, each event taking 1008 bytes: its data line plus the empty
        // line.
        for (qsizetype at = 0; at < separate.size(); at += dataLine.size() + 1)
            each.append("-|" + QString(1000, u'x'));
        QTest::newRow("many events, each small") << separate << false << each;
    }
    void capsBoundWhatThePeerSends() {
        QFETCH(QByteArray, input);
        QFETCH(bool, overflows);
        QFETCH(QStringList, events);
        // One byte, a 4096-byte read and the whole input; neither the failure nor the events
        // before it may depend on where chunks end.
        for (const qsizetype size : {qsizetype(1), qsizetype(4096), qsizetype(0)}) {
            const Fed fed = feedInChunks(input, size);
            QCOMPARE(fed.failed, overflows);
            QCOMPARE(fed.events, events);
        }
    }

    void nothingIsTakenAfterAFailure() {
        EventStreamParser parser;
        // One byte over the line cap fails the parser within this feed, with no line end needed.
        parser.feed(QByteArray(EventStreamParser::maxLineLength + 1, 'a'));
        QVERIFY(parser.failed());
        QCOMPARE(*parser.failure(), QStringLiteral("event stream line too long"));
        // After a failure every later feed returns nothing: the line end, the event and the id
        // line are all ignored, so no id is ever set.
        QVERIFY(parser.feed("\ndata: a\n\nid: 5\n").isEmpty());
        QCOMPARE(parser.lastEventId(), std::nullopt);
    }

    void chargingUpdates_data() {
        QTest::addColumn<QString>("event"); // "-": no name
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("charging");

        QTest::newRow("state only, charging")
            << "-"
            << R"({"solar_charging_state":"Charging"})" << true << "Charging" << true;
        // When the flag is present it decides charging even against the state: Charging with false
        // gives false, and No with true gives true.
        QTest::newRow("state and flag false")
            << "-"
            << R"({"solar_charging_state":"Charging","solar_charging":false})" << true << "Charging"
            << false;
        // A missing or null state reads as "No" and, with no flag, charging comes out false; the
        // Charging and Full rows without a flag come out true.
        QTest::newRow("neither key") << "-"
                                     << "{}" << true << "No" << false;
        QTest::newRow("nulls") << "-"
                               << R"({"solar_charging_state":null,"solar_charging":null})" << true
                               << "No" << false;
        QTest::newRow("No but flag true")
            << "-"
            << R"({"solar_charging_state":"No","solar_charging":true})" << true << "No" << true;
        QTest::newRow("named solar_charging")
            << "solar_charging"
            << R"({"solar_charging_state":"Full"})" << true << "Full" << true;
        // Only a nameless event or one named solar_charging is used; another name, or an empty
        // one, is ignored whatever its data.
        QTest::newRow("other name") << "battery"
                                    << R"({"solar_charging_state":"Full"})" << false << "" << false;
        QTest::newRow("empty name") << ""
                                    << R"({"solar_charging_state":"Full"})" << false << "" << false;
        QTest::newRow("not JSON") << "-"
                                  << "charging" << false << "" << false;
        QTest::newRow("not an object") << "-"
                                       << "[1]" << false << "" << false;
        // A key of the wrong type refuses the whole update instead of falling back to the default.
        QTest::newRow("state of the wrong type")
            << "-"
            << R"({"solar_charging_state":1})" << false << "" << false;
        QTest::newRow("flag of the wrong type")
            << "-"
            << R"({"solar_charging":"yes"})" << false << "" << false;
    }
    void chargingUpdates() {
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(bool, used);
        QFETCH(QString, state);
        QFETCH(bool, charging);
        // "-" in the table means no name, so an empty string stays a real, empty name.
        const auto name = event == QLatin1String("-") ? std::nullopt : std::optional(event);
        const auto update = SolarChargingUpdate::fromEvent(name, data);
        QCOMPARE(update.has_value(), used);
        // The expected state and flag are compared only when an update was produced.
        if (used)
            QCOMPARE(*update, (SolarChargingUpdate{state, charging}));
    }
};

ORV_TEST_MAIN(TestEventStreamParser)
#include "tst_event_stream_parser.moc"
