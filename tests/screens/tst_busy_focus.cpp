/*
 * Presses each button that starts work with Return in the real window, while the camera, the
 * DNS-SD responder or the cloud is made to stay silent. It then checks that the button reports
 * busy to the user and to accessibility, and keeps the focus. init builds two simulated cameras, a
 * DNS-SD service and a cloud, and starts the app. busyButtonKeepsTheFocus compares a text snapshot
 * from values() and request counts from requestsTo before and after. It covers stray keys and a
 * click while busy, the timeout, and a retry.
 */
#include "core/prefs_store.h"
#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/prefs/app_prefs_notifier.h"
#include "sim_dns_sd.h"
#include "test_main.h"
#include "ui/busy_controls.h"
#include "ui/page_fade.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWindow>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Not zero-padded, and "-" for an unset time. The text only has to compare equal between
// snapshots.
QString timeText(const std::optional<TimeOfDay>& t) {
    return t ? QStringLiteral("%1:%2").arg(t->hour).arg(t->minute) : QStringLiteral("-");
}

// Where a busy button is, and what keeps its work in flight.
enum class Place { settings, wizard, wizardSecondStep, deviceList, updatePage };

} // namespace

// Lets the Place enum be a QTest column.
Q_DECLARE_METATYPE(Place)

// Every button that runs work, pressed with Return through the program's window (its frame in
// lab mode against the simulated camera and the fake cloud on loopback), with the work held in
// flight by a camera or a cloud that does not answer: the focus stays on the button while it works
// and after, the keys pressed meanwhile start nothing and change no other value, and no stored
// preference changes.
class TestBusyFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    // Reset after the frame in cleanup.
    std::unique_ptr<SimDnsSd> dnsSd;

    OrvcamApp* app() const { return &frame->app(); }
    QWidget* top() const { return frame->top(); }

    // Sending to the app's window handle lets Qt route the key to whichever widget has focus, as a
    // real keystroke would.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(app()->windowHandle(), k, modifiers);
        test::settle(5);
    }

    // Every value a key could change by mistake: the settings page's fields, the wizard's,
    // the selected camera and the stored preferences with the count of their writes.
    QString values() const {
        QStringList out;
        const AppSettings& s = frame->scope().appPrefs().state();
        out << QStringLiteral("connect %1, quality %2, autostart %3, theme %4, writes %5")
                   .arg(int(s.preferredConnect))
                   .arg(int(s.defaultQuality))
                   .arg(s.autostartLive)
                   .arg(int(s.darkMode))
                   .arg(frame->prefsStore().writes());
        // The settings page's own state is added only while it is the top page.
        if (auto* page = qobject_cast<SettingsScreen*>(top())) {
            const SettingsScreenState& p = page->state();
            out << QStringLiteral("ssid %1, pass %2, country %3, subnet %4, resolution %5, "
                                  "interval %6, night %7 %8-%9, sleep %10 %11-%12")
                       .arg(p.ssidCtrl, p.passCtrl, p.countryCode, p.subnetCtrl, p.resolution,
                            p.captureInterval)
                       .arg(p.nightOn)
                       .arg(timeText(p.nightStart), timeText(p.nightEnd))
                       .arg(p.sleepOn)
                       .arg(timeText(p.sleepStart), timeText(p.sleepEnd));
        }
        // Only fields visible in the window are listed, each by object name with its text.
        for (auto* field : top()->findChildren<QLineEdit*>())
            if (field->isVisibleTo(app()))
                out << field->objectName() + QLatin1Char('=') + field->text();
        const std::optional<CamEndpoint>& selected = frame->scope().cam().state().endpoint;
        out << QStringLiteral("selected %1").arg(selected ? selected->ip : QStringLiteral("-"));
        out << QStringLiteral("page %1").arg(top()->objectName());
        return out.join(QLatin1Char('\n'));
    }

    // Counts requests differently for each place. The update page counts cloud routes equal to
    // path, and the device list counts all DNS-SD queries, ignoring path. Every other place sums
    // requests to path over all camCount_ cameras.
    int requestsTo(Place place, const QByteArray& path) const {
        if (place == Place::updatePage)
            return int(cloudRequests_.count(QString::fromLatin1(path)));
        if (place == Place::deviceList)
            return dnsSd->queries();
        int count = 0;
        for (int i = 0; i < camCount_; ++i)
            count += int(frame->cam(i).requestsTo(path).size());
        return count;
    }

    // Waits for syncEnded so that the page's first sync has ended before the test counts requests.
    void openSettings() {
        QVERIFY(frame->connectUsb());
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        auto* page = qobject_cast<SettingsScreen*>(top());
        QVERIFY(page);
        QSignalSpy synced(page, &SettingsScreen::syncEnded);
        QVERIFY(frame->drive([&] { return synced.count() > 0; }));
        test::settle(10);
    }

    QStringList cloudRequests_;
    int camCount_ = 0;

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->lab.sntpServers = {};
        frame->clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        // The USB-C link's camera and one on the LAN, found by DNS-SD.
        dnsSd = std::make_unique<SimDnsSd>();
        // The app is pointed at this responder on loopback through mdnsTarget.
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
        frame->addCamera();
        // The first camera is the USB one. The second is only advertised through DNS-SD under a
        // service name.
        dnsSd->addService(dnsServiceOf(frame->addCamera(), QStringLiteral("ORV Cam B")));
        camCount_ = 2;
        frame->startCloud();
        frame->offerRelease(QStringLiteral("2.0.0"), QByteArray(4096, '\x5a'));
        // Cleared before connecting, so only requests made after setup are counted.
        cloudRequests_.clear();
        connect(&frame->cloud(), &CloudSim::requestReceived, this,
                [this](const QString& route) { cloudRequests_.append(route); });
        QVERIFY(frame->start({1280, 2000}));
        // Keys go to the active window, so it must be active before any press.
        QVERIFY(QTest::qWaitForWindowActive(app()));
        // Moves the clock past the page fade so the first page has finished appearing.
        frame->clock.advance(PageFade::duration);
        test::settle(10);
    }

    // The frame goes before the DNS-SD responder it was pointed at.
    void cleanup() {
        frame.reset();
        dnsSd.reset();
    }

    void busyButtonKeepsTheFocus_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QByteArray>("path");
        // The four 保存 buttons share one label, so the card's object name in the third column picks
        // one.
        QTest::newRow("the network card's 保存")
            << Place::settings << text("保存") << "networkCard" << QByteArray("/config/network");
        QTest::newRow("the image card's 保存")
            << Place::settings << text("保存") << "imageCard" << QByteArray("/config/image");
        QTest::newRow("the night mode card's 保存")
            << Place::settings << text("保存") << "nightCard" << QByteArray("/config/nightmode");
        QTest::newRow("the sleep time card's 保存")
            << Place::settings << text("保存") << "sleepCard" << QByteArray("/config/sleeptime");
        QTest::newRow("時刻を再同期") << Place::settings << text("時刻を再同期") << QString()
                                      << QByteArray("/config/clock_sync");
        QTest::newRow("デバイスを検出")
            << Place::wizard << text("デバイスを検出") << QString() << QByteArray("/status");
        QTest::newRow("完了") << Place::wizardSecondStep << text("完了") << QString()
                              << QByteArray("/config/network");
        // The path here is only a label, since requestsTo ignores it for the device list.
        QTest::newRow("再検出") << Place::deviceList << text("再検出") << "deviceListPanel"
                                << QByteArray("DNS-SD query");
        QTest::newRow("the update page's 今すぐ確認")
            << Place::updatePage << text("今すぐ確認") << "cloudCard" << QByteArray("getOtaSas");
    }
    void busyButtonKeepsTheFocus() {
        QFETCH(Place, place);
        QFETCH(QString, button);
        QFETCH(QString, inside);
        QFETCH(QByteArray, path);

        switch (place) {
        case Place::settings:
            openSettings();
            break;
        case Place::wizard:
        case Place::wizardSecondStep:
            QVERIFY(frame->press(text("初めての設定 (Setup Wizard)")));
            QVERIFY(frame->drive([&] { return top()->objectName() == "setupScreen"; }));
            if (place == Place::wizardSecondStep) {
                QVERIFY(frame->press(text("デバイスを検出")));
                QVERIFY(frame->drive([&] { return frame->shown("ssidField") != nullptr; }));
                auto* ssid = frame->shown<QLineEdit>("ssidField");
                // The SSID field is filled, and so is part of the snapshot compared later.
                ssid->setText(QStringLiteral("home-net"));
            }
            break;
        case Place::deviceList:
            QVERIFY(frame->connectUsb());
            break;
        case Place::updatePage: {
            openSettings();
            QVERIFY(frame->press(text("ファームウェア更新 (OTA)")));
            auto* page = qobject_cast<OtaScreen*>(top());
            QVERIFY(page);
            QSignalSpy attached(page, &OtaScreen::attachEnded);
            QVERIFY(frame->drive([&] { return attached.count() == 1; }));
            break;
        }
        }
        test::settle(10);
        // An empty container name means the button is searched for in the whole window.
        QWidget* in = inside.isEmpty() ? nullptr : frame->shown(inside);
        QVERIFY(inside.isEmpty() || in);
        QAbstractButton* target = frame->pressable(button, in);
        QVERIFY2(target, qPrintable(button));

        // The work is held in flight: the camera or the cloud takes the request and says nothing.
        if (place == Place::updatePage)
            frame->cloud().script(
                QString::fromLatin1(path),
                {CloudFault::of(CloudFault::Kind::hang), CloudFault::of(CloudFault::Kind::hang)});
        else if (place == Place::deviceList)
            dnsSd->setSilent(true);
        else
            frame->cam(0).failAlways(path, SimAnswer::silence());

        // Focus is set and confirmed first, so any later loss of focus is caused by the press.
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        const QString before = values();
        // The counts taken just before the press let the drive below wait for the press's own
        // request.
        const int requestsBefore = requestsTo(place, path);
        key(Qt::Key_Return);
        QVERIFY(frame->drive([&] { return requestsTo(place, path) > requestsBefore; }, 0s));
        // QPointer becomes null if the button is destroyed, so the checks below fail instead of
        // touching a deleted widget.
        QPointer<QAbstractButton> pressed = target;
        QVERIFY(isControlBusy(pressed));
        QCOMPARE(QApplication::focusWidget(), pressed.data());
        // A screen reader hears it busy and unavailable.
        const QAccessible::State heard = QAccessible::queryAccessibleInterface(pressed)->state();
        QVERIFY(heard.busy && heard.disabled);
        // Any request beyond this count would mean a stray key or the click started the work
        // again.
        const int requestsWhileBusy = requestsTo(place, path);

        // Return appears twice, alongside Space, Enter and the arrows, each sent while the work is
        // held.
        for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter, Qt::Key_Down,
                                Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Return})
            key(k);
        QTest::mouseClick(pressed, Qt::LeftButton, {}, pressed->rect().center());
        test::settle(20);
        QVERIFY(pressed);
        QVERIFY(isControlBusy(pressed));
        QCOMPARE(QApplication::focusWidget(), pressed.data());
        QCOMPARE(requestsTo(place, path), requestsWhileBusy);
        QCOMPARE(values(), before);

        // The request times out: the work ends, the focus is where the user left it.
        QVERIFY(frame->drive([&] { return pressed && !isControlBusy(pressed); }));
        test::settle(10);
        QVERIFY(pressed);
        QCOMPARE(QApplication::focusWidget(), pressed.data());
        QCOMPARE(values(), before);
        // Return again retries on the same button.
        const int requestsAfter = requestsTo(place, path);
        key(Qt::Key_Return);
        QVERIFY(frame->drive([&] { return requestsTo(place, path) > requestsAfter; }, 0s));
        QVERIFY(isControlBusy(pressed));
        QCOMPARE(QApplication::focusWidget(), pressed.data());
        QCOMPARE(values(), before);
        // Nothing is left in flight when the frame goes.
        QVERIFY(frame->drive([&] { return !pressed || !isControlBusy(pressed); }));
    }
};

ORV_TEST_MAIN(TestBusyFocus)
#include "tst_busy_focus.moc"
