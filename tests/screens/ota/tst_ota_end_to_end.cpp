#include "ota_sim.h"
#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "services/ota/ota_protocol.h"
#include "test_main.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

const QString newVersion = QStringLiteral("2.0.0");

} // namespace

// The program's own frame and scope in lab mode against the simulated camera (its HTTP
// interface and update service) and the fake cloud: the settings page finds the release, the
// update page downloads it, and the camera installs it from our firmware server.
class TestOtaEndToEnd : public QObject {
    Q_OBJECT

    const QByteArray tmpBefore = qgetenv("TMPDIR");
    std::unique_ptr<test::RealFrame> frame;
    std::unique_ptr<OtaSim> updater;
    quint16 firmwarePort = 0;

    QWidget* top() const { return frame->top(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done); }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        test::FakeClock& clock = frame->clock;
        clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        CamSim& cam = frame->addCamera();
        updater = std::make_unique<OtaSim>();
        QVERIFY(updater->start(QHostAddress(cam.host()), ota::updatePort));
        updater->unixNow = [&clock] { return clock.nowUnixSeconds(); };
        updater->stagedMs = 3000;
        updater->rebootMs = 5000;
        updater->after = [&clock](int ms, std::function<void()> step) {
            ClockTimer* timer = clock.createTimer().release();
            connect(timer, &ClockTimer::timeout, timer, [timer, step] {
                step();
                timer->deleteLater();
            });
            timer->start(Duration(ms));
        };
        // One device: the HTTP interface reports what the update service booted into.
        connect(updater.get(), &OtaSim::rebooted, &cam,
                [this, &cam] { cam.status()["fw_version"] = updater->fwVersion.toStdString(); });

        frame->startCloud();
        QByteArray image(96 * 1024, '\0');
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        frame->offerRelease(newVersion, image);

        firmwarePort = freeLoopbackPort();
        frame->lab.firmwarePort = firmwarePort;
        // Bundles go under the temporary folder, one folder per version: a folder of its own
        // keeps another run downloading the same version from emptying it under this one.
        qputenv("TMPDIR", frame->folder().toLocal8Bit());
        QVERIFY(frame->start({1280, 1000}));
    }

    void cleanup() {
        frame.reset();
        if (tmpBefore.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpBefore);
        updater.reset();
    }

    void update_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("installed and confirmed") << false;
        QTest::newRow("rejected by the camera") << true;
    }
    void update() {
        QFETCH(bool, corrupt);
        updater->corruptDownloads = corrupt;

        // Connected over the USB-C link, with the set-up run to its end.
        QVERIFY(frame->connectUsb());
        CamSim& cam = frame->cam();
        CloudSim& cloud = frame->cloud();

        // The settings page's daily check finds the release: the badge shows.
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        auto* badge = top()->findChild<QLabel*>(QStringLiteral("updateBadge"));
        QVERIFY(badge);
        QVERIFY(drive([&] { return badge->isVisibleTo(&frame->app()); }));
        QCOMPARE(badge->text(), QStringLiteral("更新あり"));
        QCOMPARE(toString(frame->scope().otaUpdateController().state().phase),
                 toString(CloudOtaPhase::available));
        const int releaseReads = cloud.count(QStringLiteral("blob:latest.json"));
        QCOMPARE(releaseReads, 1);

        // The update page binds the camera; the check of a moment ago asks nothing again.
        QAbstractButton* entry = frame->button(QStringLiteral("ファームウェア更新 (OTA)"));
        QVERIFY(entry);
        entry->click();
        auto* page = qobject_cast<OtaScreen*>(top());
        QVERIFY(page);
        QSignalSpy attached(page, &OtaScreen::attachEnded);
        QVERIFY(drive([&] { return attached.count() == 1; }));
        QCOMPARE(page->controller().state().deviceIp, cam.host());
        QCOMPARE(page->controller().state().currentFwVersion, QStringLiteral("1.4.2"));
        QCOMPARE(cloud.count(QStringLiteral("blob:latest.json")), releaseReads);
        QVERIFY(frame->shown<QLabel>(QStringLiteral("updateBadge"), page));

        // What the page goes through once "更新開始" is pressed.
        QList<OtaPhase> phases;
        QStringList progressTitles;
        connect(&page->controller(), &StateHolderBase::changed, this, [&] {
            const OtaPhase phase = page->controller().state().phase;
            if (phases.isEmpty() || phases.last() != phase)
                phases.append(phase);
        });
        // The progress card's title as shown, looked at whenever the driver comes up for air.
        const auto noteProgress = [&] {
            for (QLabel* title : page->findChildren<QLabel*>(QStringLiteral("progressTitle")))
                if (title->isVisible() &&
                    (progressTitles.isEmpty() || progressTitles.last() != title->text()))
                    progressTitles.append(title->text());
        };
        QSignalSpy successEnded(page, &OtaScreen::successEnded);
        QAbstractButton* start = frame->button(QStringLiteral("更新開始"));
        QVERIFY(start && start->isEnabled());
        start->click();
        const OtaPhase end = corrupt ? OtaPhase::failed : OtaPhase::success;
        QVERIFY(drive([&] {
            noteProgress();
            return page->controller().state().phase == end &&
                   (corrupt || successEnded.count() == 1);
        }));
        test::settle();

        // Downloaded and checked, served, paired, started and followed to its end.
        QCOMPARE(cloud.count(QStringLiteral("blob:fw/2.0.0/orv_ns.bin")), 1);
        for (OtaPhase seen : {OtaPhase::validating, OtaPhase::serving, OtaPhase::pairing,
                              OtaPhase::starting, OtaPhase::monitoring})
            QVERIFY2(phases.contains(seen), qPrintable(QString::number(int(seen))));
        QCOMPARE(updater->requestsTo("/api/v1/pair").size(), 1);
        QVERIFY(page->controller().state().paired);
        QWidget* result = frame->shown(QStringLiteral("resultCard"), page);
        QVERIFY(result);
        const QStringList lines = frame->labelTexts(result);
        if (corrupt) {
            QVERIFY2(lines.contains(QStringLiteral("更新失敗")), qPrintable(lines.join('|')));
            QVERIFY(lines.contains(*page->controller().state().errorMessage));
            QCOMPARE(updater->fwVersion, QStringLiteral("1.4.2"));
            QCOMPARE(updater->reboots(), 0);
            QVERIFY(cam.requestsTo("/config/reboot").isEmpty());
            QVERIFY(!phases.contains(OtaPhase::rebootWait));
        } else {
            QVERIFY(phases.contains(OtaPhase::rebootWait));
            QVERIFY2(progressTitles.contains(QStringLiteral("再起動・確定中")),
                     qPrintable(progressTitles.join('|')));
            // Installed, rebooted by the page, and the version read back after the reboot.
            QCOMPARE(updater->fwVersion, newVersion);
            QCOMPARE(updater->reboots(), 1);
            QCOMPARE(cam.requestsTo("/config/reboot").size(), 1);
            QCOMPARE(page->newFwAfterReboot(), std::optional(newVersion));
            QCOMPARE(frame->scope().cam().state().status->fwVersion, newVersion);
            QVERIFY2(lines.contains(QStringLiteral("更新成功")), qPrintable(lines.join('|')));
            QVERIFY(lines.contains(QStringLiteral("新 FW Version")));
            QVERIFY(lines.contains(newVersion));
            // The forced check after the reboot compares the new version: nothing newer.
            QCOMPARE(cloud.count(QStringLiteral("blob:latest.json")), releaseReads + 1);
            QCOMPARE(toString(frame->scope().otaUpdateController().state().phase),
                     toString(CloudOtaPhase::upToDate));
        }
        // The firmware server has closed.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, firmwarePort);
        QVERIFY(!probe.waitForConnected(200));
    }
};

ORV_TEST_MAIN(TestOtaEndToEnd)
#include "tst_ota_end_to_end.moc"
