#include "core/json.h"
#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "sim_dns_sd.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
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

    std::unique_ptr<test::RealFrame> frame;
    std::unique_ptr<SimDnsSd> dnsSd;
    std::unique_ptr<FifoWatch> watch;
    QHash<QString, QString> sent;

    QWidget* top() const { return frame->top(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done); }

    // Markup a hostile host would send, distinct per field so that each can be told apart.
    QString markup(const QString& field) const {
        return QStringLiteral("<img src=\"%1\"><b>%2</b>&amp;<br>")
            .arg(frame->path(QStringLiteral("fifo")), field);
    }

    void openSettings() {
        QVERIFY(frame->connectUsb());
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        // The camera's configuration applied and the release checked.
        QVERIFY(drive([&] {
            const CloudOtaPhase phase = frame->scope().otaUpdateController().state().phase;
            const QList<QLineEdit*> fields = frame->allShown<QLineEdit>(top());
            return phase != CloudOtaPhase::idle && phase != CloudOtaPhase::checking &&
                   std::any_of(fields.begin(), fields.end(),
                               [&](QLineEdit* field) { return field->text() == sent["ssid"]; });
        }));
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        const QByteArray fifo = QFile::encodeName(frame->path(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        watch = std::make_unique<FifoWatch>(fifo);
        for (const char* field :
             {"deviceId", "mac", "ssid", "wifiState", "fwVersion", "releaseVersion", "releasedAt"})
            sent.insert(QString::fromLatin1(field), markup(QString::fromLatin1(field)));

        CamSim& cam = frame->addCamera();
        cam.setDeviceId(sent["deviceId"]);
        cam.setMac(sent["mac"]);
        cam.setSsid(sent["ssid"]);
        cam.setFwVersion(sent["fwVersion"]);
        cam.status()["wifi_state"] = sent["wifiState"].toStdString();
        dnsSd = std::make_unique<SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        dnsSd->addService(dnsServiceOf(cam, QStringLiteral("ORV Cam")));
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());

        CloudSim& cloud = frame->startCloud();
        const QString file = QStringLiteral("fw/2.0.0/orv_ns.bin");
        const QByteArray image(4096, '\x5a');
        cloud.putBlob(file, image);
        CloudSim::Json release = cloud.releaseFor(sent["releaseVersion"], file, image);
        release["released_at"] = sent["releasedAt"].toStdString();
        cloud.putJson(QStringLiteral("latest.json"), release);

        QVERIFY(frame->start({1280, 2000}));
    }

    void cleanup() {
        QToolTip::hideText();
        frame.reset();
        dnsSd.reset();
        watch.reset();
        sent.clear();
    }

    void page_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("shows");
        QTest::addColumn<bool>("markupTip");
        QTest::newRow("connected home") << "connected home" << QStringList{"deviceId"} << false;
        QTest::newRow("device list, found by DNS-SD")
            << "device list" << QStringList{"deviceId", "mac"} << true;
        // The identity lines keep their whole text in their tool tips.
        QTest::newRow("setup wizard") << "setup wizard" << QStringList{"deviceId", "mac"} << true;
        QTest::newRow("settings page")
            << "settings page" << QStringList{"mac", "ssid", "wifiState", "fwVersion"} << true;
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
            QVERIFY(frame->connectUsb());
            in = top();
        } else if (page == "device list") {
            QVERIFY(frame->connectUsb());
            auto* panel = frame->app().findChild<QWidget*>(QStringLiteral("deviceListPanel"));
            QVERIFY(panel);
            QAbstractButton* redetect = frame->button(QStringLiteral("再検出"), panel);
            QVERIFY(redetect);
            redetect->click();
            QVERIFY(drive([&] {
                return redetect->isEnabled() && !frame->scope().cam().state().discovered.isEmpty();
            }));
            QVERIFY(dnsSd->queries() > 0);
            in = panel;
        } else if (page == "setup wizard") {
            QVERIFY(frame->connectUsb());
            QAbstractButton* setup = frame->button(QStringLiteral("初めての設定 (Setup Wizard)"));
            QVERIFY(setup);
            setup->click();
            QVERIFY(drive([&] { return top()->objectName() == "setupScreen"; }));
            in = top();
        } else if (page == "settings page") {
            openSettings();
            in = top();
        } else if (page == "update page") {
            openSettings();
            QAbstractButton* entry =
                frame->button(QStringLiteral("ファームウェア更新 (OTA)"), top());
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
        QVERIFY(!frame->app().grab().isNull());

        // Every label is plain text.
        QStringList shown;
        for (QLabel* label : frame->allShown<QLabel>()) {
            QVERIFY2(label->textFormat() == Qt::PlainText,
                     qPrintable(QStringLiteral("%1 \"%2\" guesses its format")
                                    .arg(label->objectName(), label->text())));
            if (in->isAncestorOf(label))
                shown.append(fullText(label));
        }
        for (QLineEdit* field : frame->allShown<QLineEdit>(in))
            shown.append(field->text());
        // Each text sent shows on the page as the characters that were sent.
        for (const QString& field : shows)
            QVERIFY2(std::any_of(shown.begin(), shown.end(),
                                 [&](const QString& text) { return text.contains(sent[field]); }),
                     qPrintable(field + QStringLiteral(" not shown: ") + shown.join(" | ")));

        // A tool tip shows its text as it stands.
        int markupTips = 0;
        for (QWidget* widget : frame->allShown<QWidget>()) {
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
