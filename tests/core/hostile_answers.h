#pragma once

#include "core/errors.h"
#include "core/http_response_parser.h"

#include <QByteArray>
#include <QTest>

// Answers a camera or anything else on the network may send, each with how its connection ends
// and what the exchange must make of it. The parser's test feeds them whole and cut at every
// point; the exchange's test sends them from a raw loopback peer.
namespace orv::test {

enum class PeerEnding {
    // The connection stays open: the answer must be judged by its bytes alone.
    keepOpen,
    close,
    reset,
};

// Status 0: the exchange fails with `kind`.
inline void addHostileAnswers() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<PeerEnding>("ending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<HttpErrorKind>("kind");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray helloChunks = "5\r\nhello\r\n0\r\n\r\n";
    const auto answer = [](const char* name, const QByteArray& raw, PeerEnding ending, int status,
                           const QByteArray& body) {
        QTest::newRow(name) << raw << ending << status << body << HttpErrorKind::unknown;
    };
    const auto failure = [](const char* name, const QByteArray& raw, PeerEnding ending,
                            HttpErrorKind kind) {
        QTest::newRow(name) << raw << ending << 0 << QByteArray() << kind;
    };
    const auto bad = HttpErrorKind::badResponse;

    // Read to the connection's end: only a clean end makes the body whole.
    const QByteArray unframed =
        "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + QByteArray(3000, 'j');
    answer("to the end, closed", unframed, PeerEnding::close, 200, QByteArray(3000, 'j'));
    failure("to the end, reset", unframed, PeerEnding::reset, HttpErrorKind::connectionClosed);
    failure("length, reset before the end", ok + "Content-Length: 9\r\n\r\nabc", PeerEnding::reset,
            HttpErrorKind::connectionClosed);
    answer("length, reset after the end", ok + "Content-Length: 3\r\n\r\nabc", PeerEnding::reset,
           200, "abc");

    // Transfer codings: chunked last, nothing but identity before it.
    answer("coding chunked", chunked + helloChunks, PeerEnding::keepOpen, 200, "hello");
    answer("coding in capitals", ok + "Transfer-Encoding: CHUNKED\r\n\r\n" + helloChunks,
           PeerEnding::keepOpen, 200, "hello");
    answer("coding identity, chunked",
           ok + "Transfer-Encoding: identity, chunked\r\n\r\n" + helloChunks, PeerEnding::keepOpen,
           200, "hello");
    answer("coding in two fields",
           ok + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n" + helloChunks,
           PeerEnding::keepOpen, 200, "hello");
    failure("coding gzip with a length",
            ok + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", PeerEnding::keepOpen,
            bad);
    failure("coding gzip, chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n" + helloChunks,
            PeerEnding::keepOpen, bad);
    failure("coding chunked, gzip", ok + "Transfer-Encoding: chunked, gzip\r\n\r\n" + helloChunks,
            PeerEnding::keepOpen, bad);
    failure("coding xchunked", ok + "Transfer-Encoding: xchunked\r\n\r\n" + helloChunks,
            PeerEnding::keepOpen, bad);
    failure("coding chunked twice",
            ok + "Transfer-Encoding: chunked, chunked\r\n\r\n" + helloChunks, PeerEnding::keepOpen,
            bad);
    failure("coding chunked in two fields",
            ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + helloChunks,
            PeerEnding::keepOpen, bad);
    failure("coding with a parameter", ok + "Transfer-Encoding: chunked;q=1\r\n\r\n" + helloChunks,
            PeerEnding::keepOpen, bad);
    failure("coding identity alone", ok + "Transfer-Encoding: identity\r\n\r\nhello",
            PeerEnding::close, bad);
    failure("coding empty", ok + "Transfer-Encoding:\r\n\r\nhello", PeerEnding::close, bad);

    // We never ask for an upgrade: what follows a 101 is not an answer of ours.
    failure("switching protocols",
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + ok +
                "Content-Length: 2\r\n\r\nok",
            PeerEnding::keepOpen, bad);

    // Each line state has its bound, and the first byte that cannot continue a line ends it.
    failure("no line end after chunk data", chunked + "1\r\nX" + QByteArray(4096, 'a'),
            PeerEnding::keepOpen, bad);
    failure("chunk data ended by a bare CR", chunked + "1\r\nX\rY", PeerEnding::keepOpen, bad);
    answer("chunk data ended by a bare LF", chunked + "1\r\nX\n0\r\n\r\n", PeerEnding::keepOpen,
           200, "X");
    failure("chunk size not hex", chunked + "zz\r\n", PeerEnding::keepOpen, bad);
    failure("chunk extension of 1.5 KB",
            chunked + "5;" + QByteArray(1500, 'e') + "\r\nhello\r\n0\r\n\r\n", PeerEnding::keepOpen,
            bad);
    // 1024 bytes with the line end.
    answer("chunk-size line at its cap",
           chunked + "5;" + QByteArray(1020, 'e') + "\r\nhello\r\n0\r\n\r\n", PeerEnding::keepOpen,
           200, "hello");
    failure("chunk-size line a byte over its cap",
            chunked + "5;" + QByteArray(1021, 'e') + "\r\nhello\r\n0\r\n\r\n", PeerEnding::keepOpen,
            bad);
    failure("chunk size too long to hold", chunked + QByteArray(16, 'f') + "\r\n",
            PeerEnding::keepOpen, bad);

    // The head cap counts every byte of the head, line ends included.
    const qsizetype headFrame = ok.size() + 3 + 2 + 2;
    const QByteArray filler(HttpResponseParser::maxHeadBytes - headFrame, 'a');
    answer("head at its cap", ok + "X: " + filler + "\r\n\r\n", PeerEnding::close, 200, {});
    failure("head a byte over its cap", ok + "X: a" + filler + "\r\n\r\n", PeerEnding::close,
            HttpErrorKind::answerTooLarge);
    failure("endless head", ok + "X: " + QByteArray(100 * 1024, 'a'), PeerEnding::keepOpen,
            HttpErrorKind::answerTooLarge);
    failure("endless trailers", chunked + "0\r\n" + QByteArray(100 * 1024, 't'),
            PeerEnding::keepOpen, HttpErrorKind::answerTooLarge);
    failure("not http", "SSH-2.0-x\r\n\r\n", PeerEnding::keepOpen, bad);
    failure("folded header", ok + "X: 1\r\n  more\r\n\r\n", PeerEnding::keepOpen, bad);
    failure("space before the colon", ok + "Content-Length : 2\r\n\r\nok", PeerEnding::keepOpen,
            bad);
}

} // namespace orv::test

Q_DECLARE_METATYPE(orv::test::PeerEnding)
