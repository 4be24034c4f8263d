#include "media/mjpeg_parser.h"
#include "test_main.h"

#include <QTest>

using namespace orv;

namespace {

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

QByteArray sizedPart(const QByteArray& delimiter, const QByteArray& frame,
                     const QByteArray& lengthName = "Content-Length") {
    return delimiter + "\r\nContent-Type: image/jpeg\r\n" + lengthName + ": " +
           QByteArray::number(frame.size()) + "\r\n\r\n" + frame + "\r\n";
}

QByteArray scannedPart(const QByteArray& delimiter, const QByteArray& frame) {
    return delimiter + "\r\ncontent-type: image/jpeg\r\n\r\n" + frame + "\r\n";
}

struct Case {
    const char* name;
    QByteArray boundary;
    QByteArray body;
    QList<QByteArray> frames;
    bool ok;
};
QList<Case> parserCases() {
    return {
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
        {"bad Content-Length refused",
         "frame",
         "--frame\r\nContent-Length: -3\r\n\r\n" + jpegA,
         {},
         false},
        {"delimiter line of 3000 bytes refused",
         "frame",
         "--frame" + QByteArray(3000, 'x') + "\r\n\r\n" + jpegA + "\r\n" +
             sizedPart("--frame", jpegB),
         {},
         false},
        {"delimiter line at the cap",
         "frame",
         "--frame" + QByteArray(MjpegParser::maxHeaderLine - 8, ' ') + "\r\n\r\n" + jpegA +
             "\r\n--frame--\r\n",
         {jpegA},
         true},
        {"header line at the cap before its CRLF",
         "frame",
         "--frame\r\nX-Pad: " + QByteArray(MjpegParser::maxHeaderLine - 7, 'p') + "\r\n\r\n" +
             jpegA + "\r\n--frame--\r\n",
         {jpegA},
         true},
        {"header line one beyond the cap",
         "frame",
         "--frame\r\nX-Pad: " + QByteArray(MjpegParser::maxHeaderLine - 6, 'p') + "\r\n\r\n" +
             jpegA + "\r\n--frame--\r\n",
         {},
         false},
    };
}

} // namespace

class TestMjpegParser : public QObject {
    Q_OBJECT

private slots:
    void boundaryOf_data();
    void boundaryOf();
    void feed_data();
    void feed();
    void sameResultWhereverTheBodyIsCut();
};

void TestMjpegParser::boundaryOf_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<bool>("multipart");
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
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<bool>("ok");

    for (const int chunk : {1, 7, 0}) {
        for (const Case& c : parserCases()) {
            const QByteArray name = QByteArray(c.name) + ", fed " +
                                    (chunk ? QByteArray::number(chunk) + " bytes" : "whole");
            QTest::newRow(name.constData()) << c.boundary << c.body << chunk << c.frames << c.ok;
        }
    }
}

void TestMjpegParser::feed() {
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, body);
    QFETCH(int, chunk);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(bool, ok);

    QList<QByteArray> got;
    MjpegParser parser(boundary, [&](QByteArray frame) { got.append(frame); });
    bool fed = true;
    const qsizetype step = chunk ? chunk : body.size();
    for (qsizetype at = 0; at < body.size() && fed; at += step)
        fed = parser.feed(QByteArrayView(body).sliced(at, std::min(step, body.size() - at)));
    QCOMPARE(got, frames);
    QCOMPARE(fed, ok);
    QCOMPARE(parser.failed(), !ok);
    if (!ok)
        QVERIFY(!parser.error().isEmpty());
}

// However TCP cuts the body, the same bytes give the same frames and the same end.
void TestMjpegParser::sameResultWhereverTheBodyIsCut() {
    for (const Case& c : parserCases()) {
        for (qsizetype cut = 0; cut <= c.body.size(); ++cut) {
            QList<QByteArray> got;
            MjpegParser parser(c.boundary, [&](QByteArray frame) { got.append(frame); });
            if (parser.feed(QByteArrayView(c.body).first(cut)))
                parser.feed(QByteArrayView(c.body).sliced(cut));
            const QByteArray where =
                QByteArray(c.name) + ", cut after byte " + QByteArray::number(cut);
            QVERIFY2(got == c.frames, where.constData());
            QVERIFY2(parser.failed() == !c.ok, where.constData());
        }
    }
}

ORV_TEST_MAIN(TestMjpegParser)
#include "tst_mjpeg_parser.moc"
