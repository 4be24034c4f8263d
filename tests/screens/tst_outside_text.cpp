#include "cloud_sim.h"
#include "core/prefs_store.h"
#include "frame/app_root.h"
#include "frame/app_scope.h"
#include "frame/orvcam_app.h"
#include "screens/ota/ota_screen.h"
#include "sim_dns_sd.h"
#include "sim_fixture.h"
#include "still_busy_bars.h"
#include "test_main.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Notes whoever opens a FIFO for reading, from a thread of its own. Such an open waits for a
// writer: this one comes at once and leaves at once, so a reader on the UI thread gets an empty
// file instead of hanging the test for ever, and the test can fail instead.
class FifoWatch {
public:
    explicit FifoWatch(const QByteArray& path)
        : thread_([this, path] {
              while (!stop_) {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      opened_ = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool opened() const { return opened_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

// Where a text shows in full: a line cut short for the pane keeps the whole line.
QString fullText(const QLabel* label) {
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

} // namespace

// A camera, a DNS-SD answer and the cloud whose texts carry markup, an image tag naming a FIFO
// among it, through the real pages of the program's frame in lab mode: each page shows the
// characters that were sent, every label on it is plain text, every tool tip shows its text as
// it stands, and nothing opens the file that the markup names.
class TestOutsideText : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<SimDnsSd> dnsSd;
    std::unique_ptr<CloudSim> cloud;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<OrvcamApp> app;
    std::unique_ptr<FifoWatch> watch;
    QHash<QString, QString> sent;

    QWidget* top() const { return app->navigator()->top(); }
    bool drive(const std::function<bool()>& done) { return test::driveUntil(clock, done, 2h, 30); }
    QAbstractButton* button(QWidget* in, const QString& name) const {
        for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(app.get()))
                return b;
        return nullptr;
    }
    template <typename T> QList<T*> visible(QWidget* in) const {
        QList<T*> out;
        for (T* widget : in->findChildren<T*>())
            if (widget->isVisibleTo(app.get()))
                out.append(widget);
        return out;
    }

    // Markup a hostile host would send, distinct per field so that each can be told apart.
    QString markup(const QString& field) const {
        return QStringLiteral("<img src=\"%1\"><b>%2</b>&amp;<br>")
            .arg(dir->filePath(QStringLiteral("fifo")), field);
    }

    void connectUsb() {
        test::run(clock, scope->cam().connectUsb());
        QVERIFY(drive([&] { return !cam->requestsTo("/events").isEmpty(); }));
    }
    void openSettings() {
        connectUsb();
        auto* tile = app->findChild<QWidget*>(QStringLiteral("settingsTile"));
        QVERIFY(tile && tile->isVisibleTo(app.get()));
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        // The camera's configuration applied and the release checked.
        QVERIFY(drive([&] {
            const CloudOtaPhase phase = scope->otaUpdateController().state().phase;
            const QList<QLineEdit*> fields = visible<QLineEdit>(top());
            return phase != CloudOtaPhase::idle && phase != CloudOtaPhase::checking &&
                   std::any_of(fields.begin(), fields.end(),
                               [&](QLineEdit* f) { return f->text() == sent["ssid"]; });
        }));
    }

private slots:
    void initTestCase() { QApplication::setStyle(new test::StillBusyBars); }

    void init() {
        clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        dir = std::make_unique<QTemporaryDir>();
        const QByteArray fifo = QFile::encodeName(dir->filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        watch = std::make_unique<FifoWatch>(fifo);
        for (const char* field :
             {"deviceId", "mac", "ssid", "wifiState", "fwVersion", "releaseVersion", "releasedAt"})
            sent.insert(QString::fromLatin1(field), markup(QString::fromLatin1(field)));

        cam = test::startCamSim();
        cam->setDeviceId(sent["deviceId"]);
        cam->setMac(sent["mac"]);
        cam->setSsid(sent["ssid"]);
        cam->setFwVersion(sent["fwVersion"]);
        cam->status()["wifi_state"] = sent["wifiState"].toStdString();
        dnsSd = std::make_unique<SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        dnsSd->addService(dnsServiceOf(*cam, QStringLiteral("ORV Cam")));

        cloud = std::make_unique<CloudSim>();
        QVERIFY(cloud->start(QHostAddress::LocalHost));
        const QString file = QStringLiteral("fw/2.0.0/orv_ns.bin");
        const QByteArray image(4096, '\x5a');
        cloud->putBlob(file, image);
        CloudSim::Json release = cloud->releaseFor(sent["releaseVersion"], file, image);
        release["released_at"] = sent["releasedAt"].toStdString();
        cloud->putJson(QStringLiteral("latest.json"), release);
        QFile options(dir->filePath(QStringLiteral("cloud.json")));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write(cloud->optionsJson());
        options.close();

        LabSettings lab;
        lab.lab = true;
        lab.usbHost = cam->host();
        lab.sntpServers = {QStringLiteral("127.0.0.1:9")};
        lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
        lab.cloudConfigPath = options.fileName();
        lab.dataDir = dir->path();
        lab.memorySecureStore = true;
        scope = std::make_unique<AppScope>(clock, lab, std::make_unique<MemoryPrefsStore>());
        test::run(clock, scope->cloud().initializeDefault());
        app.reset(buildOrvcamApp(*scope));
        app->resize(1280, 2000);
        app->show();
        QVERIFY(drive([&] { return top() && top()->objectName() == "homeScreen"; }));
    }

    void cleanup() {
        QToolTip::hideText();
        app.reset();
        scope.reset();
        cloud.reset();
        dnsSd.reset();
        cam.reset();
        watch.reset();
        dir.reset();
        sent.clear();
    }

    void page_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("shows");
        QTest::addColumn<bool>("markupTip");
        QTest::newRow("connected home") << "connected home" << QStringList{"deviceId"} << false;
        QTest::newRow("device list, found by DNS-SD")
            << "device list" << QStringList{"deviceId", "mac"} << true;
        QTest::newRow("setup wizard") << "setup wizard" << QStringList{"deviceId", "mac"} << false;
        QTest::newRow("settings page")
            << "settings page" << QStringList{"mac", "ssid", "wifiState", "fwVersion"} << false;
        QTest::newRow("update page")
            << "update page" << QStringList{"deviceId", "fwVersion", "releaseVersion", "releasedAt"}
            << false;
    }
    void page() {
        QFETCH(QString, page);
        QFETCH(QStringList, shows);
        QFETCH(bool, markupTip);

        QWidget* in = nullptr;
        if (page == "connected home") {
            connectUsb();
            in = top();
        } else if (page == "device list") {
            connectUsb();
            auto* panel = app->findChild<QWidget*>(QStringLiteral("deviceListPanel"));
            QVERIFY(panel);
            QAbstractButton* redetect = button(panel, QStringLiteral("再検出"));
            QVERIFY(redetect);
            redetect->click();
            QVERIFY(drive([&] {
                return redetect->isEnabled() && !scope->cam().state().discovered.isEmpty();
            }));
            QVERIFY(dnsSd->queries() > 0);
            in = panel;
        } else if (page == "setup wizard") {
            connectUsb();
            QAbstractButton* setup =
                button(app.get(), QStringLiteral("初めての設定 (Setup Wizard)"));
            QVERIFY(setup);
            setup->click();
            QVERIFY(drive([&] { return top()->objectName() == "setupScreen"; }));
            in = top();
        } else if (page == "settings page") {
            openSettings();
            in = top();
        } else if (page == "update page") {
            openSettings();
            QAbstractButton* entry = button(top(), QStringLiteral("ファームウェア更新 (OTA)"));
            QVERIFY(entry);
            entry->click();
            auto* screen = qobject_cast<OtaScreen*>(top());
            QVERIFY(screen);
            QSignalSpy attached(screen, &OtaScreen::attachEnded);
            QVERIFY(drive([&] { return attached.count() == 1; }));
            in = screen;
        }
        QVERIFY(in);
        test::settle(10);
        // Laid out and drawn, as the user sees it: a label that took the text for markup would
        // load the image now.
        QVERIFY(!app->grab().isNull());

        // Every label is plain text.
        QStringList shown;
        for (QLabel* label : visible<QLabel>(app.get())) {
            QVERIFY2(label->textFormat() == Qt::PlainText,
                     qPrintable(QStringLiteral("%1 \"%2\" guesses its format")
                                    .arg(label->objectName(), label->text())));
            if (in->isAncestorOf(label))
                shown.append(fullText(label));
        }
        for (QLineEdit* field : visible<QLineEdit>(in))
            shown.append(field->text());
        // Each text sent shows on the page as the characters that were sent.
        for (const QString& field : shows)
            QVERIFY2(std::any_of(shown.begin(), shown.end(),
                                 [&](const QString& text) { return text.contains(sent[field]); }),
                     qPrintable(field + QStringLiteral(" not shown: ") + shown.join(" | ")));

        // A tool tip shows its text as it stands.
        int markupTips = 0;
        for (QWidget* widget : visible<QWidget>(app.get())) {
            const QString tip = widget->toolTip();
            if (tip.isEmpty())
                continue;
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(widget, &help);
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), tip);
            QToolTip::hideText();
            if (tip.contains(sent["mac"]))
                ++markupTips;
        }
        QCOMPARE(markupTips > 0, markupTip);

        QVERIFY2(!watch->opened(), "the file named by the camera's markup was opened");
    }
};

ORV_TEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
