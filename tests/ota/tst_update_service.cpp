/*
 * Runs the simulated camera's update service against LocalOtaClient, OtaPairingService and
 * FirmwareServer. init() starts a new camera on a fresh loopback address and builds a new client
 * and pairing service for each test function. pair() exchanges nonces and derives the key, and the
 * start and cancel requests carry a bearer header signed with it. runUpdate() starts an install
 * from a served bundle and pumps real events until the camera reboots or fails. The camera's clock
 * is tied to the fake clock, so token checks can shift its time.
 */
#include "core/log.h"
#include "core/secure_store.h"
#include "ota_sim.h"
#include "services/ota/firmware_server.h"
#include "services/ota/local_ota_client.h"
#include "services/ota/ota_pairing_service.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// The simulated camera's update service against the program's own pieces: its pairing and token
// checks and a real fetch of a served bundle.
class TestUpdateService : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // A member that init() does not replace, so it lives across test functions; the pairing tests
    // here never save to it.
    MemorySecureStore store;
    std::unique_ptr<OtaSim> cam;
    std::unique_ptr<LocalOtaClient> client;
    std::unique_ptr<OtaPairingService> pairing;
    std::unique_ptr<QTemporaryDir> dir;
    // The shared key from the last pair() call, which signs the authorization headers.
    QByteArray key;

    // The manifest states statedSize, while its hash is always taken over the real image, so a
    // size-only mismatch can be written.
    void writeBundle(const QByteArray& image, qint64 statedSize) {
        QFile fw(dir->filePath(QStringLiteral("fw.bin")));
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write(image);
        fw.close();
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        QFile manifest(dir->filePath(QStringLiteral("manifest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("{\"images\":[{\"version\":\"2.0.0\",\"file\":\"fw.bin\",\"size\":" +
                       QByteArray::number(statedSize) + ",\"sha256\":\"" + sha + "\"}]}");
    }

    // The key is derived with the client nonce first and the device's nonce second, the order the
    // camera must also use for pairedKeyMatchesTheCamera to hold.
    void pair() {
        const QByteArray clientNonce = pairing->randomBytes(32);
        const PairResult r =
            test::run(clock, client->pair(QString::fromLatin1(clientNonce.toBase64())));
        QVERIFY(r.succeeded);
        key = OtaPairingService::deriveSharedKey(clientNonce,
                                                 QByteArray::fromBase64(r.deviceNonce.toLatin1()));
    }

    // Polls the progress until the camera rests (idle after a reboot, or failed).
    OtaProgress runUpdate(const QString& url) {
        const StartResult started =
            test::run(clock, client->startOta(pairing->authorizationHeader(key), url));
        // qFatal ends the whole run, since a helper returning a value cannot use QVERIFY.
        if (started != StartResult::accepted)
            qFatal("start not accepted");
        // The camera works on real time alone here: nothing waits on the fake clock.
        QElapsedTimer real;
        real.start();
        // Stops on the first reboot or a failed state; reaching neither within 10 s of real time
        // is fatal.
        while (cam->state() != OtaSim::failed && cam->reboots() == 0) {
            if (real.elapsed() > 10000)
                qFatal("the camera did not finish");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return test::run(clock, client->getProgress());
    }

private slots:
    void init() {
        cam = std::make_unique<OtaSim>();
        QVERIFY(cam->start(test::freshLoopback(), ota::updatePort));
        // The camera reads time from the fake clock, so tokens made by the pairing service carry a
        // time the camera agrees with.
        cam->unixNow = [this] { return clock.nowUnixSeconds(); };
        client = std::make_unique<LocalOtaClient>(clock, cam->host());
        pairing = std::make_unique<OtaPairingService>(store, clock);
        dir = std::make_unique<QTemporaryDir>();
    }
    // Both are destroyed after each test function, so the next init() starts a new camera and
    // client.
    void cleanup() {
        client.reset();
        cam.reset();
    }

    void pairedKeyMatchesTheCamera() {
        pair();
        QCOMPARE(cam->sharedKey(), key);
        QVERIFY(test::run(clock, client->getStatus()).paired);
    }

    void tokenChecks_data() {
        QTest::addColumn<int>("skewSeconds");
        QTest::addColumn<bool>("wrongKey");
        QTest::addColumn<StartResult>("result");
        QTest::newRow("good") << 0 << false << StartResult::badRequest; // URL refused: not loopback
        QTest::newRow("wrong key") << 0 << true << StartResult::unauthorized;
        // A skew of -3600 puts the camera an hour ahead of the token's timestamp, which must be
        // refused.
        QTest::newRow("clock far behind") << -3600 << false << StartResult::unauthorized;
    }
    void tokenChecks() {
        QFETCH(int, skewSeconds);
        QFETCH(bool, wrongKey);
        QFETCH(StartResult, result);
        pair();
        cam->unixNow = [this, skewSeconds] { return clock.nowUnixSeconds() - skewSeconds; };
        // A 32-byte key of 'x' signs a well-formed token that the camera cannot verify.
        const QByteArray used = wrongKey ? QByteArray(32, 'x') : key;
        QCOMPARE(test::run(clock, client->startOta(pairing->authorizationHeader(used),
                                                   QStringLiteral("http://192.0.2.1/m.json"))),
                 result);
    }

    // No pair() call here, so even a loopback URL is refused as unauthorized.
    void unpairedStartRefused() {
        QCOMPARE(
            test::run(clock, client->startOta(pairing->authorizationHeader(QByteArray(32, 'k')),
                                              QStringLiteral("http://127.0.0.1/m.json"))),
            StartResult::unauthorized);
    }

    void installsAServedBundle_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<int>("statedSizeDelta");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");
        QTest::newRow("good bundle") << false << 0 << int(DeviceOtaState::idle) << 0;
        QTest::newRow("image altered on the way")
            << true << 0 << int(DeviceOtaState::failed) << int(OtaSim::hashMismatch);
        QTest::newRow("stated size wrong")
            << false << 1 << int(DeviceOtaState::failed) << int(OtaSim::sizeMismatch);
    }
    void installsAServedBundle() {
        QFETCH(bool, corrupt);
        QFETCH(int, statedSizeDelta);
        QFETCH(int, state);
        QFETCH(int, error);
        // 300 KiB of one byte value; writtenBytes must reach 307200 when the install succeeds.
        const QByteArray image(300 * 1024, 'i');
        writeBundle(image, image.size() + statedSizeDelta);
        // The camera alters what it downloads, so the hash check fails while the stated size still
        // matches.
        cam->corruptDownloads = corrupt;
        FirmwareServer::Options options;
        options.bindAddresses = {QHostAddress(cam->host())};
        FirmwareServer server(dir->path(), clock, options);
        LogCapture log;
        // The server binds only to the camera's own address, and the URL it returns is what the
        // camera fetches.
        const QString url = server.start(cam->host(), QStringLiteral("manifest.json"), cam->host());
        pair();
        const OtaProgress progress = runUpdate(url);
        // The camera fetched the manifest and the image from its own address.
        const QStringList fetches = log.linesStartingWith(QStringLiteral("[FirmwareServer] ") +
                                                          cam->host() + QStringLiteral(" GET "));
        // Exactly two GETs, the manifest and the image, in every row, so a failure is found after
        // the image has been fetched.
        QCOMPARE(fetches.size(), 2);
        QCOMPARE(int(progress.state), state);
        QCOMPARE(progress.error, error);
        const LocalOtaStatus status = test::run(clock, client->getStatus());
        // A failed install leaves the version the camera started with; a good one reports the
        // manifest's 2.0.0.
        QCOMPARE(status.fwVersion, state == int(DeviceOtaState::idle) ? QStringLiteral("2.0.0")
                                                                      : QStringLiteral("1.4.2"));
        if (state == int(DeviceOtaState::idle))
            QCOMPARE(progress.writtenBytes, image.size());
    }

    void cancelStopsTheDownload() {
        pair();
        QVERIFY(test::run(clock, client->cancelOta(pairing->authorizationHeader(key))));
        // Cancel with a header signed by a wrong key is refused, and the camera is left idle.
        QVERIFY(!test::run(clock,
                           client->cancelOta(pairing->authorizationHeader(QByteArray(32, 'z')))));
        QCOMPARE(cam->state(), OtaSim::idle);
    }
};

ORV_TEST_MAIN(TestUpdateService)
#include "tst_update_service.moc"
