// The real module, data/app.so, loaded through the engine as the launcher loads it: in lab mode,
// offscreen, against a simulated camera on loopback that stands in at the USB-C address.
#include "cam_sim.h"
#include "named_button.h"
#include "orv/engine/view_controller.h"
#include "orv/plugins/app_plugin_table.h"
#include "services/sntp_responder.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::sim;

namespace {

// True when any descendant that would show along with root has exactly this meta-object class
// name.
bool visibleWithClass(QWidget* root, const char* className) {
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    return std::any_of(all.begin(), all.end(), [&](QWidget* w) {
        return w->isVisibleTo(root) && qstrcmp(w->metaObject()->className(), className) == 0;
    });
}

// Settles 10 ms at a time until done holds or boundMs passes; the last call lets a condition met
// right at the deadline still count.
bool waitFor(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < boundMs)
        test::settle(10);
    return done();
}

} // namespace

class TestAppModule : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir;
    // The camera and the time server both start in initTestCase and live for the whole test case.
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<test::SntpResponder> timeServer;

private slots:
    void initTestCase() {
        cam = test::startCamSim();
        timeServer = std::make_unique<test::SntpResponder>(test::SntpResponder::Mode::good,
                                                           QDateTime::currentMSecsSinceEpoch());
        // Set before the test creates its controller, so the module starts in lab mode, with the
        // camera's host and port, this time server and a temporary data directory.
        qputenv("ORVCAM_LAB", "1");
        qputenv("ORVCAM_USB_HOST", cam->host().toUtf8());
        qputenv("ORVCAM_CAMERA_PORT", QByteArray::number(cam->port()));
        qputenv("ORVCAM_SNTP_SERVERS", timeServer->name().toUtf8());
        qputenv("ORVCAM_MDNS_TARGET", "127.0.0.1:9");
        qputenv("ORVCAM_DATA_DIR", dataDir.path().toUtf8());
        qputenv("ORVCAM_SECURE_STORE", "memory");
    }

    void splashGivesWayToHomeAndUsbConnectSetsUpTheCamera() {
        ViewController controller(1280, 720,
                                  EngineProject(QStringLiteral(ORV_APP_DATA_DIR).toStdWString()));
        QVERIFY2(controller.engine() != nullptr, "the module did not start");
        // Registered once the engine exists, in the table's fixed order.
        RegisterAppPlugins(controller.engine());
        QWidget* view = QWidget::find(controller.view()->GetNativeWindow());
        QVERIFY(view != nullptr);
        view->show();

        QVERIFY(waitFor([&] { return visibleWithClass(view, "orv::SplashScreen"); }, 5000));
        // The button must be absent while the splash shows; once it appears, the splash must be
        // hidden.
        QVERIFY(test::namedButton(view, QStringLiteral("USB-C で接続")) == nullptr);
        QVERIFY(
            waitFor([&] { return test::namedButton(view, QStringLiteral("USB-C で接続")); }, 5000));
        QVERIFY(!visibleWithClass(view, "orv::SplashScreen"));

        test::namedButton(view, QStringLiteral("USB-C で接続"))->click();
        // The request to /events is the last step of setup, so this wait covers the whole
        // sequence.
        QVERIFY(waitFor([&] { return !cam->requestsTo("/events").isEmpty(); }, 20000));

        const QStringList all = cam->requestLines();
        QCOMPARE(all.first(), "GET /status");
        QCOMPARE(all.last(), "GET /events");
        // With the log "GET /status, POST nightmode, POST sleeptime, GET /status, POST clock_sync,
        // GET /status, GET /events", between holds the five middle lines. There night is 0 and
        // sleep is 1, and a status request follows each post.
        QStringList between = all.mid(1, all.size() - 2);
        const qsizetype night = between.indexOf("POST /config/nightmode");
        const qsizetype sleep = between.indexOf("POST /config/sleeptime");
        QVERIFY(night >= 0 && sleep > night);
        QVERIFY(between.indexOf("GET /status", sleep) > sleep);
        const qsizetype clockPost = between.indexOf("POST /config/clock_sync");
        QVERIFY(clockPost >= 0);
        QVERIFY(between.indexOf("GET /status", clockPost) > clockPost);

        QCOMPARE(QString::fromUtf8(cam->requestsTo("/config/nightmode")[0].body),
                 QStringLiteral(R"({"onoff":"On","start":"10:00","end":"20:00"})"));
        QCOMPARE(QString::fromUtf8(cam->requestsTo("/config/sleeptime")[0].body),
                 QStringLiteral(R"({"onoff":"Off","start":"00:00","end":"08:00"})"));
        const SimJson clockBody =
            SimJson::parse(cam->requestsTo("/config/clock_sync")[0].body.toStdString());
        // The clock post must carry an offset of 540 minutes, and the time server must have been
        // asked at least once.
        QCOMPARE(clockBody["tz_offset_min"].get<int>(), 540);
        QVERIFY(timeServer->requests() >= 1);
    }
};

ORV_TEST_MAIN(TestAppModule)
#include "tst_app_module.moc"
