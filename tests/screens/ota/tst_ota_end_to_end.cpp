#include "cloud_sim.h"
#include "core/prefs_store.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "ota_sim.h"
#include "screens/ota/ota_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/ota/ota_protocol.h"
#include "sim_fixture.h"
#include "test_main.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Busy bars drawn without their animation: the test's driver moves fake time only while the
// event loop is quiet, which a running style animation never lets it be.
class StillBusyBars final : public QProxyStyle {
public:
    StillBusyBars() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
            element == CE_ProgressBarContents && bar && bar->minimum == 0 && bar->maximum == 0)
            return;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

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

    test::FakeClock clock;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<OtaSim> updater;
    std::unique_ptr<CloudSim> cloud;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<OrvcamApp> app;
    quint16 firmwarePort = 0;

    QAbstractButton* button(const QString& name) const {
        for (QAbstractButton* b : app->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(app.get()))
                return b;
        return nullptr;
    }
    QWidget* top() const { return app->navigator()->top(); }
    // The one shown: a page's earlier builds may linger hidden until their deferred deletion.
    template <typename T = QWidget> T* shown(QWidget* in, const QString& name) const {
        for (T* widget : in->findChildren<T*>(name))
            if (widget->isVisibleTo(app.get()))
                return widget;
        return nullptr;
    }
    bool drive(const std::function<bool()>& done) { return test::driveUntil(clock, done, 2h, 30); }
    QStringList texts(QWidget* in) const {
        QStringList out;
        for (QLabel* label : in->findChildren<QLabel*>())
            if (label->isVisibleTo(app.get()))
                out.append(label->text());
        return out;
    }

private slots:
    void initTestCase() { QApplication::setStyle(new StillBusyBars); }

    void init() {
        clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        dir = std::make_unique<QTemporaryDir>();
        cam = test::startCamSim();
        updater = std::make_unique<OtaSim>();
        QVERIFY(updater->start(QHostAddress(cam->host()), ota::updatePort));
        updater->unixNow = [this] { return clock.nowUnixSeconds(); };
        updater->stagedMs = 3000;
        updater->rebootMs = 5000;
        updater->after = [this](int ms, std::function<void()> step) {
            ClockTimer* timer = clock.createTimer().release();
            connect(timer, &ClockTimer::timeout, timer, [timer, step] {
                step();
                timer->deleteLater();
            });
            timer->start(Duration(ms));
        };
        // One device: the HTTP interface reports what the update service booted into.
        connect(updater.get(), &OtaSim::rebooted, cam.get(),
                [this] { cam->status()["fw_version"] = updater->fwVersion.toStdString(); });

        cloud = std::make_unique<CloudSim>();
        QVERIFY(cloud->start(QHostAddress::LocalHost));
        const QString file = QStringLiteral("fw/%1/orv_ns.bin").arg(newVersion);
        QByteArray image(96 * 1024, '\0');
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        cloud->putBlob(file, image);
        cloud->putJson(QStringLiteral("latest.json"), cloud->releaseFor(newVersion, file, image));
        QFile options(dir->filePath(QStringLiteral("cloud.json")));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write(cloud->optionsJson());
        options.close();

        LabSettings lab;
        lab.lab = true;
        lab.usbHost = cam->host();
        lab.sntpServers = {QStringLiteral("127.0.0.1:9")};
        lab.mdnsTarget = QStringLiteral("127.0.0.1:9");
        firmwarePort = freeLoopbackPort();
        lab.firmwarePort = firmwarePort;
        lab.cloudConfigPath = options.fileName();
        lab.dataDir = dir->path();
        lab.memorySecureStore = true;
        // Bundles go under the temporary folder, one folder per version: a folder of its own
        // keeps another run downloading the same version from emptying it under this one.
        qputenv("TMPDIR", dir->path().toLocal8Bit());
        scope = std::make_unique<AppScope>(clock, lab, std::make_unique<MemoryPrefsStore>());
        test::run(clock, scope->cloud().initializeDefault());
        app.reset(buildOrvcamApp(*scope));
        app->resize(1280, 1000);
        app->show();
        QVERIFY(drive([&] { return top() && top()->objectName() == "homeScreen"; }));
    }

    void cleanup() {
        app.reset();
        scope.reset();
        if (tmpBefore.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpBefore);
        cloud.reset();
        updater.reset();
        cam.reset();
        dir.reset();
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
        test::run(clock, scope->cam().connectUsb());
        QVERIFY(drive([&] { return !cam->requestsTo("/events").isEmpty(); }));

        // The settings page's daily check finds the release: the badge shows.
        auto* tile = app->findChild<QWidget*>(QStringLiteral("settingsTile"));
        QVERIFY(tile && tile->isVisibleTo(app.get()));
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        auto* badge = top()->findChild<QLabel*>(QStringLiteral("updateBadge"));
        QVERIFY(badge);
        QVERIFY(drive([&] { return badge->isVisibleTo(app.get()); }));
        QCOMPARE(badge->text(), QStringLiteral("更新あり"));
        QCOMPARE(toString(scope->otaUpdateController().state().phase),
                 toString(CloudOtaPhase::available));
        const int releaseReads = cloud->count(QStringLiteral("blob:latest.json"));
        QCOMPARE(releaseReads, 1);

        // The update page binds the camera; the check of a moment ago asks nothing again.
        QAbstractButton* entry = button(QStringLiteral("ファームウェア更新 (OTA)"));
        QVERIFY(entry);
        entry->click();
        auto* page = qobject_cast<OtaScreen*>(top());
        QVERIFY(page);
        QSignalSpy attached(page, &OtaScreen::attachEnded);
        QVERIFY(drive([&] { return attached.count() == 1; }));
        QCOMPARE(page->controller().state().deviceIp, cam->host());
        QCOMPARE(page->controller().state().currentFwVersion, QStringLiteral("1.4.2"));
        QCOMPARE(cloud->count(QStringLiteral("blob:latest.json")), releaseReads);
        QVERIFY(shown<QLabel>(page, QStringLiteral("updateBadge")));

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
        QAbstractButton* start = button(QStringLiteral("更新開始"));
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
        QCOMPARE(cloud->count(QStringLiteral("blob:fw/2.0.0/orv_ns.bin")), 1);
        for (OtaPhase seen : {OtaPhase::validating, OtaPhase::serving, OtaPhase::pairing,
                              OtaPhase::starting, OtaPhase::monitoring})
            QVERIFY2(phases.contains(seen), qPrintable(QString::number(int(seen))));
        QCOMPARE(updater->requestsTo("/api/v1/pair").size(), 1);
        QVERIFY(page->controller().state().paired);
        QWidget* result = shown(page, QStringLiteral("resultCard"));
        QVERIFY(result);
        const QStringList lines = texts(result);
        if (corrupt) {
            QVERIFY2(lines.contains(QStringLiteral("更新失敗")), qPrintable(lines.join('|')));
            QVERIFY(lines.contains(*page->controller().state().errorMessage));
            QCOMPARE(updater->fwVersion, QStringLiteral("1.4.2"));
            QCOMPARE(updater->reboots(), 0);
            QVERIFY(cam->requestsTo("/config/reboot").isEmpty());
            QVERIFY(!phases.contains(OtaPhase::rebootWait));
        } else {
            QVERIFY(phases.contains(OtaPhase::rebootWait));
            QVERIFY2(progressTitles.contains(QStringLiteral("再起動・確定中")),
                     qPrintable(progressTitles.join('|')));
            // Installed, rebooted by the page, and the version read back after the reboot.
            QCOMPARE(updater->fwVersion, newVersion);
            QCOMPARE(updater->reboots(), 1);
            QCOMPARE(cam->requestsTo("/config/reboot").size(), 1);
            QCOMPARE(page->newFwAfterReboot(), std::optional(newVersion));
            QCOMPARE(scope->cam().state().status->fwVersion, newVersion);
            QVERIFY2(lines.contains(QStringLiteral("更新成功")), qPrintable(lines.join('|')));
            QVERIFY(lines.contains(QStringLiteral("新 FW Version")));
            QVERIFY(lines.contains(newVersion));
            // The forced check after the reboot compares the new version: nothing newer.
            QCOMPARE(cloud->count(QStringLiteral("blob:latest.json")), releaseReads + 1);
            QCOMPARE(toString(scope->otaUpdateController().state().phase),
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
