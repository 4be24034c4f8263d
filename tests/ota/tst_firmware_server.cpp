#include "core/errors.h"
#include "core/log.h"
#include "services/ota/firmware_server.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace orv;
using namespace std::chrono_literals;

namespace {

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

constexpr char nonce[] = "000102030405060708090a0b0c0d0e0f";

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestFirmwareServer : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<QTemporaryDir> dir;
    QHostAddress address;
    quint16 port = 0;
    std::unique_ptr<FirmwareServer> server;
    const QByteArray manifest = "{\"images\":[]}";
    const QByteArray firmware = QByteArray(5000, 'f');

    FirmwareServer::Options options() {
        FirmwareServer::Options o;
        o.port = port;
        o.bindAddresses = {address};
        o.random = [next = quint8(0)]() mutable { return next++; };
        return o;
    }

    // Runs real events until `done`; fake time stands still, so a slow machine cannot make the
    // server's request time-out fire early.
    static bool waitReal(const std::function<bool()>& done) {
        QElapsedTimer real;
        real.start();
        while (!done() && real.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Sends `request` as it stands and reads the answer until the server closes; with
    // `maxFake`, fake time moves on once the exchange is quiet.
    RawAnswer send(const QByteArray& request, std::optional<Duration> maxFake = std::nullopt) {
        QTcpSocket socket;
        RawAnswer answer;
        QByteArray all;
        connect(&socket, &QTcpSocket::readyRead, &socket, [&] { all += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, &socket, [&] { answer.closed = true; });
        socket.connectToHost(address, port);
        connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
        if (maxFake)
            test::driveUntil(
                clock, [&] { return answer.closed; }, *maxFake);
        else
            waitReal([&] { return answer.closed; });
        all += socket.readAll();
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
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        writeFile(dir->filePath(QStringLiteral("manifest.json")), manifest);
        writeFile(dir->filePath(QStringLiteral("fw.bin")), firmware);
        writeFile(dir->filePath(QStringLiteral("%41bc.bin")), "percent");
        writeFile(dir->filePath(QStringLiteral("Abc.bin")), "decoded");
        writeFile(dir->filePath(QStringLiteral("UPPER.JSON")), "{}");
        writeFile(dir->filePath(QStringLiteral("x..bin")), "dots");
        QDir(dir->path()).mkdir(QStringLiteral("a"));
        writeFile(dir->filePath(QStringLiteral("a/fw.bin")), firmware);
        address = test::freshLoopback();
        port = 48443;
        server = std::make_unique<FirmwareServer>(dir->path(), clock, options());
    }
    void cleanup() { server.reset(); }

    void startGivesTheUrl() {
        LogCapture log;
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
        for (const char* name :
             {"/", "/a/fw.bin", "/x..bin", "/..", "/a\\fw.bin", "/fw.bin:s", "/..%2ffw.bin"})
            QTest::newRow(name) << n + name << 403 << QByteArray("text/plain")
                                << QByteArray("forbidden");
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

    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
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
        const RawAnswer answer = send("GET /ota/", 20s);
        QVERIFY(answer.closed);
        QCOMPARE(answer.status, 0);
        QCOMPARE(clock.elapsed() - started, Duration(FirmwareServer::headTimeout));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR ")).size(), 1);
    }

    void newStartInvalidatesOldNonce() {
        server->start(address.toString(), QStringLiteral("manifest.json"));
        const QByteArray old = server->sessionPath().toLatin1();
        QCOMPARE(get(old + "fw.bin").status, 200);
        server->stop();
        QVERIFY(server->sessionPath().isEmpty());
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
        socket.setReadBufferSize(64 * 1024);
        bool closed = false;
        connect(&socket, &QTcpSocket::disconnected, this, [&] { closed = true; });
        socket.connectToHost(address, port);
        QVERIFY(socket.waitForConnected(1000));
        socket.write("GET " + server->sessionPath().toLatin1() + "big.bin HTTP/1.1\r\n\r\n");
        QVERIFY(waitReal([&] { return socket.bytesAvailable() > 0; }));
        LogCapture log;
        server->stop();
        qint64 received = 0;
        socket.setReadBufferSize(0);
        QVERIFY(waitReal([&] {
            received += socket.readAll().size();
            return closed;
        }));
        QVERIFY(received < big.size());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR ")).size(), 1);
        QVERIFY(!server->isRunning());
    }

    void portInUseRaises() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(address, port));
        QVERIFY_THROWS_EXCEPTION(Error, server->start(address.toString(), QStringLiteral("m")));
        QVERIFY(!server->isRunning());
        squatter.close();
        server->start(address.toString(), QStringLiteral("manifest.json"));
        QVERIFY(server->isRunning());
    }

    void resolveAppIp_data() {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QList<QList<QHostAddress>>>("interfaces");
        QTest::addColumn<QString>("expected");
        const QHostAddress ten(QStringLiteral("10.0.0.5"));
        const QHostAddress lan(QStringLiteral("192.168.10.7"));
        const QHostAddress loop(QStringLiteral("127.0.0.1"));
        QTest::newRow("same /24 wins")
            << "192.168.10.23" << QList<QList<QHostAddress>>{{ten}, {lan}} << "192.168.10.7";
        QTest::newRow("same interface")
            << "192.168.10.23" << QList<QList<QHostAddress>>{{loop, ten, lan}} << "192.168.10.7";
        QTest::newRow("only another")
            << "192.168.10.23" << QList<QList<QHostAddress>>{{ten}} << "10.0.0.5";
        QTest::newRow("host name")
            << "camera.local" << QList<QList<QHostAddress>>{{ten}, {lan}} << "10.0.0.5";
        QTest::newRow("loopback skipped")
            << "192.168.10.23" << QList<QList<QHostAddress>>{{loop}, {ten}} << "10.0.0.5";
        QTest::newRow("none") << "192.168.10.23" << QList<QList<QHostAddress>>{} << QString();
    }
    void resolveAppIp() {
        QFETCH(QString, camera);
        QFETCH(QList<QList<QHostAddress>>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(FirmwareServer::resolveAppIp(camera, interfaces), expected);
    }

    void slash24Prefix_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prefix");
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
};

ORV_TEST_MAIN(TestFirmwareServer)
#include "tst_firmware_server.moc"
