#include "core/http_client.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "held_client.h"
#include "ota_sim.h"
#include "services/ota/ota_controller.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Another host on the network.
const QHostAddress otherHost(QStringLiteral("127.0.0.2"));

// Another host's connections to the firmware server, each opened again as soon as it is seen
// closed, for as long as the server runs. Idle ones send nothing; stalled readers ask for the
// image under the session path, with a small receive buffer, and never read.
class Crowd {
public:
    Crowd(bool stalled, int size, const QPointer<FirmwareServer>& server, QHostAddress host)
        : stalled_(stalled), server_(server), host_(std::move(host)), members_(size_t(size)) {
        sinceByte_.start();
    }

    // One look at every member, at fake time `now`.
    void tick(Duration now) {
        if (!server_ || !server_->isRunning()) {
            for (Member& m : members_)
                m = Member{};
            return;
        }
        for (Member& m : members_) {
            if (m.client && m.client->isClosed()) {
                if (m.seen > 0)
                    stallGaps_.append(now - m.lastByteAt);
                m = Member{};
            }
            if (!m.client) {
                m.client = std::make_unique<test::HeldClient>(otherHost, host_,
                                                              FirmwareServer::defaultPort);
                ++opened_;
                continue;
            }
            if (!stalled_)
                continue;
            if (!m.asked && m.client->isConnected())
                m.asked = m.client->send("GET " + server_->sessionPath().toLatin1() +
                                         "fw.bin HTTP/1.1\r\nHost: camera\r\n\r\n");
            const qint64 queued = m.client->queued();
            if (queued != m.seen) {
                m.seen = queued;
                m.lastByteAt = now;
                sinceByte_.restart();
            }
        }
    }

    // No stalled reader has had a byte for a while: all the server hands over, and all the
    // client acknowledges, has come at the fake time it was seen.
    bool settled() const { return !stalled_ || sinceByte_.elapsed() >= 250; }
    int opened() const { return opened_; }
    // For each stalled reader that the server closed after it had bytes: the fake time from its
    // last byte to the close.
    const QList<Duration>& stallGaps() const { return stallGaps_; }

private:
    struct Member {
        std::unique_ptr<test::HeldClient> client;
        bool asked = false;
        qint64 seen = 0;
        Duration lastByteAt{0};
    };

    const bool stalled_;
    QPointer<FirmwareServer> server_;
    QHostAddress host_;
    std::vector<Member> members_;
    QElapsedTimer sinceByte_;
    int opened_ = 0;
    QList<Duration> stallGaps_;
};

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

// One whole update on loopback: the simulated camera pairs, fetches the bundle from our real
// firmware server, checks it, stages it and comes back with the new version.
class TestOtaControllerCamsim : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    MemorySecureStore store;
    std::unique_ptr<OtaSim> cam;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<OtaController> controller;
    // The firmware server of the running update.
    QPointer<FirmwareServer> served;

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

    struct Peaks {
        int descriptors = 0;
        qint64 kib = 0;
        qsizetype connections = 0;
    };

    // Runs real events, fake time and the crowd until the update ends, and notes the most
    // descriptors, memory and firmware server connections seen. The crowd keeps the event loop
    // busy, so fake time moves on to its next timer whenever real work has had its turn: a
    // little real time since the last move, the stalled readers settled, and no request of ours
    // waiting for the camera's answer.
    Peaks driveCrowded(Crowd& crowd, Peaks peak) {
        QElapsedTimer real;
        real.start();
        QElapsedTimer sinceMove;
        sinceMove.start();
        QElapsedTimer sinceSample;
        sinceSample.start();
        while (controller->state().isBusy() && real.elapsed() < 240000 && clock.elapsed() < 1h) {
            QCoreApplication::sendPostedEvents();
            if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
                QThread::usleep(100);
            crowd.tick(clock.elapsed());
            if (served)
                peak.connections = qMax(peak.connections, served->openConnections());
            if (sinceSample.elapsed() >= 50) {
                peak.descriptors = qMax(peak.descriptors, openDescriptors());
                peak.kib = qMax(peak.kib, residentKiB());
                sinceSample.restart();
            }
            const bool waiting = HttpClient::exchangesInFlight() > 0 && sinceMove.elapsed() < 2000;
            if (sinceMove.elapsed() < 30 || !crowd.settled() || waiting)
                continue;
            clock.advanceToNextTimer();
            // What an event loop does after a timer: objects let go in it are deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            sinceMove.restart();
        }
        return peak;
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
            auto server = std::make_unique<FirmwareServer>(folder, clock, options);
            served = server.get();
            return server;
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

    // A whole update while another host crowds the firmware server: idle connections, or readers
    // that asked for the image and stopped reading, each opened again as soon as it is closed.
    // Every fetch of the camera is served and the update succeeds; a stalled reader is closed
    // within the progress time of its last byte; descriptors and memory stay bounded.
    void updateWhileAnotherHostCrowdsTheServer_data() {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<int>("size");
        QTest::newRow("4 idle") << false << 4;
        QTest::newRow("16 idle") << false << 16;
        QTest::newRow("64 idle") << false << 64;
        QTest::newRow("4 stalled readers") << true << 4;
        QTest::newRow("16 stalled readers") << true << 16;
    }
    void updateWhileAnotherHostCrowdsTheServer() {
#ifndef Q_OS_LINUX
        QSKIP("descriptors and memory are read through /proc");
#endif
        QFETCH(bool, stalled);
        QFETCH(int, size);
        // Away long enough for the stalled readers to be closed while the update runs.
        cam->rebootMs = 20000;
        test::run(clock, controller->attachDevice(cam->host()));
        test::run(clock, controller->selectBundle(writeBundle(QByteArray(8 * 1024 * 1024, 'u'))));
        QVERIFY(controller->state().canStart());
        const Peaks base{openDescriptors(), residentKiB(), 0};

        LogCapture log;
        auto start = controller->start();
        Crowd crowd(stalled, size, served, QHostAddress(cam->host()));
        const Peaks peak = driveCrowded(crowd, base);
        test::run(clock, start);

        const OtaControllerState& s = controller->state();
        QCOMPARE(s.phase, OtaPhase::success);
        QCOMPARE(*s.newFwVersion, QStringLiteral("2.0.0"));
        QCOMPARE(cam->requestsTo("/api/v1/ota/start").size(), 1);
        // The camera fetched the manifest and the image, each whole at the first try.
        const QStringList fetches = log.linesStartingWith(QStringLiteral("[FirmwareServer] ") +
                                                          cam->host() + QStringLiteral(" GET "));
        QCOMPARE(fetches.size(), 2);
        QVERIFY2(fetches[0].contains(QStringLiteral("/manifest.json -> 200")),
                 qPrintable(fetches[0]));
        QVERIFY2(fetches[1].contains(QStringLiteral("/fw.bin -> 200 (8388608 of 8388608 bytes)")),
                 qPrintable(fetches[1]));
        QVERIFY(
            log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR ") + cam->host()).isEmpty());
        // The crowd was there all along, and kept being turned away.
        QVERIFY2(crowd.opened() > 2 * size, qPrintable(QString::number(crowd.opened())));
        QVERIFY(!log.linesStartingWith(QStringLiteral("[FirmwareServer] ERR 127.0.0.2")).isEmpty());
        if (stalled) {
            QVERIFY(!crowd.stallGaps().isEmpty());
            for (const Duration gap : crowd.stallGaps())
                QVERIFY2(gap <= FirmwareServer::progressTimeout,
                         qPrintable(QString::number(gap.count())));
        }
        const qsizetype places = FirmwareServer::otherPlaces + FirmwareServer::cameraPlaces;
        QVERIFY(peak.connections <= places);
        qInfo("descriptors: %d at the start, %d at most (crowd %d); memory: %lld KiB at the "
              "start, %lld KiB at most; %d crowd connections opened",
              base.descriptors, peak.descriptors, size, base.kib, peak.kib, crowd.opened());
        // The crowd's own sockets, and on our side at most a connection and a file per place.
        QVERIFY(peak.descriptors - base.descriptors <= size + int(2 * places) + 16);
        // The image goes through the camera's buffers once; nothing grows with the crowd's
        // thousands of connections.
        QVERIFY(peak.kib - base.kib <= 64 * 1024);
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
