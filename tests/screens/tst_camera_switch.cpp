#include "real_frame.h"
#include "screens/ota/ota_card_parts.h"
#include "screens/ota/ota_screen.h"
#include "sim_dns_sd.h"
#include "test_main.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

const QString aId = QStringLiteral("ORVQX-A001");
const QString aMac = QStringLiteral("AA:BB:CC:00:00:0A");
const QString bId = QStringLiteral("ORVQX-B002");
const QString bMac = QStringLiteral("AA:BB:CC:00:00:0B");

} // namespace

// Two cameras in the program's own frame in lab mode: A on the USB-C link, both found by DNS-SD.
// The user works with A, then picks B in the device list while B is asleep: until B answers,
// the connected home, the settings page and the update page show B by what is known of B, and
// nothing that A reported or that was worked out for A. Picking A again keeps A's values on
// screen without an empty frame.
class TestCameraSwitch : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    std::unique_ptr<SimDnsSd> dnsSd;

    CamSim& a() const { return frame->cam(0); }
    CamSim& b() const { return frame->cam(1); }
    const CamState& cam() const { return frame->scope().cam().state(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done, 10min, 20); }
    // Lets fake time pass with the program running.
    void pass(Duration time) {
        frame->drive([] { return false; }, time, 20);
    }

    // What A reported of itself, and A's update decision: none of it may stand for B. A's own
    // entry in the device list names A, as it should.
    QStringList showingA(QWidget* in) const {
        const QStringList texts{aId,
                                aMac,
                                QStringLiteral("1.4.2"),
                                QStringLiteral("A-net"),
                                QStringLiteral("満充電"),
                                QStringLiteral("更新あり"),
                                QStringLiteral("新しいファームウェア v2.0.0 が利用可能です。")};
        QStringList found;
        const auto check = [&](const QString& what, const QString& shown) {
            for (const QString& text : texts)
                if (shown.contains(text))
                    found.append(what + QStringLiteral(": ") + shown);
        };
        for (QLabel* label : frame->allShown<QLabel>(in))
            if (!inEntryOf(label, aId))
                check(label->objectName(), test::fullText(label));
        for (QLineEdit* field : frame->allShown<QLineEdit>(in))
            check(field->accessibleName(), field->text());
        return found;
    }
    static bool inEntryOf(const QWidget* widget, const QString& name) {
        for (; widget != nullptr; widget = widget->parentWidget())
            if (widget->objectName() == "deviceEntry" && widget->accessibleName() == name)
                return true;
        return false;
    }
    QWidget* entryOf(const QString& name) const {
        for (QWidget* entry : frame->app().findChildren<QWidget*>(QStringLiteral("deviceEntry")))
            if (entry->accessibleName() == name && entry->isVisibleTo(&frame->app()))
                return entry;
        return nullptr;
    }
    // The rows of the update page's device card, as "label value".
    QStringList updateDeviceRows() const {
        QStringList rows;
        auto* card = frame->shown(QStringLiteral("deviceCard"), frame->top());
        if (card)
            for (OtaInfoRow* row : card->findChildren<OtaInfoRow*>())
                rows.append(row->value());
        return rows;
    }

    // A connected, its settings page seen with its update decision, then back on the home with
    // both cameras found.
    void workWithA() {
        QVERIFY(frame->connectUsb());
        QVERIFY(drive([&] { return cam().status.has_value(); }));
        QCOMPARE(frame->shownText(QStringLiteral("cardName")), aId);
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QCOMPARE(frame->top()->objectName(), QStringLiteral("settingsScreen"));
        QVERIFY(drive([&] {
            return frame->showsLabel(QStringLiteral("更新あり"), frame->top()) &&
                   frame->showsLabel(aMac, frame->top()) &&
                   !frame->shown(QStringLiteral("syncBusyLine"), frame->top());
        }));
        QVERIFY(frame->press(QStringLiteral("戻る"), frame->top()));
        QVERIFY(drive([&] { return frame->top()->objectName() == "homeScreen"; }));
        auto* panel = frame->shown(QStringLiteral("deviceListPanel"));
        QVERIFY(panel);
        QVERIFY(frame->press(QStringLiteral("再検出"), panel));
        QVERIFY(drive([&] {
            return frame->pressable(QStringLiteral("再検出"), panel) && entryOf(aId) &&
                   entryOf(bId);
        }));
    }
    void pick(const QString& name) {
        QWidget* entry = entryOf(name);
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(10, 10));
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->clock.setUnixSeconds(1'750'000'000);
        // Every clock sync takes the PC's time at once, so that none still waits for a time
        // server when the test ends.
        frame->lab.sntpServers = {};
        CamSim& first = frame->addCamera();
        first.setDeviceId(aId);
        first.setMac(aMac);
        first.setFwVersion(QStringLiteral("1.4.2"));
        first.setSsid(QStringLiteral("A-net"));
        first.status()["solar_charging_state"] = "Completed";
        CamSim& second = frame->addCamera();
        second.setDeviceId(bId);
        second.setMac(bMac);
        second.setFwVersion(QStringLiteral("2.0.0"));
        second.setSsid(QStringLiteral("B-net"));
        second.status()["solar_charging_state"] = "Charging";
        frame->startCloud();
        frame->offerRelease(QStringLiteral("2.0.0"), QByteArray(4096, 'x'));
        dnsSd = std::make_unique<SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        dnsSd->addService(dnsServiceOf(first, QStringLiteral("Cam A")));
        dnsSd->addService(dnsServiceOf(second, QStringLiteral("Cam B")));
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
        QVERIFY(frame->start({1280, 1000}));
    }

    void cleanup() {
        frame.reset();
        dnsSd.reset();
    }

    // B asleep: the home, the settings page and the update page name B by its address or its
    // device id and show the empty states of a camera that has not answered; once B answers,
    // they show B's values.
    void silentCameraIsShownAsItself() {
        workWithA();
        if (QTest::currentTestFailed())
            return;
        b().goAway();
        pick(bId);
        QCOMPARE(cam().endpoint->ip, b().host());

        // The home at once, and after three refreshes and a poll that B leaves unanswered.
        QCOMPARE(showingA(frame->top()), QStringList{});
        QCOMPARE(frame->shownText(QStringLiteral("cardName")), QStringLiteral("ORV-Cam-QX"));
        QCOMPARE(frame->shownText(QStringLiteral("cardAddress")), b().host());
        for (int refresh = 0; refresh < 3; ++refresh) {
            QVERIFY(frame->press(QStringLiteral("更新"), frame->top()));
            pass(2s);
        }
        pass(35s);
        QVERIFY(!cam().status);
        QCOMPARE(showingA(frame->top()), QStringList{});
        QCOMPARE(frame->shownText(QStringLiteral("cardName")), QStringLiteral("ORV-Cam-QX"));

        // The settings page: the device read fails, the fields keep their first values.
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QWidget* settings = frame->top();
        QCOMPARE(settings->objectName(), QStringLiteral("settingsScreen"));
        QCOMPARE(showingA(settings), QStringList{});
        QVERIFY(drive([&] {
            return frame->showsLabel(QStringLiteral("設定値の取得に失敗しました"), settings);
        }));
        QVERIFY(frame->showsLabel(QStringLiteral("未接続"), settings));
        QCOMPARE(showingA(settings), QStringList{});

        // The update page: B's address and device id, no firmware, no decision of A's.
        QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)"), settings));
        auto* update = qobject_cast<OtaScreen*>(frame->top());
        QVERIFY(update);
        QCOMPARE(showingA(update), QStringList{});
        QSignalSpy attached(update, &OtaScreen::attachEnded);
        QVERIFY(drive([&] { return attached.count() == 1; }));
        pass(5s);
        QCOMPARE(showingA(update), QStringList{});
        QCOMPARE(updateDeviceRows().mid(0, 3), (QStringList{bId, b().host(), QStringLiteral("—")}));
        QVERIFY(frame->showsLabel(
            QStringLiteral("Cam に接続すると、動作中バージョンと比較できます（最新: v2.0.0）。"),
            update));

        // B wakes up: the next poll brings its status to every page.
        QVERIFY(b().comeBack());
        QVERIFY(drive([&] { return cam().status.has_value(); }));
        QCOMPARE(cam().status->deviceId, bId);
        QVERIFY(drive([&] { return updateDeviceRows().value(2) == "2.0.0"; }));
        QVERIFY(frame->press(QStringLiteral("今すぐ確認"), update));
        QVERIFY(drive([&] {
            return frame->showsLabel(QStringLiteral("最新の状態です（v2.0.0）。"), update);
        }));
        QCOMPARE(showingA(update), QStringList{});

        QVERIFY(frame->press(QStringLiteral("戻る"), update));
        QVERIFY(drive([&] { return frame->top() == settings; }));
        for (const QString& value :
             {bMac, QStringLiteral("2.0.0"), QStringLiteral("充電中"), QStringLiteral("B-net")})
            QVERIFY2(frame->labelTexts(settings).join(' ').contains(value), qPrintable(value));
        QCOMPARE(showingA(settings), QStringList{});

        QVERIFY(frame->press(QStringLiteral("戻る"), settings));
        QVERIFY(drive([&] { return frame->top()->objectName() == "homeScreen"; }));
        QCOMPARE(frame->shownText(QStringLiteral("cardName")), bId);
        QCOMPARE(showingA(frame->top()), QStringList{});
    }

    // A picked again from the device list: the same camera by its MAC, so every state the holder
    // publishes meanwhile, and the card drawn from it, still show A's values, and A's update
    // decision stays.
    void sameCameraAgainKeepsItsValues() {
        workWithA();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(toString(frame->scope().otaUpdateController().state().phase),
                 toString(CloudOtaPhase::available));
        QStringList seen;
        QObject watching;
        connect(&frame->scope().cam(), &StateHolderBase::changed, &watching, [&] {
            seen.append((cam().status ? cam().status->fwVersion : QStringLiteral("none")) +
                        QLatin1Char(' ') + frame->shownText(QStringLiteral("cardName")));
        });
        QSignalSpy forgotten(&frame->scope().camNotifier(), &CamNotifier::cameraForgotten);
        a().clearRequests();
        pick(aId);
        QCOMPARE(cam().endpoint->method, DiscoveryMethod::mdns);
        // Its set-up runs again: the status, the default schedules and the status once more.
        QVERIFY(drive([&] {
            return a().requestsTo("/status").size() >= 2 &&
                   !a().requestsTo("/config/sleeptime").isEmpty();
        }));
        pass(5s);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen, QStringList(seen.size(), QStringLiteral("1.4.2 ") + aId));
        QCOMPARE(forgotten.count(), 0);
        QCOMPARE(toString(frame->scope().otaUpdateController().state().phase),
                 toString(CloudOtaPhase::available));
    }
};

ORV_TEST_MAIN(TestCameraSwitch)
#include "tst_camera_switch.moc"
