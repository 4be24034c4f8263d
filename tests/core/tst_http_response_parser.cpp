#include "core/http_response_parser.h"
#include "hostile_answers.h"
#include "test_main.h"

using namespace orv;
using namespace orv::test;

Q_DECLARE_METATYPE(orv::HttpErrorKind)

namespace {

using End = HttpResponseParser::End;

struct Result {
    End end = End::running;
    // Whether the answer was judged before the connection ended.
    bool endedByBytes = false;
    int status = 0;
    QByteArray body;
    bool operator==(const Result&) const = default;
};

// Feeds the answer in pieces of the given sizes (the last size repeats), taking the body as it
// comes, then ends the connection as the peer would.
Result read(const QByteArray& raw, PeerEnding ending, QList<qsizetype> pieces, bool secure = false,
            std::optional<qint64> maxBody = std::nullopt) {
    HttpResponseParser parser("GET", maxBody, secure);
    Result result;
    for (qsizetype at = 0; at < raw.size();) {
        const qsizetype size =
            qMin(pieces.size() > 1 ? pieces.takeFirst() : pieces.first(), raw.size() - at);
        parser.feed(QByteArrayView(raw).sliced(at, size));
        result.body += parser.takeBody();
        at += size;
    }
    result.endedByBytes = parser.end() != End::running;
    if (ending == PeerEnding::close)
        parser.close();
    else if (ending == PeerEnding::reset)
        parser.reset();
    result.end = parser.end();
    result.status = parser.status();
    result.body += parser.takeBody();
    if (result.end != End::done)
        result.body.clear();
    return result;
}

HttpErrorKind kindOf(End end) {
    switch (end) {
    case End::closed:
        return HttpErrorKind::connectionClosed;
    case End::malformed:
        return HttpErrorKind::badResponse;
    case End::tooLarge:
        return HttpErrorKind::answerTooLarge;
    default:
        return HttpErrorKind::unknown;
    }
}

} // namespace

class TestHttpResponseParser : public QObject {
    Q_OBJECT

private slots:
    void hostileAnswers_data() { addHostileAnswers(); }
    // The outcome is the same however the answer is cut: whole, byte by byte, in reads of 200,
    // and (for the shorter ones) in two pieces at every point.
    void hostileAnswers() {
        QFETCH(QByteArray, raw);
        QFETCH(PeerEnding, ending);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(HttpErrorKind, kind);

        const Result whole = read(raw, ending, {raw.size()});
        if (status > 0) {
            QCOMPARE(whole.end, End::done);
            QCOMPARE(whole.status, status);
            QCOMPARE(whole.body, body);
        } else {
            QCOMPARE(kindOf(whole.end), kind);
        }
        if (ending == PeerEnding::keepOpen)
            QVERIFY(whole.endedByBytes);

        QCOMPARE(read(raw, ending, {1}), whole);
        QCOMPARE(read(raw, ending, {200}), whole);
        QCOMPARE(read(raw, ending, {7, 1500, 3}), whole);
        if (raw.size() <= 4096)
            for (qsizetype cut = 1; cut < raw.size(); ++cut)
                QCOMPARE(read(raw, ending, {cut, raw.size()}), whole);
    }

    // A peer that never ends its line is held to the line's bound, measured in bytes kept.
    void lineWithoutEndHoldsItsBound_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<char>("filler");
        QTest::addColumn<qsizetype>("bound");
        QTest::addColumn<int>("end");
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("after chunk data")
            << chunked + "1\r\nX" << 'a' << qsizetype(0) << int(End::malformed);
        QTest::newRow("chunk-size line")
            << chunked + "1;" << 'e' << HttpResponseParser::maxChunkLineBytes
            << int(End::malformed);
        QTest::newRow("trailer") << chunked + "0\r\nX-T: " << 't'
                                 << HttpResponseParser::maxHeadBytes << int(End::tooLarge);
        QTest::newRow("header") << QByteArray("HTTP/1.1 200 OK\r\nX: ") << 'h'
                                << HttpResponseParser::maxHeadBytes << int(End::tooLarge);
        QTest::newRow("status line") << QByteArray("HTTP/1.1 200 ") << 's'
                                     << HttpResponseParser::maxHeadBytes << int(End::tooLarge);
    }
    void lineWithoutEndHoldsItsBound() {
        QFETCH(QByteArray, start);
        QFETCH(char, filler);
        QFETCH(qsizetype, bound);
        QFETCH(int, end);
        HttpResponseParser parser("GET", std::nullopt, false);
        parser.feed(start);
        const QByteArray read(4096, filler);
        qint64 fed = 0;
        qsizetype mostHeld = 0;
        while (parser.end() == End::running && fed < 16 * 1024 * 1024) {
            parser.feed(read);
            fed += read.size();
            mostHeld = qMax(mostHeld, parser.heldBytes());
        }
        QCOMPARE(int(parser.end()), end);
        QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));
        // It ended within one read of passing its bound.
        QVERIFY(fed <= bound + read.size());
        QCOMPARE(parser.heldBytes(), 0);
    }

    // Over TLS a close carries no proof that the answer ended.
    void secureAnswerNeedsItsFraming_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("end");
        QTest::newRow("to the end")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n7 bytes") << int(End::malformed);
        QTest::newRow("length cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n7 bytes")
            << int(End::closed);
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n7 bytes")
                                << int(End::done);
    }
    void secureAnswerNeedsItsFraming() {
        QFETCH(QByteArray, raw);
        QFETCH(int, end);
        QCOMPARE(int(read(raw, PeerEnding::close, {raw.size()}, true).end), end);
    }

    // However the body comes, no more than the cap is ever taken, and nothing of it stays.
    void bodyOverItsCapKeepsNothing_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"
            "3\r\ndef\r\n0\r\n\r\n");
        QTest::newRow("chunk larger than the cap, cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n59\r\n"
                          "0123456789abcdef01234567\xc3"
                          "9abcdef\r\n0\r\n\r\n");
        QTest::newRow("to the end") << QByteArray("HTTP/1.0 200 OK\r\n\r\nabcdef");
        QTest::newRow("declared length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    }
    void bodyOverItsCapKeepsNothing() {
        QFETCH(QByteArray, raw);
        constexpr qint64 cap = 5;
        for (const qsizetype piece : {raw.size(), qsizetype(1), qsizetype(4)}) {
            HttpResponseParser parser("GET", cap, false);
            for (qsizetype at = 0; at < raw.size(); at += piece) {
                parser.feed(QByteArrayView(raw).sliced(at, qMin(piece, raw.size() - at)));
                QVERIFY(parser.bodyTotal() <= cap);
            }
            parser.close();
            QCOMPARE(parser.end(), End::tooLarge);
            QCOMPARE(parser.bodyAvailable(), 0);
        }
    }

    void headAnswerHasNoBody() {
        HttpResponseParser parser("HEAD", std::nullopt, false);
        parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n");
        QCOMPARE(parser.end(), End::done);
        QCOMPARE(parser.bodyTotal(), 0);
    }

    // A body taken is shared with whoever holds it (a download hands it to the hash thread):
    // its buffer is written again only once every holder has let go of it.
    void bodyBufferIsReusedOnlyOnceLetGo() {
        HttpResponseParser parser("GET", std::nullopt, false);
        parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n");
        parser.feed(QByteArray(1000, 'a'));
        QByteArray first = parser.takeBody();
        QByteArray firstCopy = first;
        const char* const firstBuffer = first.constData();
        parser.feed(QByteArray(1000, 'b'));
        const QByteArray second = parser.takeBody();
        QVERIFY(second.constData() != firstBuffer);

        // Still held through a copy: not reused.
        first = QByteArray();
        parser.feed(QByteArray(1000, 'c'));
        const QByteArray third = parser.takeBody();
        QVERIFY(third.constData() != firstBuffer);
        QCOMPARE(firstCopy, QByteArray(1000, 'a'));

        // Let go by everyone: its room serves the next read.
        firstCopy = QByteArray();
        parser.feed(QByteArray(1000, 'd'));
        const QByteArray fourth = parser.takeBody();
        QCOMPARE(fourth.constData(), firstBuffer);
        QCOMPARE(second, QByteArray(1000, 'b'));
        QCOMPARE(third, QByteArray(1000, 'c'));
        QCOMPARE(fourth, QByteArray(1000, 'd'));
        QCOMPARE(parser.end(), End::done);
    }
};

ORV_TEST_MAIN(TestHttpResponseParser)
#include "tst_http_response_parser.moc"
