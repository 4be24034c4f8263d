#include "core/prefs_store.h"
#include "real_frame.h"
#include "screens/home_screen.h"
#include "screens/ota/ota_card_parts.h"
#include "screens/ota/ota_screen.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// What marks one camera on a page: what it reported of itself, and the name stored for it.
struct Marks {
    QString id;
    QString mac;
    QString ssid;
    QString charging;
    QString name;
};

const Marks markA{QStringLiteral("ORVQX-A001"), QStringLiteral("AA:BB:CC:00:00:0A"),
                  QStringLiteral("A-net"), QStringLiteral("満充電"), QStringLiteral("Cam A")};
const Marks markC{QStringLiteral("ORVQX-C003"), QStringLiteral("AA:BB:CC:00:00:0C"),
                  QStringLiteral("C-net"), QStringLiteral("充電中"), QStringLiteral("Cam C")};

} // namespace

// Two cameras taking turns at one address in the program's own frame in lab mode: the USB-C
// link's address, where the user plugs one camera after the other, or a typed address another
// camera took on the network. A works, then C answers there, then A again. Each time the
// connected home, the settings page and the update page show the camera that answered and
// nothing of the other, and what the program keeps per camera (the settings cache, the firmware
// last seen, the last selected camera) is written under the camera it came from. The swap is
// found by the status poll (snapshot) or by the loss recovery's probe (live).
class TestCameraSwap : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    QString address;
    // Every state the holder published with a status of another camera than its endpoint's,
    // or a device card naming another camera than the endpoint's.
    QStringList mixes;
    std::unique_ptr<QObject> watching;
    SimLiveStream* liveA_ = nullptr;
    SimLiveStream* liveC_ = nullptr;

    CamSim& a() const { return frame->cam(0); }
    CamSim& c() const { return frame->cam(1); }
    const CamState& cam() const { return frame->scope().cam().state(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done, 20min, 20); }
    void pass(Duration time) {
        frame->drive([] { return false; }, time, 20);
    }
    PreviewController& preview() const { return frame->connectedScope()->previewController(); }

    static bool inDeviceEntry(const QWidget* widget) {
        for (; widget != nullptr; widget = widget->parentWidget())
            if (widget->objectName() == "deviceEntry")
                return true;
        return false;
    }
    // The texts of `other` shown in `in`.
    QStringList showing(const Marks& other, QWidget* in) const {
        const QStringList texts{other.id, other.mac, other.ssid, other.charging, other.name};
        QStringList found;
        const auto check = [&](const QString& what, const QString& shown) {
            for (const QString& text : texts)
                if (shown.contains(text))
                    found.append(what + QStringLiteral(": ") + shown);
        };
        for (QLabel* label : frame->allShown<QLabel>(in))
            if (!inDeviceEntry(label))
                check(label->objectName(), test::fullText(label));
        for (QLineEdit* field : frame->allShown<QLineEdit>(in))
            check(field->accessibleName(), field->text());
        return found;
    }
    QStringList updateDeviceRows() const {
        QStringList rows;
        if (auto* card = frame->shown(QStringLiteral("deviceCard"), frame->top()))
            for (OtaInfoRow* row : card->findChildren<OtaInfoRow*>())
                rows.append(row->value());
        return rows;
    }
    QString stored(const QString& key) const {
        return frame->prefsStore().getString(key).value_or(QString());
    }
    QJsonObject knownFirmware() const {
        return QJsonDocument::fromJson(stored(QStringLiteral("ota_last_known_fw.map")).toUtf8())
            .object();
    }

    void watchForMixes() {
        watching = std::make_unique<QObject>();
        connect(&frame->scope().cam(), &StateHolderBase::changed, watching.get(), [this] {
            const CamState& now = cam();
            if (!now.endpoint || !now.endpoint->mac)
                return;
            const QString mac = now.endpoint->mac->toUpper();
            if (now.status && now.status->macAddress && now.status->macAddress->toUpper() != mac)
                mixes.append(
                    QStringLiteral("status of %1 under %2").arg(*now.status->macAddress, mac));
            const QString card = frame->shownText(QStringLiteral("cardName"));
            const QString named = mac == markA.mac ? markA.name : markC.name;
            if (!card.isEmpty() && card != named && card != now.endpoint->ip)
                mixes.append(QStringLiteral("card %1 for %2").arg(card, mac));
        });
    }

    void connectTo(const QString& link) {
        if (link == "usb")
            QVERIFY(frame->connectUsb());
        else
            frame->scope().cam().setManualEndpoint(address);
        QVERIFY(drive([&] {
            return cam().status && !a().requestsTo("/events").isEmpty() &&
                   frame->shownText(QStringLiteral("cardName")) == markA.name;
        }));
    }
    void startLive(SimLiveStream& stream) {
        QVERIFY(drive([&] { return frame->pressable(QStringLiteral("ライブ")) != nullptr; }));
        QVERIFY(frame->press(QStringLiteral("ライブ")));
        QVERIFY(drive([&] {
            stream.pushFrames(1);
            return preview().state().mode == PreviewMode::live && stream.hasClient();
        }));
    }
    // The camera that answers at the address is found: by the next status poll, or by the
    // loss recovery once its live stream has dropped.
    void awaitCamera(const Marks& answering, bool live, SimLiveStream& stream) {
        QVERIFY(drive([&] {
            if (live)
                stream.pushFrames(1);
            return cam().endpoint && cam().endpoint->mac == answering.mac && cam().status &&
                   cam().status->deviceId == answering.id &&
                   (!live || (preview().state().mode == PreviewMode::live && stream.hasClient()));
        }));
        QCOMPARE(cam().endpoint->ip, address);
        QCOMPARE(cam().endpoint->deviceId, std::optional<QString>(answering.id));
        QCOMPARE(frame->scope().appPrefs().state().lastSelectedMac,
                 std::optional<QString>(answering.mac));
    }

    // The home, then the settings page and the update page opened over it, show `shown`
    // (running `fw`, with `decision` on the update page) and nothing of `other`.
    void pagesShow(const Marks& shown, const Marks& other, const QString& fw,
                   const QString& decision) {
        QVERIFY(drive([&] { return frame->top()->objectName() == "homeScreen"; }));
        QCOMPARE(frame->shownText(QStringLiteral("cardName")), shown.name);
        QCOMPARE(frame->shownText(QStringLiteral("cardAddress")), address);
        QCOMPARE(showing(other, frame->top()), QStringList{});

        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QWidget* settings = frame->top();
        QCOMPARE(settings->objectName(), QStringLiteral("settingsScreen"));
        QVERIFY(drive([&] {
            return frame->showsLabel(shown.mac, settings) &&
                   !frame->shown(QStringLiteral("syncBusyLine"), settings);
        }));
        QCOMPARE(showing(other, settings), QStringList{});

        QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)"), settings));
        auto* update = qobject_cast<OtaScreen*>(frame->top());
        QVERIFY(update);
        QVERIFY(drive([&] {
            return updateDeviceRows().mid(0, 3) == QStringList{shown.id, address, fw} &&
                   frame->showsLabel(decision, update);
        }));
        QCOMPARE(showing(other, update), QStringList{});

        QVERIFY(frame->press(QStringLiteral("戻る"), update));
        QVERIFY(drive([&] { return frame->top() == settings; }));
        QVERIFY(frame->press(QStringLiteral("戻る"), settings));
        QVERIFY(drive([&] { return frame->top()->objectName() == "homeScreen"; }));
    }

    // What is kept for each camera is its own.
    void keptUnderEachCamera(bool cSeen) {
        const QString cacheA = stored(QStringLiteral("settings_cache.last_sync_") + markA.mac);
        QVERIFY2(cacheA.contains(markA.ssid) && !cacheA.contains(markC.ssid), qPrintable(cacheA));
        const QString cacheC = stored(QStringLiteral("settings_cache.last_sync_") + markC.mac);
        if (cSeen)
            QVERIFY2(cacheC.contains(markC.ssid) && !cacheC.contains(markA.ssid),
                     qPrintable(cacheC));
        const QJsonObject firmware = knownFirmware();
        QCOMPARE(firmware.value(markA.id).toString(), QStringLiteral("1.4.2"));
        if (cSeen)
            QCOMPARE(firmware.value(markC.id).toString(), QStringLiteral("2.0.0"));
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = true;
        frame->clock.setUnixSeconds(1'750'000'000);
        frame->lab.sntpServers = {};
        CamSim& first = frame->addCamera();
        first.setDeviceId(markA.id);
        first.setMac(markA.mac);
        first.setFwVersion(QStringLiteral("1.4.2"));
        first.setSsid(markA.ssid);
        first.status()["solar_charging_state"] = "Completed";
        CamSim& second = frame->addCamera();
        second.setDeviceId(markC.id);
        second.setMac(markC.mac);
        second.setFwVersion(QStringLiteral("2.0.0"));
        second.setSsid(markC.ssid);
        second.status()["solar_charging_state"] = "Charging";
        liveA_ = &frame->addLiveStream(0);
        liveC_ = &frame->addLiveStream(1);
        frame->startCloud();
        frame->offerRelease(QStringLiteral("2.0.0"), QByteArray(4096, 'x'));
        address = first.host();
        // C waits off the network until it is plugged in where A was.
        second.goAway();
        QVERIFY(frame->start({1280, 1000}));
        DevicePrefs& names = frame->scope().devicePrefs();
        names.setName(markA.mac, markA.name, markA.id);
        names.setName(markC.mac, markC.name, markC.id);
        mixes.clear();
    }

    void cleanup() {
        watching.reset();
        frame.reset();
    }

    void camerasTakeTurnsAtOneAddress_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("live");
        QTest::newRow("USB-C link, snapshot") << "usb" << false;
        QTest::newRow("USB-C link, live") << "usb" << true;
        QTest::newRow("typed address, snapshot") << "typed" << false;
        QTest::newRow("typed address, live") << "typed" << true;
    }
    void camerasTakeTurnsAtOneAddress() {
        QFETCH(QString, link);
        QFETCH(bool, live);
        connectTo(link);
        if (QTest::currentTestFailed())
            return;
        watchForMixes();
        SimLiveStream& liveA = *liveA_;
        SimLiveStream& liveC = *liveC_;

        // A, with its update decision, and its settings read and cached.
        pagesShow(markA, markC, QStringLiteral("1.4.2"), QStringLiteral("更新あり"));
        if (QTest::currentTestFailed())
            return;
        keptUnderEachCamera(false);
        if (live)
            startLive(liveA);

        // A unplugged, C plugged in at the same address.
        a().goAway();
        QVERIFY(c().comeBackAt(QHostAddress(address)));
        awaitCamera(markC, live, liveC);
        if (QTest::currentTestFailed())
            return;
        pagesShow(markC, markA, QStringLiteral("2.0.0"),
                  QStringLiteral("最新の状態です（v2.0.0）。"));
        if (QTest::currentTestFailed())
            return;
        keptUnderEachCamera(true);

        // A back in its place: A as itself again, and C's values kept as C's.
        if (live)
            QVERIFY(drive([&] {
                liveC.pushFrames(1);
                return preview().state().mode == PreviewMode::live && liveC.hasClient();
            }));
        c().goAway();
        QVERIFY(a().comeBack());
        awaitCamera(markA, live, liveA);
        if (QTest::currentTestFailed())
            return;
        pagesShow(markA, markC, QStringLiteral("1.4.2"), QStringLiteral("更新あり"));
        if (QTest::currentTestFailed())
            return;
        keptUnderEachCamera(true);
        QCOMPARE(mixes, QStringList{});
    }

    // The swap found while the update page is open over the settings page: both start again
    // for the camera that answered, and nothing the pages read for A reaches C.
    void pagesOpenDuringTheSwapStartAgain() {
        connectTo(QStringLiteral("usb"));
        if (QTest::currentTestFailed())
            return;
        watchForMixes();
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QWidget* settings = frame->top();
        QVERIFY(drive([&] {
            return frame->showsLabel(markA.mac, settings) &&
                   frame->showsLabel(QStringLiteral("更新あり"), settings) &&
                   !frame->shown(QStringLiteral("syncBusyLine"), settings);
        }));
        QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)"), settings));
        auto* update = qobject_cast<OtaScreen*>(frame->top());
        QVERIFY(update);
        QVERIFY(drive([&] {
            return updateDeviceRows().mid(0, 3) ==
                   QStringList{markA.id, address, QStringLiteral("1.4.2")};
        }));

        a().goAway();
        QVERIFY(c().comeBackAt(QHostAddress(address)));
        // The status poll under the pages finds C.
        QVERIFY(drive([&] { return cam().endpoint && cam().endpoint->mac == markC.mac; }));
        QVERIFY(drive([&] {
            return updateDeviceRows().mid(0, 3) ==
                       QStringList{markC.id, address, QStringLiteral("2.0.0")} &&
                   frame->showsLabel(QStringLiteral("最新の状態です（v2.0.0）。"), update);
        }));
        QCOMPARE(frame->top(), update);
        QCOMPARE(showing(markA, update), QStringList{});
        QVERIFY(frame->press(QStringLiteral("戻る"), update));
        QVERIFY(drive([&] {
            return frame->top() == settings && frame->showsLabel(markC.mac, settings) &&
                   !frame->shown(QStringLiteral("syncBusyLine"), settings);
        }));
        QCOMPARE(showing(markA, settings), QStringList{});
        QVERIFY(!frame->showsLabel(QStringLiteral("更新あり"), settings));
        keptUnderEachCamera(true);
        QCOMPARE(mixes, QStringList{});
    }

    // The configuration does not say whose it is. Read while the cameras change places (A
    // refuses the first attempt, C answers the second), it goes to the camera that answered and
    // is never cached under the one selected before: the status read after it tells.
    void configurationReadDuringTheSwap() {
        connectTo(QStringLiteral("usb"));
        if (QTest::currentTestFailed())
            return;
        watchForMixes();
        a().failConfig(1);
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QWidget* settings = frame->top();
        QVERIFY(drive([&] {
            return !frame->log()
                        .linesStartingWith(QStringLiteral("[SettingsSync] GET /config attempt 1"))
                        .isEmpty();
        }));
        a().goAway();
        QVERIFY(c().comeBackAt(QHostAddress(address)));
        QVERIFY(drive([&] {
            return cam().endpoint && cam().endpoint->mac == markC.mac &&
                   frame->showsLabel(markC.mac, settings) &&
                   !frame->shown(QStringLiteral("syncBusyLine"), settings) &&
                   !stored(QStringLiteral("settings_cache.last_sync_") + markC.mac).isEmpty();
        }));
        QCOMPARE(showing(markA, settings), QStringList{});
        QCOMPARE(stored(QStringLiteral("settings_cache.last_sync_") + markA.mac), QString());
        QVERIFY(
            stored(QStringLiteral("settings_cache.last_sync_") + markC.mac).contains(markC.ssid));
        QCOMPARE(mixes, QStringList{});
    }
};

ORV_TEST_MAIN(TestCameraSwap)
#include "tst_camera_swap.moc"
