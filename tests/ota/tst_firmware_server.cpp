/*
 * Tests FirmwareServer, which serves the files of a folder under a session path /ota/<nonce>/ that
 * changes on each start, writes one log line per exchange, and limits how many connections it
 * keeps open. init fills a temporary folder with files to serve and with names and links to
 * refuse, then builds a server on a fresh loopback address with a counting random source, so the
 * nonce is known; initTestCase_data runs every case once per sending mode. Helpers send raw
 * requests and wait either on real events while fake time stands still, or on the fake clock, so
 * each time-out is hit at its exact bound.
 */
#include "core/errors.h"
#include "core/log.h"
#include "held_client.h"
#include "services/ota/firmware_server.h"
#include "services/ota/socket_io.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <sys/socket.h>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// One answer as read from a raw socket; status stays 0 when the server closed without sending a
// status line.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    // Only the line's side is lowered, so callers pass the name in lower case. Lines split on '\n'
    // keep a trailing '\r', which trimmed() removes. Returns the first match, or empty when there
    // is none.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// The session nonce the server picks with the counting random source of options(), the same on
// every run.
constexpr char nonce[] = "000102030405060708090a0b0c0d0e0f";
// Another host on the network.
const QHostAddress otherHost(QStringLiteral("127.0.0.2"));

// QVERIFY and QCOMPARE here return only from this helper: the test is marked failed, but the
// caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Seed 14 gives the same bytes on every run, and random content makes a shifted, dropped or
// repeated chunk change the hash.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(14);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// One download read as it arrives, hashed rather than kept.
struct Download {
    // head collects bytes until the blank line and then keeps only the status line and headers;
    // body counts the bytes after it and hash digests them, so large downloads are checked without
    // being kept.
    QTcpSocket socket;
    QByteArray head;
    bool inBody = false;
    qint64 body = 0;
    bool closed = false;
    QCryptographicHash hash{QCryptographicHash::Sha256};

    // The read that completes the head may already carry body bytes; these are cut from after
    // "\r\n\r\n" and counted and hashed like later reads. Callers call it once more after the
    // close to take what was left unread.
    void take() {
        const QByteArray bytes = socket.readAll();
        if (inBody) {
            hash.addData(bytes);
            body += bytes.size();
            return;
        }
        head += bytes;
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        inBody = true;
        const QByteArray rest = head.mid(end + 4);
        head.truncate(end);
        hash.addData(rest);
        body += rest.size();
    }
};

} // namespace

class TestFirmwareServer : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // dir is the served folder; outside is a second folder, apart from it, that holds the target
    // of out.bin.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QTemporaryDir> outside;
    // A fresh loopback address per case, with the fixed port 48443 that startGivesTheUrl expects
    // in the URL.
    QHostAddress address;
    quint16 port = 0;
    std::unique_ptr<FirmwareServer> server;
    const QByteArray manifest = "{\"images\":[]}";
    const QByteArray firmware = QByteArray(5000, 'f');

    FirmwareServer::Options options() {
        // Reads the kernelCopy column of the current initTestCase_data row, so every case runs
        // once per sending mode.
        QFETCH_GLOBAL(bool, kernelCopy);
        FirmwareServer::Options o;
        o.port = port;
        o.bindAddresses = {address};
        // Counting up from 0 instead of drawing random bytes makes the session nonce predictable,
        // equal to nonce.
        o.random = [next = quint8(0)]() mutable { return next++; };
        o.kernelCopy = kernelCopy;
        return o;
    }

    // Until the server has ended every exchange, and so written its log lines.
    bool serverDone() {
        return waitReal([&] { return server->openConnections() == 0; });
    }

    void beginDownload(Download& d, const QByteArray& target, bool halfClose = false,
                       const QHostAddress& from = {}) {
        // Both handlers capture d by reference and use d's own socket as context, so they live
        // exactly as long as that socket.
        connect(&d.socket, &QTcpSocket::readyRead, &d.socket, [&d] { d.take(); });
        connect(&d.socket, &QTcpSocket::disconnected, &d.socket, [&d] { d.closed = true; });
        // Binding to from makes the connection come from that source address; this is how the
        // camera and other hosts are played.
        if (!from.isNull())
            QVERIFY(d.socket.bind(from));
        d.socket.connectToHost(address, port);
        QVERIFY(d.socket.waitForConnected(2000));
        // The request is written in one go and the write is awaited, so it has left before the
        // optional half-close below.
        d.socket.write("GET " + target + " HTTP/1.1\r\nHost: camera\r\n\r\n");
        QVERIFY(d.socket.waitForBytesWritten(2000));
        // The client says all it has to say: the answer must still come whole.
        if (halfClose)
            QCOMPARE(::shutdown(int(d.socket.socketDescriptor()), SHUT_WR), 0);
    }

    // Runs real events until no byte has reached `reader` for a while: the server has handed
    // the system all it could, and the system has moved all it will, acknowledgements included.
    static void settleReader(test::HeldClient& reader) {
        // still restarts whenever the queued count changes; the loop ends after 250 ms without
        // change, or after 5 s in all.
        qint64 seen = reader.queued();
        QElapsedTimer still;
        still.start();
        QElapsedTimer bound;
        bound.start();
        while (still.elapsed() < 250 && bound.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (reader.queued() != seen) {
                seen = reader.queued();
                still.restart();
            }
        }
    }

    // Runs real events until `done`; fake time stands still, so a slow machine cannot make the
    // server's request time-out fire early.
    static bool waitReal(const std::function<bool()>& done, int boundMs = 5000) {
        // Events run in slices of 10 ms. The result of one last check is returned, so callers can
        // QVERIFY it even when the bound ran out.
        QElapsedTimer real;
        real.start();
        while (!done() && real.elapsed() < boundMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Sends `request` as it stands and reads the answer until the server closes; with
    // `maxFake`, fake time moves on once the exchange is quiet.
    RawAnswer send(const QByteArray& request, std::optional<Duration> maxFake = std::nullopt) {
        // Waiting until the socket has closed and the server holds no connection means the server
        // has written its log line before the caller reads the log.
        QTcpSocket socket;
        RawAnswer answer;
        QByteArray all;
        connect(&socket, &QTcpSocket::readyRead, &socket, [&] { all += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, &socket, [&] { answer.closed = true; });
        socket.connectToHost(address, port);
        // The request goes out from the connected handler, so nothing is written before the
        // connection exists.
        connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
        if (maxFake)
            test::driveUntil(
                clock, [&] { return answer.closed && server->openConnections() == 0; }, *maxFake);
        else
            waitReal([&] { return answer.closed && server->openConnections() == 0; });
        all += socket.readAll();
        // Head and body are split at the first blank line, and with no blank line the body is
        // empty. The status is the second space-separated word of the status line, so an empty
        // answer yields 0.
        const qsizetype end = all.indexOf("\r\n\r\n");
        answer.head = all.left(end);
        answer.body = end < 0 ? QByteArray() : all.mid(end + 4);
        answer.status = answer.head.split(' ').value(1).toInt();
        return answer;
    }
    RawAnswer get(const QByteArray& target) {
        return send("GET " + target + " HTTP/1.1\r\nHost: camera\r\n\r\n");
    }

private slots:
    // Every case on both ways of sending a file: the kernel's copy where the system has one,
    // and the chunks we read and send ourselves, which is what runs on Windows.
    void initTestCase_data() {
        QTest::addColumn<bool>("kernelCopy");
        // The kernel-copy row is added only where the system provides one; the chunk row always.
        if (socketio::hasKernelCopy())
            QTest::newRow("kernel copy") << true;
        QTest::newRow("chunks") << false;
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        // Besides the manifest and the image, the folder holds a file named with a percent escape
        // next to its decoded name, an upper-case .JSON, names with dots, reserved device names, a
        // trailing dot, a subfolder, and three symbolic links: to a file outside, to a file
        // inside, and to a missing file.
        writeFile(dir->filePath(QStringLiteral("manifest.json")), manifest);
        writeFile(dir->filePath(QStringLiteral("fw.bin")), firmware);
        writeFile(dir->filePath(QStringLiteral("%41bc.bin")), "percent");
        writeFile(dir->filePath(QStringLiteral("Abc.bin")), "decoded");
        writeFile(dir->filePath(QStringLiteral("UPPER.JSON")), "{}");
        writeFile(dir->filePath(QStringLiteral("x..bin")), "dots");
        for (const char* name :
             {"CON", "con.bin", "Lpt1.txt", "nul.tar.gz", "fw.bin.", "fw..2.bin"})
            writeFile(dir->filePath(QString::fromLatin1(name)), "name");
        QDir(dir->path()).mkdir(QStringLiteral("a"));
        writeFile(dir->filePath(QStringLiteral("a/fw.bin")), firmware);
        outside = std::make_unique<QTemporaryDir>();
        writeFile(outside->filePath(QStringLiteral("secret.bin")), "outside");
        QVERIFY(QFile::link(outside->filePath(QStringLiteral("secret.bin")),
                            dir->filePath(QStringLiteral("out.bin"))));
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("fw.bin")),
                            dir->filePath(QStringLiteral("in.bin"))));
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("gone.bin")),
                            dir->filePath(QStringLiteral("dangling.bin"))));
        // The server is built but not started; each case starts it, some with a camera address.
        address = test::freshLoopback();
        port = 48443;
        server = std::make_unique<FirmwareServer>(dir->path(), clock, options());
    }
    void cleanup() { server.reset(); }

    void startGivesTheUrl() {
        LogCapture log;
        // The URL joins the start address, the fixed port, the nonce path and the manifest name,
        // and starting writes exactly one log line naming the folder and that URL.
        const QString url = server->start(address.toString(), QStringLiteral("manifest.json"));
        QCOMPARE(url, QStringLiteral("http://%1:48443/ota/%2/manifest.json")
                          .arg(address.toString(), QLatin1String(nonce)));
        QCOMPARE(server->sessionPath(), QStringLiteral("/ota/%1/").arg(QLatin1String(nonce)));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[FirmwareServer] serving ") +
                                          dir->path() + QStringLiteral(" at ") + url});
    }

    void paths_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        const QByteArray n = QByteArray("/ota/") + nonce;
        // Only a lower-case .json goes out as application/json; UPPER.JSON and every other file go
        // out as application/octet-stream. A query is ignored, and "%41bc.bin" serves the file of
        // that literal name, not Abc.bin.
        QTest::newRow("manifest") << n + "/manifest.json" << 200 << QByteArray("application/json")
                                  << manifest;
        QTest::newRow("image") << n + "/fw.bin" << 200 << QByteArray("application/octet-stream")
                               << firmware;
        QTest::newRow("query ignored")
            << n + "/fw.bin?x=1" << 200 << QByteArray("application/octet-stream") << firmware;
        QTest::newRow("upper-case JSON")
            << n + "/UPPER.JSON" << 200 << QByteArray("application/octet-stream")
            << QByteArray("{}");
        QTest::newRow("percent taken literally")
            << n + "/%41bc.bin" << 200 << QByteArray("application/octet-stream")
            << QByteArray("percent");
        // Each of these gets 403: the bare session folder, anything in a subfolder, a backslash, a
        // colon, double dots anywhere, reserved device names of any case with or without an
        // extension, a trailing dot, and every symbolic link, whether it points inside, outside or
        // nowhere.
        for (const char* name : {"/", "/a/fw.bin", "/x..bin", "/..", "/a\\fw.bin", "/fw.bin:s",
                                 "/..%2ffw.bin", "/fw..2.bin", "/CON", "/con.bin", "/Lpt1.txt",
                                 "/nul.tar.gz", "/fw.bin.", "/out.bin", "/in.bin", "/dangling.bin"})
            QTest::newRow(name) << n + name << 403 << QByteArray("text/plain")
                                << QByteArray("forbidden");
        // 404 goes to anything outside the session path, to the path without its final slash, to a
        // missing name, and to the subfolder itself.
        QTest::newRow("no final slash")
            << n << 404 << QByteArray("text/plain") << QByteArray("not found");
        QTest::newRow("other nonce") << QByteArray("/ota/ffffffffffffffffffffffffffffffff/fw.bin")
                                     << 404 << QByteArray("text/plain") << QByteArray("not found");
        QTest::newRow("bare file")
            << QByteArray("/fw.bin") << 404 << QByteArray("text/plain") << QByteArray("not found");
        QTest::newRow("missing") << n + "/missing.bin" << 404 << QByteArray("text/plain")
                                 << QByteArray("not found");
        QTest::newRow("folder") << QByteArray("/ota/") + nonce + "/a" << 404
                                << QByteArray("text/plain") << QByteArray("not found");
    }
    void paths() {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        // Every answer, error or not, carries its type, its exact length and no content encoding,
        // and logs one line that holds the target without the error mark.
        const RawAnswer answer = get(target);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("content-type"), type);
        QCOMPARE(answer.header("content-length"), QByteArray::number(body.size()));
        QVERIFY(answer.header("content-encoding").isEmpty());
        QCOMPARE(answer.body, body);
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QString::fromUtf8(target)), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(QStringLiteral("ERR ")));
    }

    // What a client sends reaches the log with its control characters escaped: no line of its
    // own making, no tab, no NUL.
    void controlCharactersInTheTarget() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        // The target carries a newline, a tab, a NUL, an escape sequence and DEL; it names no
        // file, so the answer is 404.
        const QByteArray target = QByteArray("/ota/") + nonce +
                                  "/fw.bin\n[FirmwareServer]\tforged" + QByteArray(1, '\0') +
                                  "\x1b[2J\x7f";
        QCOMPARE(send("GET " + target + " HTTP/1.1\r\n\r\n").status, 404);
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        // No character below 0x20 and no 0x7f may reach the line; each is written as \x followed
        // by two lower-case hex digits.
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(line));
        QVERIFY2(line.contains(
                     QStringLiteral("fw.bin\\x0a[FirmwareServer]\\x09forged\\x00\\x1b[2J\\x7f")),
                 qPrintable(line));
    }

    // A client that goes before its request is complete did not get an answer.
    void clientGoneBeforeItsRequest() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        {
            QTcpSocket socket;
            // Only part of a head is sent, and the wait makes sure the server has taken the
            // connection before the socket is destroyed at the end of the block.
            socket.connectToHost(address, port);
            QVERIFY(socket.waitForConnected(2000));
            socket.write("GET /ota/");
            QVERIFY(socket.waitForBytesWritten(2000));
            QVERIFY(waitReal([&] { return server->openConnections() == 1; }));
        }
        QVERIFY(serverDone());
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        // Exactly one line, and it carries the error mark.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[FirmwareServer] ERR ")),
                 qPrintable(lines.first()));
    }

    // A download counts as complete only when the client has acknowledged every byte: a client
    // that resets, before or after the server handed the last byte to the system, failed.
    void resetMidTransfer_data() {
        QTest::addColumn<qint64>("size");
        // 512 KiB can be handed entirely to the system's buffers and 64 MiB cannot, so one row
        // resets after the server's last write and the other during its writes.
        QTest::newRow("all handed over") << qint64(512 * 1024);
        QTest::newRow("still sending") << qint64(64 * 1024 * 1024);
    }
    void resetMidTransfer() {
        QFETCH(qint64, size);
        writeFile(dir->filePath(QStringLiteral("big.bin")), QByteArray(size, 'b'));
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        // Reads the first bytes and no more, so the rest waits in the system's buffers.
        QTcpSocket socket;
        // The 16 KiB read buffer stops Qt from reading further, leaving the rest unread in the
        // system's buffers.
        socket.setReadBufferSize(16 * 1024);
        socket.connectToHost(address, port);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("GET " + server->sessionPath().toLatin1() + "big.bin HTTP/1.1\r\n\r\n");
        QVERIFY(waitReal([&] { return socket.bytesAvailable() >= 16 * 1024; }));
        test::settle(50);
        // Unread bytes on a closing socket make the system reset the connection.
        socket.abort();
        QVERIFY(serverDone());
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        QVERIFY2(line.startsWith(QStringLiteral("[FirmwareServer] ERR ")), qPrintable(line));
        // The line must not report the whole file as moved.
        QVERIFY2(!line.contains(QStringLiteral("(%1 of %1 bytes)").arg(size)), qPrintable(line));
    }

    // Two downloads at once, one of them from a client that half-closed after its request: both
    // arrive whole and byte for byte, and both are logged complete.
    void concurrentAndHalfClosedDownloads() {
        // 16 MiB of seeded random data, so a matching hash shows that each client got every byte
        // in order.
        const QByteArray image = randomBytes(16 * 1024 * 1024);
        writeFile(dir->filePath(QStringLiteral("image.bin")), image);
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        Download plain;
        Download halfClosed;
        const QByteArray target = server->sessionPath().toLatin1() + "image.bin";
        beginDownload(plain, target);
        beginDownload(halfClosed, target, true);
        // Generous: a loaded machine under the sanitizers moves these bytes slowly.
        QVERIFY(waitReal([&] { return plain.closed && halfClosed.closed; }, 120000));
        QVERIFY(serverDone());
        for (Download* d : {&plain, &halfClosed}) {
            // Takes bytes that arrived after the last readyRead was handled.
            d->take();
            QVERIFY(d->head.startsWith("HTTP/1.1 200 OK"));
            QCOMPARE(d->body, qint64(image.size()));
            QCOMPARE(d->hash.result(), sha);
        }
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        // One line per download, each one complete: no error mark and the full count.
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QStringLiteral("ERR ")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("(%1 of %1 bytes)").arg(image.size())),
                     qPrintable(line));
        }
    }

    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // 400 goes to a request line without a version, with an absolute URL as target, or with
        // HTTP/2; 431 goes to a request line of over 5000 bytes and to a 20000-byte head that
        // never ends.
        QTest::newRow("no version") << QByteArray("GET /x\r\n\r\n") << 400;
        QTest::newRow("absolute form") << QByteArray("GET http://a/x HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("HTTP/2") << QByteArray("GET /x HTTP/2\r\n\r\n") << 400;
        QTest::newRow("long line") << "GET /" + QByteArray(5000, 'a') + " HTTP/1.1\r\n\r\n" << 431;
        QTest::newRow("long head") << "GET / HTTP/1.1\r\n" + QByteArray(20000, 'h') << 431;
    }
    void malformedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        server->start(address.toString(), QStringLiteral("manifest.json"));
        QCOMPARE(send(request).status, status);
    }

    void idleClientDropped() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        const auto started = clock.elapsed();
        // A partial head with up to 20 s of fake time allowed: the server closes without any
        // answer and logs one error.
        const RawAnswer answer = send("GET /ota/", 20s);
        QVERIFY(answer.closed);
        QCOMPARE(answer.status, 0);
        // The fake time used equals headTimeout exactly, so the close comes at the bound and not
        // later.
        QCOMPARE(clock.elapsed() - started, Duration(FirmwareServer::headTimeout));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR ")).size(), 1);
    }

    // Without a camera to keep places for, clients that hold their connections open take only a
    // few places; one more is closed as it arrives, without an answer, and a place that comes
    // free serves again.
    void connectionsBeyondTheCapAreClosedAtOnce() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        std::vector<std::unique_ptr<QTcpSocket>> holders;
        // Each holder sends only part of a head, so it keeps its place; its head time-out never
        // comes while fake time stands still.
        for (qsizetype i = 0; i < FirmwareServer::otherPlaces; ++i) {
            holders.push_back(std::make_unique<QTcpSocket>());
            holders.back()->connectToHost(address, port);
            QVERIFY(holders.back()->waitForConnected(2000));
            holders.back()->write("GET /ota/");
            QVERIFY(holders.back()->waitForBytesWritten(2000));
        }
        QVERIFY(waitReal([&] { return server->openConnections() == FirmwareServer::otherPlaces; }));
        for (int extra = 0; extra < 3; ++extra) {
            QTcpSocket refused;
            bool closed = false;
            connect(&refused, &QTcpSocket::disconnected, &refused, [&] { closed = true; });
            connect(&refused, &QTcpSocket::errorOccurred, &refused, [&] { closed = true; });
            refused.connectToHost(address, port);
            // The system still accepts the extra connection; the server then closes it without
            // writing a byte, and the open count stays at the cap.
            QVERIFY(refused.waitForConnected(2000));
            refused.write("GET " + server->sessionPath().toLatin1() + "fw.bin HTTP/1.1\r\n\r\n");
            // Fake time stands still: the refusal does not wait for any time-out.
            QVERIFY(waitReal([&] { return closed; }));
            QVERIFY(refused.readAll().isEmpty());
            QCOMPARE(server->openConnections(), FirmwareServer::otherPlaces);
        }
        const QStringList refusals = log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR "));
        // Three refusals leave a single refusal line.
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals.first().contains(QStringLiteral("refused")),
                 qPrintable(refusals.first()));

        // Freeing one place lets a new client be served whole right away.
        holders.front()->abort();
        QVERIFY(
            waitReal([&] { return server->openConnections() == FirmwareServer::otherPlaces - 1; }));
        Download camera;
        beginDownload(camera, server->sessionPath().toLatin1() + "fw.bin");
        QVERIFY(waitReal([&] { return camera.closed; }));
        camera.take();
        QVERIFY(camera.head.startsWith("HTTP/1.1 200 OK"));
        QCOMPARE(camera.body, firmware.size());
        // Closing the holders lets the server end their exchanges, so serverDone can see zero.
        holders.clear();
        QVERIFY(serverDone());
    }

    // Other hosts fill their places; the camera, known by its address or by a name looked up at
    // the start, is still served in places of its own, several fetches at once. Its places are
    // bounded as well.
    void theCameraKeepsItsPlaces_data() {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("source");
        // "localhost" is looked up when the server starts, and the case waits until cameraPeers
        // holds the resolved address before any connection is made.
        QTest::newRow("known by address") << "127.0.0.3"
                                          << "127.0.0.3";
        QTest::newRow("known by name") << "localhost"
                                       << "127.0.0.1";
    }
    void theCameraKeepsItsPlaces() {
        QFETCH(QString, camera);
        QFETCH(QString, source);
        const QHostAddress from(source);
        server->start(address.toString(), QStringLiteral("manifest.json"), camera);
        QVERIFY(waitReal([&] { return server->cameraPeers().contains(from); }));
        LogCapture log;
        const auto heldBy = [&](const QHostAddress& host, qsizetype count) {
            std::vector<std::unique_ptr<test::HeldClient>> held;
            for (qsizetype i = 0; i < count; ++i)
                held.push_back(std::make_unique<test::HeldClient>(host, address, port));
            return held;
        };
        const auto closedOf = [](std::vector<std::unique_ptr<test::HeldClient>>& held) {
            return std::count_if(held.begin(), held.end(), [](auto& c) { return c->isClosed(); });
        };
        // otherPlaces + 1 clients from another host: exactly one is closed, and the rest fill the
        // other places.
        auto others = heldBy(otherHost, FirmwareServer::otherPlaces + 1);
        QVERIFY(waitReal([&] {
            return server->openConnections() == FirmwareServer::otherPlaces &&
                   closedOf(others) == 1;
        }));

        std::vector<std::unique_ptr<Download>> fetches;
        // cameraPlaces downloads from the camera's address at once, all served even though the
        // other places are full.
        for (qsizetype i = 0; i < FirmwareServer::cameraPlaces; ++i) {
            fetches.push_back(std::make_unique<Download>());
            beginDownload(*fetches.back(), server->sessionPath().toLatin1() + "fw.bin", false,
                          from);
        }
        QVERIFY(waitReal([&] {
            return std::all_of(fetches.begin(), fetches.end(), [](auto& d) { return d->closed; });
        }));
        for (auto& fetch : fetches) {
            fetch->take();
            QVERIFY(fetch->head.startsWith("HTTP/1.1 200 OK"));
            QCOMPARE(fetch->body, firmware.size());
        }
        // Once the fetches end, only the other host's held clients remain.
        QVERIFY(waitReal([&] { return server->openConnections() == FirmwareServer::otherPlaces; }));
        // One log line per camera fetch, each one starting with the camera's source address.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[FirmwareServer] ") + source +
                                       QStringLiteral(" GET "))
                     .size(),
                 FirmwareServer::cameraPlaces);

        // One camera client beyond its places is closed as well, while the total reaches the sum
        // of both caps; the other host's count of closed clients stays at one.
        auto cameraHeld = heldBy(from, FirmwareServer::cameraPlaces + 1);
        QVERIFY(waitReal([&] {
            return server->openConnections() ==
                       FirmwareServer::otherPlaces + FirmwareServer::cameraPlaces &&
                   closedOf(cameraHeld) == 1;
        }));
        QCOMPARE(closedOf(others), 1);
        others.clear();
        cameraHeld.clear();
        QVERIFY(serverDone());
    }

    // An answer that moves nothing for ten seconds is closed, whether its client never read or
    // read slowly for a while first; while the client reads, however slowly, it is kept.
    void answerWithoutProgress_data() {
        QTest::addColumn<int>("readingSteps");
        QTest::newRow("never reads") << 0;
        // Six steps of 5 s read for 30 s in all, well past progressTimeout; the "never reads" row
        // meets the bound from the first stall.
        QTest::newRow("reads a little every 5 s, then stops") << 6;
    }
    void answerWithoutProgress() {
        QFETCH(int, readingSteps);
        // 8 MiB, so the answer is still being sent when the reader stops taking bytes.
        writeFile(dir->filePath(QStringLiteral("big.bin")), QByteArray(8 * 1024 * 1024, 'b'));
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        test::HeldClient reader(otherHost, address, port);
        QVERIFY(waitReal([&] { return reader.isConnected(); }));
        QVERIFY(
            reader.send("GET " + server->sessionPath().toLatin1() + "big.bin HTTP/1.1\r\n\r\n"));
        settleReader(reader);
        // Some bytes are waiting unread, so the answer has begun.
        QVERIFY(reader.queued() > 0);
        for (int step = 0; step < readingSteps; ++step) {
            clock.advance(5s);
            QCOMPARE(server->openConnections(), 1);
            // Reading 16 KiB in each step makes room for the server to send again, which counts as
            // progress and keeps the answer open.
            QVERIFY(reader.read(16 * 1024) > 0);
            settleReader(reader);
        }
        // One millisecond short of the bound the answer is still open; the last millisecond closes
        // it inside advance itself, as openConnections shows right after.
        clock.advance(FirmwareServer::progressTimeout - 1ms);
        test::settle(50);
        QCOMPARE(server->openConnections(), 1);
        QVERIFY(!reader.isClosed());
        clock.advance(1ms);
        QCOMPARE(server->openConnections(), 0);
        QVERIFY(waitReal([&] { return reader.isClosed(); }));
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        // The line names the client's address, the method and the reason.
        QVERIFY2(lines.first().startsWith(QStringLiteral("[FirmwareServer] ERR 127.0.0.2 GET ")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("answer stalled")),
                 qPrintable(lines.first()));
    }

    void newStartInvalidatesOldNonce() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        const QByteArray old = server->sessionPath().toLatin1();
        // The first session serves normally before stop.
        QCOMPARE(get(old + "fw.bin").status, 200);
        server->stop();
        QVERIFY(server->sessionPath().isEmpty());
        // The counting random source has moved on, so the new nonce differs; both old paths now
        // get 404 while the new one serves.
        server->start(address.toString(), QStringLiteral("manifest.json"));
        QVERIFY(server->sessionPath().toLatin1() != old);
        QCOMPARE(get(old + "fw.bin").status, 404);
        QCOMPARE(get(old + "manifest.json").status, 404);
        QCOMPARE(get(server->sessionPath().toLatin1() + "fw.bin").status, 200);
    }

    void stopCutsARunningDownload() {
        const QByteArray big(64 * 1024 * 1024, 'b');
        writeFile(dir->filePath(QStringLiteral("big.bin")), big);
        server->start(address.toString(), QStringLiteral("manifest.json"));
        QTcpSocket socket;
        // A 64 KiB read buffer keeps the 64 MiB transfer in progress when stop is called.
        socket.setReadBufferSize(64 * 1024);
        bool closed = false;
        connect(&socket, &QTcpSocket::disconnected, this, [&] { closed = true; });
        socket.connectToHost(address, port);
        QVERIFY(socket.waitForConnected(1000));
        socket.write("GET " + server->sessionPath().toLatin1() + "big.bin HTTP/1.1\r\n\r\n");
        QVERIFY(waitReal([&] { return socket.bytesAvailable() > 0; }));
        // The log is captured only from here, so only what stop causes is counted.
        LogCapture log;
        server->stop();
        qint64 received = 0;
        // Size 0 lifts the limit, so the rest drains until the server's close is seen.
        socket.setReadBufferSize(0);
        QVERIFY(waitReal([&] {
            received += socket.readAll().size();
            return closed;
        }));
        // Fewer bytes than the file show that the download was cut, not finished.
        QVERIFY(received < big.size());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR ")).size(), 1);
        QVERIFY(!server->isRunning());
    }

    void portInUseRaises() {
        QTcpServer squatter;
        // Another listener on the same address and port makes start throw and leaves the server
        // stopped; once that listener is gone, the same server object starts.
        QVERIFY(squatter.listen(address, port));
        QVERIFY_THROWS_EXCEPTION(Error, server->start(address.toString(), QStringLiteral("m")));
        QVERIFY(!server->isRunning());
        squatter.close();
        server->start(address.toString(), QStringLiteral("manifest.json"));
        QVERIFY(server->isRunning());
    }

    void resolveAppIp_data() {
        using Interfaces = QList<FirmwareServer::HostInterface>;
        QTest::addColumn<QString>("camera");
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<QString>("expected");
        // resolveAppIp picks one local address for a camera from the interface list. Only
        // interfaces that are both up and running count, and loopback is skipped. An address in
        // the camera's /24 wins; with a camera host name, or with no match, the first usable
        // address is taken, and with none the result is empty.
        const QHostAddress ten(QStringLiteral("10.0.0.5"));
        const QHostAddress lan(QStringLiteral("192.168.10.7"));
        const QHostAddress loop(QStringLiteral("127.0.0.1"));
        // up marks an interface as both up and running; down takes any other flags.
        const auto up = [](QList<QHostAddress> addresses) {
            return FirmwareServer::HostInterface{
                QNetworkInterface::IsUp | QNetworkInterface::IsRunning, std::move(addresses)};
        };
        // An adapter unplugged or switched off keeps its address.
        const auto down = [](QNetworkInterface::InterfaceFlags flags,
                             QList<QHostAddress> addresses) {
            return FirmwareServer::HostInterface{flags, std::move(addresses)};
        };
        QTest::newRow("same /24 wins")
            << "192.168.10.23" << Interfaces{up({ten}), up({lan})} << "192.168.10.7";
        // Within one interface, the /24 match still wins over the addresses listed before it.
        QTest::newRow("same interface")
            << "192.168.10.23" << Interfaces{up({loop, ten, lan})} << "192.168.10.7";
        QTest::newRow("only another") << "192.168.10.23" << Interfaces{up({ten})} << "10.0.0.5";
        QTest::newRow("host name")
            << "camera.local" << Interfaces{up({ten}), up({lan})} << "10.0.0.5";
        QTest::newRow("loopback skipped")
            << "192.168.10.23" << Interfaces{up({loop}), up({ten})} << "10.0.0.5";
        QTest::newRow("none") << "192.168.10.23" << Interfaces{} << QString();
        QTest::newRow("down adapter in the camera's /24")
            << "192.168.10.23" << Interfaces{up({ten}), down({}, {lan})} << "10.0.0.5";
        // Either flag alone is not enough.
        QTest::newRow("up, not running")
            << "192.168.10.23" << Interfaces{down(QNetworkInterface::IsUp, {lan}), up({ten})}
            << "10.0.0.5";
        QTest::newRow("running, not up")
            << "192.168.10.23" << Interfaces{down(QNetworkInterface::IsRunning, {lan}), up({ten})}
            << "10.0.0.5";
        QTest::newRow("down adapter first")
            << "camera.local" << Interfaces{down({}, {lan}), up({ten})} << "10.0.0.5";
        QTest::newRow("only down adapters")
            << "192.168.10.23" << Interfaces{down(QNetworkInterface::IsUp, {lan}), down({}, {ten})}
            << QString();
    }
    void resolveAppIp() {
        QFETCH(QString, camera);
        QFETCH(QList<FirmwareServer::HostInterface>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(FirmwareServer::resolveAppIp(camera, interfaces), expected);
    }

    void slash24Prefix_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prefix");
        // Gives the first three parts when the text has exactly four dot-separated parts, and
        // empty otherwise; the parts are not checked to be numbers.
        QTest::newRow("four") << "192.168.10.23"
                              << "192.168.10";
        QTest::newRow("three") << "192.168.10" << QString();
        QTest::newRow("five") << "1.2.3.4.5" << QString();
        QTest::newRow("letters") << "a.b.c.d"
                                 << "a.b.c";
    }
    void slash24Prefix() {
        QFETCH(QString, address);
        QFETCH(QString, prefix);
        QCOMPARE(FirmwareServer::_slash24Prefix(address), prefix);
    }

    // The camera's first segment may be sent again only after its stack's retransmission
    // time-out, twice on a lossy link: its request arriving 5 s after the connection opened is
    // served whole, in its own places.
    void theCameraMaySendItsRequestLate() {
        server->start(address.toString(), QStringLiteral("manifest.json"),
                      QStringLiteral("127.0.0.3"));
        LogCapture log;
        test::HeldClient camera(QHostAddress(QStringLiteral("127.0.0.3")), address, port,
                                64 * 1024);
        QVERIFY(waitReal([&] { return camera.isConnected() && server->openConnections() == 1; }));
        clock.advance(5s);
        test::settle(50);
        QCOMPARE(server->openConnections(), 1);
        QVERIFY(camera.send("GET " + server->sessionPath().toLatin1() + "fw.bin HTTP/1.1\r\n\r\n"));
        QVERIFY(serverDone());
        // More bytes than the file arrived, the head included.
        QVERIFY(camera.queued() > firmware.size());
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        // One line, with no error mark and the whole count.
        QVERIFY2(lines.first().startsWith(QStringLiteral("[FirmwareServer] 127.0.0.3 GET ")),
                 qPrintable(lines.first()));
        QVERIFY2(
            lines.first().contains(QStringLiteral("-> 200 (%1 of %1 bytes)").arg(firmware.size())),
            qPrintable(lines.first()));
    }

    // A connection that never sends its request is closed at its bound: the camera's after
    // 10 s, another host's after 3 s, also while the camera is being served.
    void requestHeadBound_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("boundMs");
        QTest::newRow("the camera")
            << "127.0.0.3" << qint64(FirmwareServer::cameraHeadTimeout.count());
        QTest::newRow("another host") << "127.0.0.2" << qint64(FirmwareServer::headTimeout.count());
    }
    void requestHeadBound() {
        QFETCH(QString, source);
        QFETCH(qint64, boundMs);
        const Duration bound(boundMs);
        server->start(address.toString(), QStringLiteral("manifest.json"),
                      QStringLiteral("127.0.0.3"));
        LogCapture log;
        test::HeldClient client(QHostAddress(source), address, port);
        QVERIFY(waitReal([&] { return client.isConnected() && server->openConnections() == 1; }));
        QVERIFY(client.send("GET /ota/"));
        // One millisecond short of the bound the connection stays; the last millisecond closes it
        // inside advance.
        clock.advance(bound - 1ms);
        test::settle(50);
        QCOMPARE(server->openConnections(), 1);
        QVERIFY(!client.isClosed());
        clock.advance(1ms);
        QCOMPARE(server->openConnections(), 0);
        QVERIFY(waitReal([&] { return client.isClosed(); }));
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[FirmwareServer] ERR ") + source),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("request not complete in time")),
                 qPrintable(lines.first()));
    }

    // Where the system tells nothing of what the client acknowledged (Windows), a whole answer
    // handed over is no failure: a client that closes after reading it ends the exchange at
    // once, and one that keeps its connection is closed in order after 10 s. The line says what
    // happened, without the error mark.
    void finishedAnswerWithoutAcknowledgedCount_data() {
        QTest::addColumn<bool>("clientCloses");
        QTest::newRow("the client closes") << true;
        QTest::newRow("the client keeps its connection") << false;
    }
    void finishedAnswerWithoutAcknowledgedCount() {
        QFETCH(bool, clientCloses);
        FirmwareServer::Options uncounted = options();
        // With acknowledgedCount off, the server works without any acknowledged count from the
        // system; the server built in init is replaced with one using these options.
        uncounted.acknowledgedCount = false;
        server = std::make_unique<FirmwareServer>(dir->path(), clock, uncounted);
        server->start(address.toString(), QStringLiteral("manifest.json"));
        LogCapture log;
        auto reader = std::make_unique<test::HeldClient>(otherHost, address, port, 64 * 1024);
        QVERIFY(waitReal([&] { return reader->isConnected(); }));
        QVERIFY(
            reader->send("GET " + server->sessionPath().toLatin1() + "fw.bin HTTP/1.1\r\n\r\n"));
        // Head and body have both arrived once more than the file's size is queued.
        QVERIFY(waitReal([&] { return reader->queued() > firmware.size(); }));
        settleReader(*reader);
        const qint64 received = reader->read(1024 * 1024);
        QVERIFY(received > firmware.size());
        // With the answer handed over, the connection is still counted open until the client
        // closes or the bound passes.
        QCOMPARE(server->openConnections(), 1);
        if (clientCloses) {
            // Destroying the client closes its connection, which ends the exchange without waiting
            // on fake time.
            reader.reset();
            QVERIFY(serverDone());
        } else {
            // A connection the client keeps open is closed exactly at progressTimeout.
            clock.advance(FirmwareServer::progressTimeout - 1ms);
            test::settle(50);
            QCOMPARE(server->openConnections(), 1);
            clock.advance(1ms);
            QCOMPARE(server->openConnections(), 0);
            QVERIFY(waitReal([&] { return reader->isClosed(); }));
        }
        const QStringList lines = log.linesStartingWith(QStringLiteral("[FirmwareServer] "));
        QCOMPARE(lines.size(), 1);
        const QString& line = lines.first();
        // The line reports the full count as handed over and names how the exchange ended, with no
        // error mark and no claim that bytes went unacknowledged.
        QVERIFY2(!line.contains(QStringLiteral("ERR ")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("not acknowledged")), qPrintable(line));
        QVERIFY2(line.contains(
                     QStringLiteral("-> 200 (%1 of %1 bytes handed over)").arg(firmware.size())),
                 qPrintable(line));
        QVERIFY2(line.contains(clientCloses ? QStringLiteral("closed by the client")
                                            : QStringLiteral("the client's close not seen "
                                                             "within 10 s; closed")),
                 qPrintable(line));
    }
};

ORV_TEST_MAIN(TestFirmwareServer)
#include "tst_firmware_server.moc"
