/*
 * Tests the settings page's state in both directions and the cards that show it. applyConfig
 * merges a device configuration into a previous state, with night and sleep times shifted by the
 * offset of the country, and the body builders turn a state back into request bodies. The card
 * tests hand a state to showState and then find the resulting widgets by object name. Data-driven
 * tests pair each _data slot with the slot of the same name through QTest columns.
 */
#include "core/json.h"
#include "screens/settings/image_card.h"
#include "screens/settings/schedule_card.h"
#include "screens/settings/settings_screen_state.h"
#include "screens/settings/sync_banners.h"
#include "test_main.h"
#include "ui/app_theme.h"

#include <QComboBox>
#include <QLabel>

using namespace orv;

namespace {

using Tod = std::optional<TimeOfDay>;

// Builds a configuration whose night mode is always "On". A network section is added only when a
// country is given, so passing nullopt tests an absent network section.
DeviceConfig nightConfig(std::optional<QString> country, std::optional<QString> start,
                         std::optional<QString> end) {
    DeviceConfig config;
    if (country)
        config.network = DeviceNetworkConfig{QStringLiteral("halow"), true, country};
    config.nightmode = DeviceNightmodeConfig{QStringLiteral("On"), start, end};
    return config;
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Searches the whole subtree, optionally by object name, and returns the first match that is
// visible relative to parent. It returns nullptr when none is, which lets a test tell the live
// widget apart from hidden alternatives.
template <typename T> T* visibleChild(QWidget* parent, const QString& name = QString()) {
    for (T* child : parent->findChildren<T*>(name))
        if (child->isVisibleTo(parent))
            return child;
    return nullptr;
}

} // namespace

// Lets QTest columns and QFETCH carry these types.
Q_DECLARE_METATYPE(DeviceConfig)
Q_DECLARE_METATYPE(Tod)

class TestSettingsScreenState : public QObject {
    Q_OBJECT
private slots:
    void applyConfigTimes_data() {
        QTest::addColumn<QString>("countryBefore");
        QTest::addColumn<DeviceConfig>("config");
        QTest::addColumn<QString>("country");
        QTest::addColumn<Tod>("start");
        QTest::addColumn<Tod>("end");
        // These must equal the times applyConfigTimes puts in the previous state, or the rows that
        // expect the old times keep would fail.
        const Tod previousStart = TimeOfDay{21, 30};
        const Tod previousEnd = TimeOfDay{6, 15};
        // The country of the same configuration sets the offset of its times.
        QTest::newRow("US 10:00-20:00") << "JP" << nightConfig("US", "10:00", "20:00") << "US"
                                        << Tod(TimeOfDay{10, 0}) << Tod(TimeOfDay{20, 0});
        // With JP at 540 minutes, 10:00 becomes 19:00 and 20:00 wraps to 05:00, whatever country
        // was set before.
        QTest::newRow("JP 10:00-20:00") << "US" << nightConfig("JP", "10:00", "20:00") << "JP"
                                        << Tod(TimeOfDay{19, 0}) << Tod(TimeOfDay{5, 0});
        // The country stays JP and its 540-minute offset is used.
        QTest::newRow("no network section keeps JP")
            << "JP" << nightConfig(std::nullopt, "10:00", "20:00") << "JP" << Tod(TimeOfDay{19, 0})
            << Tod(TimeOfDay{5, 0});
        // CN is not taken as the country, so JP and its offset stay.
        QTest::newRow("unknown country ignored")
            << "JP" << nightConfig("CN", "10:00", "20:00") << "JP" << Tod(TimeOfDay{19, 0})
            << Tod(TimeOfDay{5, 0});
        // A time that does not parse as hours and minutes leaves that one time at its previous
        // value, while the other still converts.
        QTest::newRow("1000 keeps the previous time")
            << "JP" << nightConfig("JP", "1000", "20:00") << "JP" << previousStart
            << Tod(TimeOfDay{5, 0});
        QTest::newRow("ab:cd keeps the previous time")
            << "JP" << nightConfig("JP", "10:00", "ab:cd") << "JP" << Tod(TimeOfDay{19, 0})
            << previousEnd;
        QTest::newRow("absent keeps the previous times")
            << "JP" << nightConfig("JP", std::nullopt, std::nullopt) << "JP" << previousStart
            << previousEnd;
        // Parsed values are wrapped into the day, not rejected: 24:75 is 1515 minutes, and 1515
        // mod 1440 gives 1:15. -1:00 is -60 minutes, which wraps to 1380, that is 23:00.
        QTest::newRow("out of range still converts")
            << "US" << nightConfig("US", "24:75", "-1:00") << "US" << Tod(TimeOfDay{1, 15})
            << Tod(TimeOfDay{23, 0});
    }
    void applyConfigTimes() {
        QFETCH(QString, countryBefore);
        QFETCH(DeviceConfig, config);
        SettingsScreenState before;
        before.countryCode = countryBefore;
        before.nightStart = TimeOfDay{21, 30};
        before.nightEnd = TimeOfDay{6, 15};
        // applyConfig returns a new state and leaves before untouched.
        const SettingsScreenState after = applyConfig(before, config);
        QTEST(after.countryCode, "country");
        QTEST(after.nightStart, "start");
        QTEST(after.nightEnd, "end");
        // Every row's night mode is "On", so the switch must be on in each case.
        QVERIFY(after.nightOn);
    }

    void applyConfigSections() {
        SettingsScreenState before;
        before.ssidCtrl = QStringLiteral("typed");
        before.passCtrl = QStringLiteral("secret");
        before.nightOn = true;
        before.sleepOn = true;

        // Absent sections change nothing.
        SettingsScreenState same = applyConfig(before, DeviceConfig{});
        QCOMPARE(same.ssidCtrl, QStringLiteral("typed"));
        QCOMPARE(same.passCtrl, QStringLiteral("secret"));
        QVERIFY(same.nightOn && same.sleepOn);

        // The network section has no SSID and no country, so the default country (JP, as the
        // bodies test shows) sets the offset for the sleep times below.
        DeviceConfig config;
        config.network = DeviceNetworkConfig{std::nullopt, true, std::nullopt};
        config.image = DeviceImageConfig{QStringLiteral("4K"), QStringLiteral("2min")};
        config.nightmode = DeviceNightmodeConfig{QStringLiteral("on"), std::nullopt, std::nullopt};
        config.sleeptime =
            DeviceSleeptimeConfig{std::nullopt, QStringLiteral("00:00"), QStringLiteral("08:00")};
        const SettingsScreenState after = applyConfig(before, config);
        // No SSID in the answer keeps the field; the passphrase never comes back.
        QCOMPARE(after.ssidCtrl, QStringLiteral("typed"));
        QCOMPARE(after.passCtrl, QString());
        // Taken as they come, also outside the page's choices.
        QCOMPARE(after.resolution, QStringLiteral("4K"));
        QCOMPARE(after.captureInterval, QStringLiteral("2min"));
        // Only "On" exactly is on.
        QVERIFY(!after.nightOn);
        // An absent on/off keeps the switch; the times convert at 540.
        QVERIFY(after.sleepOn);
        // 00:00 plus 540 minutes gives 09:00, and 08:00 gives 17:00.
        QCOMPARE(after.sleepStart, Tod(TimeOfDay{9, 0}));
        QCOMPARE(after.sleepEnd, Tod(TimeOfDay{17, 0}));
    }

    void tzOffset_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<qint64>("offset");
        // Of the codes tested, only JP has a nonzero offset.
        QTest::newRow("JP") << "JP" << qint64(540);
        for (const char* code : {"US", "DE", "FR", "GB", "KR", "SG"})
            QTest::newRow(code) << code << qint64(0);
    }
    void tzOffset() {
        QFETCH(QString, country);
        SettingsScreenState state;
        state.countryCode = country;
        QTEST(state.tzOffsetMin(), "offset");
    }

    void bodies() {
        SettingsScreenState state;
        // A blank SSID is sent as it is, not trimmed. An empty passphrase goes out as null, and
        // the default country is JP.
        state.ssidCtrl = QStringLiteral("  ");
        QCOMPARE(json::dump(networkBody(state).toJson()),
                 QByteArray(R"({"wifi_ssid":"  ","wifi_passphrase":null,"country_code":"JP"})"));
        state.nightOn = true;
        state.nightEnd = TimeOfDay{5, 0};
        // The offset is subtracted on the way out. 05:00 minus 540 minutes wraps to 20:00, and an
        // unset start becomes null.
        QCOMPARE(json::dump(nightmodeBody(state, 540).toJson()),
                 QByteArray(R"({"onoff":"On","start":null,"end":"20:00"})"));
        state.sleepStart = TimeOfDay{9, 0};
        state.sleepEnd = TimeOfDay{17, 0};
        // The sleep switch is off by default, so "Off" is sent. With offset 0 the times pass
        // unchanged.
        QCOMPARE(json::dump(sleeptimeBody(state, 0).toJson()),
                 QByteArray(R"({"onoff":"Off","start":"09:00","end":"17:00"})"));
    }

    void captureIntervalChoices_data() {
        QTest::addColumn<qint64>("appType");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("saveEnabled");
        // appType 3 offers the fast list, 1 and 6 the slow list, and the other tested types (0, 2,
        // 7, -1) the whole list.
        const QStringList fast{"0.5sec", "1sec", "5sec", "10sec"};
        const QStringList slow{"1min", "10min", "60min"};
        const QStringList all = fast + slow;
        QTest::newRow("3 with 1sec") << qint64(3) << "1sec" << fast << false << true;
        // A value outside the offered list is put first with a marker suffix. The note is then
        // shown and saving is disabled.
        QTest::newRow("3 with 1min")
            << qint64(3) << "1min" << QStringList{text("1min（現在値・リスト外）")} + fast << true
            << false;
        QTest::newRow("1 with 60min") << qint64(1) << "60min" << slow << false << true;
        QTest::newRow("6 with 60min") << qint64(6) << "60min" << slow << false << true;
        QTest::newRow("6 with 0.5sec")
            << qint64(6) << "0.5sec" << QStringList{text("0.5sec（現在値・リスト外）")} + slow
            << true << false;
        QTest::newRow("0 with 10min") << qint64(0) << "10min" << all << false << true;
        QTest::newRow("2 with 5sec") << qint64(2) << "5sec" << all << false << true;
        // "10m" is not a token of any list, so even the whole list gets the extra first entry.
        QTest::newRow("7 with 10m")
            << qint64(7) << "10m" << QStringList{text("10m（現在値・リスト外）")} + all << true
            << false;
        QTest::newRow("-1 with 1min") << qint64(-1) << "1min" << all << false << true;
    }
    void captureIntervalChoices() {
        QFETCH(qint64, appType);
        QFETCH(QString, value);
        QFETCH(QStringList, items);
        QFETCH(bool, note);
        QFETCH(bool, saveEnabled);
        ImageCard card;
        SettingsScreenState state;
        state.appType = appType;
        state.captureInterval = value;
        card.showState(state);
        card.show();
        auto* combo = visibleChild<QComboBox>(&card);
        QVERIFY(combo);
        // The combo's name carries the type and the value, which proves visibleChild found the one
        // built for this state.
        QCOMPARE(combo->objectName(),
                 QStringLiteral("capture_interval_%1_%2").arg(appType).arg(value));
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown.append(combo->itemText(i));
        QCOMPARE(shown, items);
        // The out-of-list entry sits at index 0. Otherwise the current value is selected where it
        // is in the list.
        QCOMPARE(combo->currentIndex(), note ? 0 : int(items.indexOf(value)));
        QCOMPARE(card.findChild<QLabel*>("intervalOutOfList")->isVisibleTo(&card), note);
        QCOMPARE(card.findChild<QPushButton*>("saveImage")->isEnabled(), saveEnabled);
        // Picking an allowed token makes it savable.
        if (note) {
            // The first token the page offers for this type replaces the out-of-list value.
            state.captureInterval = ::orv::captureIntervalChoices(appType).first();
            card.showState(state);
            QVERIFY(card.findChild<QPushButton*>("saveImage")->isEnabled());
            QVERIFY(!card.findChild<QLabel*>("intervalOutOfList")->isVisibleTo(&card));
        }
    }

    // A resolution that matches no segment leaves every segment unchecked. A matching one checks
    // only its own segment.
    void resolutionOutsideTheChoicesSelectsNoSegment() {
        ImageCard card;
        SettingsScreenState state;
        state.resolution = QStringLiteral("fhd");
        card.showState(state);
        for (QPushButton* segment :
             card.findChildren<QPushButton*>(QRegularExpression("^resolution_")))
            QVERIFY(!segment->isChecked());
        state.resolution = QStringLiteral("720p");
        card.showState(state);
        QVERIFY(card.findChild<QPushButton*>("resolution_720p")->isChecked());
        QVERIFY(!card.findChild<QPushButton*>("resolution_FullHD")->isChecked());
    }

    // The banners and the error lines follow a change of theme while the page is open.
    void coloursFollowTheTheme() {
        // Both widgets are children of the page, so changing the page's palette reaches them.
        QWidget page;
        page.resize(600, 300);
        page.setPalette(AppTheme::light());
        auto* banner = new SyncErrorBanner(&page);
        banner->resize(500, 120);
        auto* card = new ImageCard(&page);
        auto* error = card->findChild<QLabel*>("intervalOutOfList");
        // Inside the card's rounded edge, where no child covers it.
        auto edge = [banner] { return banner->grab().toImage().pixelColor(6, 60); };
        // The banner pixel and the label colour are checked after each palette change. Switching
        // back to light shows they follow every change, not just the first.
        QCOMPARE(edge(), QColor(0xFF, 0xDA, 0xD6));
        QCOMPARE(error->palette().color(QPalette::WindowText), QColor(0xBA, 0x1A, 0x1A));
        page.setPalette(AppTheme::dark());
        QCOMPARE(edge(), QColor(0x93, 0x00, 0x0A));
        QCOMPARE(error->palette().color(QPalette::WindowText), QColor(0xFF, 0xB4, 0xAB));
        page.setPalette(AppTheme::light());
        QCOMPARE(edge(), QColor(0xFF, 0xDA, 0xD6));
        QCOMPARE(error->palette().color(QPalette::WindowText), QColor(0xBA, 0x1A, 0x1A));
    }

    void sleepExampleLine() {
        ScheduleCard card({.title = QStringLiteral("Sleep"), .note = {}, .example = true});
        // The US English locale makes the times 12-hour, hence "9:00 AM".
        card.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        card.show();
        auto* line = card.findChild<QLabel*>("scheduleExample");
        // With the schedule on and both times set, the example line appears and the two time rows
        // show the formatted times.
        card.showState(true, TimeOfDay{9, 0}, TimeOfDay{17, 0}, false);
        QVERIFY(line->isVisibleTo(&card));
        QCOMPARE(line->text(), text("例：毎日 9:00 AM–5:00 PM は転送停止"));
        QStringList rows;
        for (QLabel* value : card.findChildren<QLabel*>("timeValue"))
            rows.append(value->text());
        QCOMPARE(rows, (QStringList{"9:00 AM", "5:00 PM"}));
        card.showState(false, TimeOfDay{9, 0}, TimeOfDay{17, 0}, false);
        QVERIFY(!line->isVisibleTo(&card));
        // The rows pick only while the schedule is on.
        QVERIFY(!card.findChild<QPushButton*>("startRow")->isEnabled());
        // A missing start hides the example line, and the start row shows the unset placeholder.
        card.showState(true, std::nullopt, TimeOfDay{17, 0}, false);
        QVERIFY(!line->isVisibleTo(&card));
        QCOMPARE(card.findChildren<QLabel*>("timeValue").first()->text(), text("未設定"));
    }
};

ORV_TEST_MAIN(TestSettingsScreenState)
#include "tst_settings_screen_state.moc"
