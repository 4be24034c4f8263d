/*
 * Tests MjpegParser. boundaryOf takes the boundary from a Content-Type value, and feed splits a
 * multipart body into JPEG frames that it hands to a callback. Each feed case is parsed whole,
 * byte by byte, in 7-byte and 512-byte pieces, and cut once at every offset, and every run must
 * give the same frames and ok flag. A refusal must also leave an error text. Rows probe
 * maxHeaderLine and maxPartSize at their edge and one past it.
 */
#include "media/mjpeg_parser.h"
#include "test_main.h"

#include <QTest>

using namespace orv;

namespace {

// The markers and text are separate literals so the hex escape cannot swallow the following
// hex-digit letter, and the explicit size (2 + 11 + 2 = 15) keeps every byte.
const QByteArray jpegA = QByteArray("\xff\xd8"
                                    "first frame"
                                    "\xff\xd9",
                                    15);
const QByteArray jpegB = QByteArray("\xff\xd8"
                                    "second"
                                    "\xff\xd9",
                                    10);
// A frame whose data holds the delimiter, as compressed data may by chance.
const QByteArray jpegTricky = QByteArray("\xff\xd8"
                                         "\r\n--frame\r\n"
                                         "tail"
                                         "\xff\xd9",
                                         19);

// A part with a length header, whose name can be respelled to test case-insensitive matching; the
// frame is followed by CRLF before the next delimiter.
QByteArray sizedPart(const QByteArray& delimiter, const QByteArray& frame,
                     const QByteArray& lengthName = "Content-Length") {
    return delimiter + "\r\nContent-Type: image/jpeg\r\n" + lengthName + ": " +
           QByteArray::number(frame.size()) + "\r\n\r\n" + frame + "\r\n";
}

// A part with no length, so the parser can only find the frame's end by scanning for the next
// delimiter.
QByteArray scannedPart(const QByteArray& delimiter, const QByteArray& frame) {
    return delimiter + "\r\ncontent-type: image/jpeg\r\n\r\n" + frame + "\r\n";
}

} // namespace

class TestMjpegParser : public QObject {
    Q_OBJECT

private slots:
    void boundaryOf_data();
    void boundaryOf();
    void feed_data();
    void feed();
    void scannedPartLimitHoweverCut_data();
    void scannedPartLimitHoweverCut();
};

void TestMjpegParser::boundaryOf_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<bool>("multipart");
    // Parameter names and the media type match in any case, quotes are stripped, and leading
    // dashes stay part of the boundary; an empty quoted boundary counts as none.
    QTest::newRow("plain") << QByteArray("multipart/x-mixed-replace;boundary=frame")
                           << QByteArray("frame") << true;
    QTest::newRow("quoted") << QByteArray("multipart/x-mixed-replace; boundary=\"my frame\"")
                            << QByteArray("my frame") << true;
    QTest::newRow("dashes kept for the parser")
        << QByteArray("Multipart/X-Mixed-Replace; charset=x; BOUNDARY=--frame")
        << QByteArray("--frame") << true;
    QTest::newRow("not multipart") << QByteArray("image/jpeg") << QByteArray() << false;
    QTest::newRow("no boundary") << QByteArray("multipart/x-mixed-replace") << QByteArray()
                                 << false;
    QTest::newRow("empty boundary")
        << QByteArray("multipart/x-mixed-replace; boundary=\"\"") << QByteArray() << false;
}

void TestMjpegParser::boundaryOf() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    QFETCH(bool, multipart);
    const auto found = MjpegParser::boundaryOf(contentType);
    QCOMPARE(found.has_value(), multipart);
    if (found)
        QCOMPARE(*found, boundary);
}

void TestMjpegParser::feed_data() {
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<bool>("ok");

    // Rows are kept as structs so each name sits with its data before becoming a test row.
    struct Case {
        const char* name;
        QByteArray boundary;
        QByteArray body;
        QList<QByteArray> frames;
        bool ok;
    };
    // With boundary "--frame" both "--frame" and "----frame" on the wire must delimit. The
    // Content-Length of jpegTricky lets the parser skip the delimiter inside its data. The
    // at-limit rows make a line of maxHeaderLine - 1 bytes before CRLF (7 + maxHeaderLine - 8, or
    // 8 + maxHeaderLine - 9), and the one-over row makes one of maxHeaderLine bytes. The header
    // block row is 400 lines of 50 bytes, 20000 in all. Frames parsed before a refusal still
    // count.
    const QList<Case> cases = {
        {"quoted boundary, sized parts",
         "frame",
         sizedPart("--frame", jpegA) + sizedPart("--frame", jpegB),
         {jpegA, jpegB},
         true},
        {"dashes in the header, none added on the wire",
         "--frame",
         sizedPart("--frame", jpegA) + scannedPart("--frame", jpegB) + "--frame\r\n",
         {jpegA, jpegB},
         true},
        {"dashes in the header, added on the wire",
         "--frame",
         scannedPart("----frame", jpegA) + scannedPart("----frame", jpegB) + "----frame--\r\n",
         {jpegA, jpegB},
         true},
        {"no Content-Length",
         "frame",
         scannedPart("--frame", jpegA) + scannedPart("--frame", jpegB) + "--frame\r\n",
         {jpegA, jpegB},
         true},
        {"delimiter right after the end marker",
         "frame",
         "--frame\r\n\r\n" + jpegA + "--frame\r\n\r\n" + jpegB + "--frame\r\n",
         {jpegA, jpegB},
         true},
        {"preamble and extra blank lines",
         "frame",
         "this is a preamble\r\n\r\n" + sizedPart("--frame", jpegA) + "\r\n\r\n\r\n" +
             sizedPart("--frame", jpegB),
         {jpegA, jpegB},
         true},
        {"header names in any case",
         "frame",
         sizedPart("--frame", jpegA, "CONTENT-LENGTH") +
             sizedPart("--frame", jpegB, "content-length"),
         {jpegA, jpegB},
         true},
        {"delimiter inside a sized frame",
         "frame",
         sizedPart("--frame", jpegTricky) + sizedPart("--frame", jpegA),
         {jpegTricky, jpegA},
         true},
        {"closing delimiter ends nothing else",
         "frame",
         sizedPart("--frame", jpegA) + "--frame--\r\n" + sizedPart("--frame", jpegB),
         {jpegA, jpegB},
         true},
        {"oversized header line refused",
         "frame",
         sizedPart("--frame", jpegA) + "--frame\r\nX-Junk: " +
             QByteArray(MjpegParser::maxHeaderLine + 10, 'x') + "\r\n\r\n" + jpegB,
         {jpegA},
         false},
        {"oversized header block refused",
         "frame",
         sizedPart("--frame", jpegA) + "--frame\r\n" +
             QByteArray("X-Junk: 0123456789012345678901234567890123456789\r\n").repeated(400) +
             "\r\n" + jpegB,
         {jpegA},
         false},
        {"oversized part refused",
         "frame",
         "--frame\r\nContent-Length: " + QByteArray::number(MjpegParser::maxPartSize + 1) +
             "\r\n\r\n" + jpegA,
         {},
         false},
        {"long delimiter line refused",
         "frame",
         sizedPart("--frame", jpegA) + "--frame" + QByteArray(3000, ' ') + "\r\n\r\n" + jpegB,
         {jpegA},
         false},
        {"delimiter line at the limit",
         "frame",
         "--frame" + QByteArray(MjpegParser::maxHeaderLine - 8, ' ') + "\r\n\r\n" + jpegA +
             "\r\n--frame\r\n",
         {jpegA},
         true},
        {"header line at the limit",
         "frame",
         "--frame\r\nX-Junk: " + QByteArray(MjpegParser::maxHeaderLine - 9, 'x') + "\r\n\r\n" +
             jpegA + "\r\n--frame\r\n",
         {jpegA},
         true},
        {"header line one over the limit",
         "frame",
         "--frame\r\nX-Junk: " + QByteArray(MjpegParser::maxHeaderLine - 8, 'x') + "\r\n\r\n" +
             jpegA + "\r\n--frame\r\n",
         {},
         false},
        {"bad Content-Length refused",
         "frame",
         "--frame\r\nContent-Length: -3\r\n\r\n" + jpegA,
         {},
         false},
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << c.boundary << c.body << c.frames << c.ok;
}

namespace {

// The defaulted comparison checks the frames and the ok flag together, so one QCOMPARE covers
// both.
struct Outcome {
    QList<QByteArray> frames;
    bool ok = true;
    bool operator==(const Outcome&) const = default;
};

// Feeds `body` cut at every offset in `cuts` (ascending), as the network may deliver it.
Outcome parse(const QByteArray& boundary, QByteArrayView body, const QList<qsizetype>& cuts) {
    Outcome outcome;
    MjpegParser parser(boundary, [&](QByteArray frame) { outcome.frames.append(frame); });
    qsizetype from = 0;
    // Adding body.size() as the last cut makes the final slice run to the end; with no cuts the
    // whole body goes in one feed.
    for (const qsizetype cut : cuts + QList<qsizetype>{body.size()}) {
        // Once a feed returns false nothing more is fed, so no frame may appear after a failure.
        if (outcome.ok)
            outcome.ok = parser.feed(body.sliced(from, cut - from));
        from = cut;
    }
    // failed() is read after the last feed as well, so a failure that feed did not return still
    // counts.
    outcome.ok = outcome.ok && !parser.failed();
    // A refusal with an empty error adds a marker frame, which makes the comparison with the
    // expected outcome fail.
    if (!outcome.ok && parser.error().isEmpty())
        outcome.frames.append("failed without an error");
    return outcome;
}

// Cuts every step bytes strictly below size, e.g. size 10 and step 7 give {7}, so no slice is
// empty; step 1 cuts at every offset from 1 to size - 1.
QList<qsizetype> everyStep(qsizetype size, qsizetype step) {
    QList<qsizetype> cuts;
    for (qsizetype at = step; at < size; at += step)
        cuts.append(at);
    return cuts;
}

} // namespace

void TestMjpegParser::feed() {
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(bool, ok);

    const Outcome expected{frames, ok};
    QCOMPARE(parse(boundary, body, {}), expected);
    QCOMPARE(parse(boundary, body, everyStep(body.size(), 1)), expected);
    QCOMPARE(parse(boundary, body, everyStep(body.size(), 7)), expected);
    QCOMPARE(parse(boundary, body, everyStep(body.size(), 512)), expected);
    // The same bytes give the same result wherever the one cut falls.
    for (qsizetype cut = 1; cut < body.size(); ++cut) {
        // QFAIL names the offset, so the one cut that splits the body badly can be found.
        if (parse(boundary, body, {cut}) != expected)
            QFAIL(qPrintable(QStringLiteral("differs when cut at %1").arg(cut)));
    }
}

void TestMjpegParser::scannedPartLimitHoweverCut_data() {
    QTest::addColumn<qsizetype>("frameSize");
    QTest::addColumn<bool>("ok");
    QTest::newRow("at the limit") << MjpegParser::maxPartSize << true;
    QTest::newRow("one over") << MjpegParser::maxPartSize + 1 << false;
}

void TestMjpegParser::scannedPartLimitHoweverCut() {
    QFETCH(qsizetype, frameSize);
    QFETCH(bool, ok);
    // A part without Content-Length ends at the next delimiter; the cuts fall around the end of
    // the frame and inside the delimiter after it.
    const QByteArray head = "--frame\r\n\r\n";
    // The head is 11 bytes, so the frame ends at 11 + frameSize, and the CRLF and delimiter after
    // it add 11 more.
    const QByteArray body = head + QByteArray(frameSize, 'j') + "\r\n--frame\r\n";
    // At the limit the frame of maxPartSize bytes comes out whole; one byte over, nothing comes
    // out and the parse is refused.
    const Outcome expected{ok ? QList<QByteArray>{QByteArray(frameSize, 'j')} : QList<QByteArray>{},
                           ok};
    QCOMPARE(parse("frame", body, {}), expected);
    const qsizetype end = head.size() + frameSize;
    // Starting at end - 3 covers the frame's last three bytes and each byte of the trailing CRLF
    // and delimiter.
    for (qsizetype cut = end - 3; cut < body.size(); ++cut) {
        if (parse("frame", body, {cut}) != expected)
            QFAIL(qPrintable(QStringLiteral("differs when cut at %1").arg(cut)));
    }
}

ORV_TEST_MAIN(TestMjpegParser)
#include "tst_mjpeg_parser.moc"
