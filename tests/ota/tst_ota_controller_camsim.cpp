#include "core/log.h"
#include "core/secure_store.h"
#include "ota_sim.h"
#include "services/ota/ota_controller.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// One whole update on loopback: the simulated camera pairs, fetches the bundle from our real
// firmware server, checks it, stages it and comes back with the new version.
class TestOtaControllerCamsim : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    MemorySecureStore store;
    std::unique_ptr<OtaSim> cam;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<OtaController> controller;

    QString writeBundle(const QByteArray& image) {
        QFile fw(dir->filePath(QStringLiteral("fw.bin")));
        fw.open(QIODevice::WriteOnly);
        fw.write(image);
        fw.close();
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        QFile manifest(dir->filePath(QStringLiteral("manifest.json")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(
            "{\"manifest_version\":\"1\",\"images\":[{\"slot\":\"B\",\"version\":\"2.0.0\","
            "\"file\":\"fw.bin\",\"size\":" +
            QByteArray::number(image.size()) + ",\"sha256\":\"" + sha + "\"}]}");
        return manifest.fileName();
    }

private slots:
    void init() {
        store.entries.clear();
        cam = std::make_unique<OtaSim>();
        QVERIFY(cam->start(test::freshLoopback(), ota::updatePort));
        cam->unixNow = [this] { return clock.nowUnixSeconds(); };
        cam->stagedMs = 3000;
        cam->rebootMs = 5000;
        cam->after = [this](int ms, std::function<void()> step) {
            ClockTimer* timer = clock.createTimer().release();
            connect(timer, &ClockTimer::timeout, timer, [timer, step] {
                step();
                timer->deleteLater();
            });
            timer->start(Duration(ms));
        };
        dir = std::make_unique<QTemporaryDir>();
        OtaControllerDeps deps = defaultOtaControllerDeps(clock, store, LabSettings{});
        const QString host = cam->host();
        deps.makeServer = [this, host](const QString& folder) {
            FirmwareServer::Options options;
            options.bindAddresses = {QHostAddress(host)};
            return std::make_unique<FirmwareServer>(folder, clock, options);
        };
        deps.resolveAppIp = [host](const QString&) { return host; };
        controller = std::make_unique<OtaController>(deps);
    }
    void cleanup() {
        controller.reset();
        cam.reset();
    }

    void update_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("installed") << false;
        QTest::newRow("rejected by the camera") << true;
    }
    void update() {
        QFETCH(bool, corrupt);
        cam->corruptDownloads = corrupt;
        test::run(clock, controller->attachDevice(cam->host()));
        QCOMPARE(controller->state().currentFwVersion, QStringLiteral("1.4.2"));
        QVERIFY(!controller->state().paired);
        test::run(clock, controller->selectBundle(writeBundle(QByteArray(256 * 1024, 'u'))));
        QVERIFY(controller->state().canStart());

        LogCapture log;
        test::run(clock, controller->start());
        QVERIFY(test::driveUntil(
            clock, [&] { return !controller->state().isBusy(); }, 1h));
        // Neither the key, nor a token, nor a nonce of the derivation reaches the log.
        QStringList secrets{QString::fromLatin1(cam->sharedKey().toBase64()),
                            QString::fromLatin1(cam->sharedKey().toHex())};
        for (const SimRequest& r : cam->requests()) {
            if (!r.header("Authorization").isEmpty())
                secrets.append(QString::fromLatin1(r.header("Authorization").mid(7)));
            if (r.path == "/api/v1/pair")
                secrets.append(QString::fromLatin1(r.body.mid(17, 44)));
        }
        QVERIFY(secrets.size() >= 4);
        for (const QString& line : log.lines())
            for (const QString& secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        const OtaControllerState& s = controller->state();
        QVERIFY(s.log.contains(QStringLiteral("ペアリング完了: ORVQX-0001（試行 1/5）")));
        QVERIFY(s.log.contains(QStringLiteral("OTA 開始受理 (202)")));
        QVERIFY(store.entries.contains(QStringLiteral("ota_pair.ORVQX-0001")));
        QCOMPARE(cam->requestsTo("/api/v1/pair").size(), 1);
        if (corrupt) {
            QCOMPARE(s.phase, OtaPhase::failed);
            QCOMPARE(*s.errorMessage,
                     QStringLiteral("デバイスが失敗を報告しました (state=failed, error=%1)。"
                                    "BL2 が自動ロールバック済のため安全側です。")
                         .arg(int(OtaSim::hashMismatch)));
            QCOMPARE(cam->fwVersion, QStringLiteral("1.4.2"));
        } else {
            QCOMPARE(s.phase, OtaPhase::success);
            QCOMPARE(*s.newFwVersion, QStringLiteral("2.0.0"));
            QCOMPARE(cam->reboots(), 1);
            QVERIFY(s.log.contains(QStringLiteral("適用準備完了 → 再起動待ち（最大 30s）")));
        }
        // The firmware server is closed: the served URL answers no more.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(cam->host()), FirmwareServer::defaultPort);
        QVERIFY(!probe.waitForConnected(200));
    }

    // A 403 with a JSON content type and no body is the camera's refusal, not a broken answer:
    // one attempt and the 403 message.
    void pairingRefusedWithAnEmptyBody() {
        cam->script("/api/v1/pair", {SimAnswer::withStatus(403, QByteArray())});
        test::run(clock, controller->attachDevice(cam->host()));
        test::run(clock, controller->selectBundle(writeBundle(QByteArray(1024, 'u'))));
        test::run(clock, controller->start());
        QVERIFY(test::driveUntil(
            clock, [&] { return !controller->state().isBusy(); }, 1h));
        QCOMPARE(controller->state().phase, OtaPhase::failed);
        QCOMPARE(*controller->state().errorMessage,
                 QStringLiteral(
                     "ペアリング失敗 (403): . デバイスを再起動するとペアリング窓が開きます。"));
        QCOMPARE(cam->requestsTo("/api/v1/pair").size(), 1);
    }
};

ORV_TEST_MAIN(TestOtaControllerCamsim)
#include "tst_ota_controller_camsim.moc"
