/*
 * Tests FirmwareRequestReader, which takes an HTTP request head in pieces and reports it as
 * complete, incomplete or refused, with a status and the request target. Each sample is fed in two
 * pieces, split at every byte position, and every split must give the same state, status and
 * target, so no verdict may depend on where a read ended. The rows probe the request line and
 * whole-head limits at and just past their edges.
 */
#include "services/ota/firmware_request.h"
#include "test_main.h"

using namespace orv;

// Lets State serve as a QTest data column.
Q_DECLARE_METATYPE(orv::FirmwareRequest::State)

namespace {

using State = FirmwareRequest::State;

// With cut 0 the first piece is empty, and with cut equal to the size the second one is; feeding
// either must change nothing.
FirmwareRequest readCutAt(const QByteArray& bytes, qsizetype cut) {
    FirmwareRequestReader reader;
    reader.feed(QByteArrayView(bytes).first(cut));
    reader.feed(QByteArrayView(bytes).sliced(cut));
    return reader.request();
}

} // namespace

class TestFirmwareRequest : public QObject {
    Q_OBJECT

private slots:
    void verdictDoesNotDependOnTheChunks_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("target");

        // The limits are read from the reader itself, so the edge rows follow them.
        const qsizetype line = FirmwareRequestReader::maxRequestLine;
        const qsizetype head = FirmwareRequestReader::maxHead;
        QTest::newRow("a request") << QByteArray("GET /ota/n/fw.bin HTTP/1.1\r\nHost: x\r\n\r\n")
                                   << State::complete << 0 << QByteArray("/ota/n/fw.bin");
        // Bytes after the blank line stay out of the target, while the query stays in it.
        QTest::newRow("HTTP/1.0, bytes after the head")
            << QByteArray("GET /a?b HTTP/1.0\r\n\r\nrest") << State::complete << 0
            << QByteArray("/a?b");
        // An incomplete head carries status 0 and no target.
        QTest::newRow("not yet complete") << QByteArray("GET /a HTTP/1.1\r\nHost: x\r\n")
                                          << State::incomplete << 0 << QByteArray();
        // A target that does not start with '/' and the version HTTP/2 both get 400.
        QTest::newRow("bad request line")
            << QByteArray("GET a HTTP/1.1\r\n\r\n") << State::refused << 400 << QByteArray();
        QTest::newRow("other protocol")
            << QByteArray("GET /a HTTP/2\r\n\r\n") << State::refused << 400 << QByteArray();
        // A line just at the limit is fine also while its "\n" is still to come.
        const QByteArray atLimit = "GET /" + QByteArray(line - 14, 'a') + " HTTP/1.1";
        // "GET /" is 5 bytes and " HTTP/1.1" is 9, so line - 14 letters make the line exactly
        // maxRequestLine bytes before its "\r\n"; the next row adds one letter and is refused with
        // 431.
        QTest::newRow("request line at the limit")
            << atLimit + "\r\n\r\n"
            << State::complete << 0 << "/" + QByteArray(line - 14, 'a');
        QTest::newRow("request line beyond the limit")
            << "GET /" + QByteArray(line - 13, 'a') + " HTTP/1.1\r\n\r\n"
            << State::refused << 431 << QByteArray();
        // line + 2 bytes with no line end at all are refused without waiting for the end, since
        // even the at-limit line with its "\r" is only line + 1 bytes.
        QTest::newRow("request line without an end")
            << QByteArray(line + 2, 'a') << State::refused << 431 << QByteArray();
        // The head with its empty line may take the whole cap.
        const QByteArray start = "GET /a HTTP/1.1\r\n";
        // start is 17 bytes, and the filler header is sized from maxHead so that this head is the
        // largest one accepted; the next row's one extra byte gets 431.
        const QByteArray filler = "X: " + QByteArray(head - start.size() - 3, 'x') + "\r\n";
        QTest::newRow("head just within the cap") << start + filler + "\r\n"
                                                  << State::complete << 0 << QByteArray("/a");
        QTest::newRow("head beyond the cap") << start + "X" + filler + "\r\n"
                                             << State::refused << 431 << QByteArray();
    }
    void verdictDoesNotDependOnTheChunks() {
        QFETCH(QByteArray, bytes);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(QByteArray, target);
        // cut runs from 0 up to the size inclusive, and the failure message names the cut.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            const FirmwareRequest request = readCutAt(bytes, cut);
            const QByteArray where = "cut after byte " + QByteArray::number(cut);
            QVERIFY2(request.state == state, where.constData());
            QVERIFY2(request.status == status, where.constData());
            QVERIFY2(request.target == target, where.constData());
        }
    }
};

ORV_TEST_MAIN(TestFirmwareRequest)
#include "tst_firmware_request.moc"
