/*
 * Drives the settings screen end to end against a simulated camera. Each slot gets a fresh
 * PageFixture from init, connects the camera so its connect-time set-up runs, pushes a
 * SettingsScreen onto the app's navigator and waits for syncEnded. It then checks the screen's
 * state, the cached entry in the store, the bodies the camera received and the texts shown. Two
 * kinds of wait are used: network() polls in real time for the camera's answers, while f->drive is
 * used where the page's own timers matter, and the timing checks show it moving the fake clock.
 * Scripted answers are set before the action they affect, and clearRequests runs just before the
 * action whose requests are counted.
 */
#include "choose_control.h"
#include "core/json.h"
#include "core/prefs_store.h"
#include "frame/orvcam_app.h"
#include "page_fixture.h"
#include "screens/settings/settings_screen.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/busy_controls.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/pull_refresh_area.h"
#include "wheel_strokes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimeEdit>
#include <algorithm>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Store key under which the page keeps the camera's last configuration, one per camera MAC. Tests
// check only whether an entry exists and what it holds, never its exact spelling.
const QString cacheKey = QStringLiteral("settings_cache.last_sync_") + test::PageFixture::camMac;

// Turns the UTF-8 literals in this file, mostly the screen's Japanese texts, into QString, so
// comparisons do not depend on the execution character set.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Waits on the network alone: a camera that answers needs no fake time.
bool network(const std::function<bool()>& done, int boundMs = 10000) {
    // The bound is real time, so a camera that never answers fails the wait after boundMs instead
    // of hanging the run.
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < boundMs)
        test::settle(5);
    // Checks once more after the loop, so a condition met on the last settle still counts even if
    // the bound has just run out.
    return done();
}

// One wheel notch over the middle of `target`, delivered to it and on to its parents as the
// toolkit delivers the system's wheel.
void wheelNotch(QWidget* target, int direction) {
    // The step is sent to the top-level window at the target's centre, mapped into window
    // coordinates, so the toolkit's own routing picks the receiver. An angle of 120 is one
    // standard wheel notch, and the sign of `direction` sets the way it turns.
    QWidget* window = target->window();
    test::sendWheelStep(window, target->mapTo(window, target->rect().center()),
                        {.angle = 120 * direction});
}

// A drag of the mouse over the list: pressed near its top, moved down by `by` in a few steps,
// released.
void dragDown(QWidget* viewport, int by) {
    // The drag starts 30 px below the viewport's top edge, at its horizontal middle, so it begins
    // inside the list's first rows.
    const QPoint from(viewport->width() / 2, 30);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Four moves of a quarter each. With by = 100 the pointer is at 25, 50, 75 and 100 px below
    // the start, so the area sees a gradual pull rather than a jump.
    for (int step = 1; step <= 4; ++step) {
        const QPoint to = from + QPoint(0, by * step / 4);
        // The moves report no changed button but keep LeftButton in the held buttons, the way a
        // real drag with the button down does.
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    // Released at the last move's point, so the release adds no extra distance.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, by));
}

} // namespace

// Each test slot gets a new fixture and a new page. The fake clock lives as long as the test
// object, and every fixture built in init is handed this same clock.
class TestSettingsScreen : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Rebuilt in init and dropped in cleanup, so no scripted answer, recorded request or store
    // write carries over from one slot to the next.
    std::unique_ptr<test::PageFixture> f;
    // QPointer nulls itself when the page is deleted. closedWhileTheConfigReadIsHeld relies on
    // this to see that the page is gone.
    QPointer<SettingsScreen> page;

    // Defaults to a USB-direct camera that reports its MAC. Only this combination makes the page
    // show the network card and gives the cache a key.
    CamEndpoint endpoint(DiscoveryMethod method = DiscoveryMethod::usbDirect,
                         bool withMac = true) const {
        return f->endpoint(method, withMac);
    }

    // The set-up counts as finished once the camera has received any request to "/events". This
    // makes the camera's request log the only sign that is waited on.
    bool setUpDone() const { return !f->cam->requestsTo("/events").isEmpty(); }

    // Selects the simulated camera and lets the connect-time set-up run to its end.
    void connectCamera(CamEndpoint selected) {
        // The endpoint is moved in because the argument is taken by value.
        f->notifier.selectEndpoint(std::move(selected));
        // QVERIFY returns from this helper on failure. The calling slot goes on, but QtTest still
        // records the failure.
        QVERIFY(network([&] { return setUpDone(); }));
    }

    void openPage() {
        // Built from the shared fake clock and the fixture's notifier, link, app prefs and store.
        // Any sync it starts goes through the same simulated camera the test scripts.
        page = new SettingsScreen({clock, f->notifier, f->link, f->appPrefs, f->store});
        // The style animates busy bars on real timers: the driver would never see the event loop
        // quiet while one shows, so they are made still; whether they show is what counts here.
        for (QProgressBar* bar : page->findChildren<QProgressBar*>())
            bar->setRange(0, 1);
        // Pushed above the app's root page, so the navigator depth becomes 2 (see
        // escapeAndBackClose).
        f->app->navigator()->push(page);
    }

    // The spy's count is cumulative. syncs(spy, 2) therefore waits for a second syncEnded on the
    // same spy, not for two more.
    bool syncs(QSignalSpy& spy, int count) {
        return f->drive([&] { return spy.count() >= count; });
    }

    // Returns the first child with this object name that would be shown within the app window. A
    // hidden duplicate, or a widget on a collapsed card, counts as absent, so `!visible(...)`
    // means "not on screen".
    template <typename T = QWidget> T* visible(const QString& name, QWidget* in = nullptr) const {
        QWidget* root = in ? in : page.data();
        for (T* widget : root->findChildren<T*>(name))
            if (widget->isVisibleTo(f->app.get()))
                return widget;
        return nullptr;
    }
    // Cards are looked up without a visibility check, because they only scope later button and
    // switch lookups.
    QWidget* card(const char* name) const { return page->findChild<QWidget*>(name); }

    PullRefreshArea* list() const { return page->findChild<PullRefreshArea*>("settingsList"); }
    // Counts every GET of "/config" the camera has logged since its last clearRequests. Callers
    // compare a before/after pair.
    qsizetype configReads() const { return f->cam->requestsTo("/config").size(); }
    // A sync would ask the camera at once, and the camera answers in real time.
    bool readsConfigAfter(qsizetype before) {
        // The 300 ms bound makes this a negative check: false means no new read started within
        // that time. This holds because a real sync would ask the camera at once.
        return network([&] { return configReads() > before; }, 300);
    }

    // Opens the page on a camera that answered, with a new SSID typed and not saved.
    QLineEdit* openWithTypedSsid() {
        // This helper exists so dragPull can tell a refresh apart from no refresh: a refresh would
        // overwrite the typed SSID with the camera's value.
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        // Returns null rather than failing, so the caller's QVERIFY reports the failure inside its
        // own slot.
        if (!syncs(synced, 1))
            return nullptr;
        auto* ssid = visible<QLineEdit>("ssidField");
        ssid->setFocus();
        // Selecting everything first makes the typed keys replace the SSID read from the camera
        // instead of appending to it.
        ssid->selectAll();
        QTest::keyClicks(ssid, QStringLiteral("typed-ssid"));
        // The text must also have reached the page's state, not just the field. This proves the
        // edit is held as unsaved state.
        return page->state().ssidCtrl == QStringLiteral("typed-ssid") ? ssid : nullptr;
    }

private slots:
    // The camera's status and config are changed per test before connecting. The page options turn
    // the time servers off and the events endpoint on, and setUpDone waits on that endpoint.
    void init() {
        f = std::make_unique<test::PageFixture>(
            clock, test::PageOptions{.timeServers = QStringList{}, .events = true});
    }
    // Destroys the fixture, and with it the camera, store and app, after every slot, including
    // slots that failed halfway.
    void cleanup() { f.reset(); }

    // Configuration read ok or failing × status read ok or failing × a status already known.
    void syncTable_data() {
        // Eight rows cover every combination. appType is the value the page should end with.
        QTest::addColumn<bool>("configOk");
        QTest::addColumn<bool>("statusOk");
        QTest::addColumn<bool>("statusKnown");
        QTest::addColumn<qint64>("appType");
        for (bool configOk : {true, false})
            for (bool statusOk : {true, false})
                for (bool known : {true, false})
                    QTest::addRow("config %s, status %s, %s", configOk ? "ok" : "failing",
                                  statusOk ? "ok" : "failing", known ? "known" : "none")
                        << configOk << statusOk << known
                        << qint64(statusOk ? 1
                                  : known  ? 6
                                           : 3);
    }
    void syncTable() {
        QFETCH(bool, configOk);
        QFETCH(bool, statusOk);
        QFETCH(bool, statusKnown);
        // Set to 6 before connecting, so a status learned at connect time can be told apart from
        // the fresh read, which answers 1.
        f->cam->status()["app_type"] = 6;
        if (!statusKnown) // the set-up's two reads and the clock sync's closing read
            f->cam->script("/status", {SimAnswer::withStatus(500), SimAnswer::withStatus(500),
                                       SimAnswer::withStatus(500)});
        connectCamera(endpoint());
        // Confirms the scripted failures above really left the notifier without a status before
        // the page opens.
        QCOMPARE(f->notifier.state().status.has_value(), statusKnown);

        f->cam->status()["app_type"] = 1;
        if (!statusOk)
            f->cam->script("/status", {SimAnswer::withStatus(500)});
        // Three failures in a row. The page tries "/config" three times before giving up, so the
        // failing rows expect three reads and the others one.
        if (!configOk)
            f->cam->failConfig(3);
        // Clears the connect-time requests, so the "/config" count below covers only the page's
        // own reads.
        f->cam->clearRequests();
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));

        const SettingsScreenState& s = page->state();
        QCOMPARE(s.syncing, false);
        QCOMPARE(s.syncError, !configOk);
        QCOMPARE(s.offline, false);
        // QTEST compares against the appType column of the current row.
        QTEST(s.appType, "appType");
        QCOMPARE(f->cam->requestsTo("/config").size(), configOk ? 1 : 3);
        // The cache is written only when the read succeeded. A failed sync leaves no entry.
        QCOMPARE(f->store.getString(cacheKey).has_value(), configOk);
        QCOMPARE(f->shows(text("設定値の取得に失敗しました")), !configOk);
        // The cached-view banner never shows in this test, because offline editing is never
        // chosen.
        QVERIFY(!f->shows(text("キャッシュ表示中（実機未同期）")));
        QVERIFY(!visible("syncBusyLine"));
        if (configOk) {
            // The set-up's default schedule, read back and shown in local time.
            QVERIFY(s.nightOn);
            // The set-up's default 19:00 to 05:00 is shown in local time. postedBodies shows the
            // camera storing it as 10:00 to 20:00 for JP.
            QCOMPARE(s.nightStart, std::optional(TimeOfDay{19, 0}));
            QCOMPARE(s.nightEnd, std::optional(TimeOfDay{5, 0}));
            QCOMPARE(s.resolution, QStringLiteral("FullHD"));
        } else {
            // When the config read fails, the night schedule stays empty instead of falling back
            // to the seeded status.
            QVERIFY(!s.nightOn);
            QCOMPARE(s.nightStart, std::nullopt);
        }
        // The fresh status is used for the app type only.
        if (statusKnown)
            QCOMPARE(f->notifier.state().status->appType, qint64(6));
    }

    // A camera that could not read a section leaves it out and says so; the page applies the
    // rest and the cache keeps the camera's list.
    void partialFailures() {
        connectCamera(endpoint());
        // The camera answers "/config" without these two sections and lists them as failed.
        f->cam->setConfigPartialFailures({QStringLiteral("nightmode"), QStringLiteral("image")});
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QVERIFY(!page->state().syncError);
        // Night mode and image keep the page's defaults (off, no start, "720p"), while the sleep
        // schedule from a section that did arrive is applied.
        QVERIFY(!page->state().nightOn);
        QCOMPARE(page->state().nightStart, std::nullopt);
        QCOMPARE(page->state().resolution, QStringLiteral("720p"));
        QCOMPARE(page->state().sleepStart, std::optional(TimeOfDay{9, 0}));
        const Json cached = json::parse(f->store.getString(cacheKey)->toUtf8());
        QVERIFY(!cached.contains("nightmode") && !cached.contains("image"));
        // The camera's failure list is cached as it came, in its order, next to the sections that
        // did arrive.
        QCOMPARE(json::dump(cached["_partial_failures"]), QByteArray(R"(["nightmode","image"])"));
    }

    void seededFromTheLastStatusAndTheSettings() {
        // The status and the config disagree on the SSID on purpose. The field must show the
        // status value, because the config read is silenced below.
        f->cam->status()["wifi_ssid"] = "from-status";
        f->cam->status()["night_mode"] = true;
        f->cam->status()["country_code"] = "CN";
        connectCamera(endpoint());
        f->appPrefs.update(f->appPrefs.state().copyWith({.subnetOverride = "192.168.50"}));
        f->cam->config()["network"]["wifi_ssid"] = "from-config";
        // Three silences hold every try of the page's config read, so what is checked below is the
        // seed alone, with the sync still busy.
        f->cam->script("/config",
                       {SimAnswer::silence(), SimAnswer::silence(), SimAnswer::silence()});
        openPage();
        test::settle(20);
        QCOMPARE(page->state().ssidCtrl, QStringLiteral("from-status"));
        QVERIFY(page->state().nightOn);
        // The seeded country is JP even though the status says "CN", and the offset is 540 minutes
        // (UTC+9), which matches JP.
        QCOMPARE(page->state().countryCode, QStringLiteral("JP"));
        QCOMPARE(page->state().tzOffsetMin(), qint64(540));
        // The subnet comes from the app preferences updated after connecting, so the page reads
        // the current prefs when it opens.
        QCOMPARE(page->state().subnetCtrl, QStringLiteral("192.168.50"));
        QVERIFY(visible("syncBusyLine"));
        QCOMPARE(visible<QLineEdit>("ssidField")->text(), QStringLiteral("from-status"));
    }

    // GET "/config" only after the set-up wrote its defaults, or after 6 s when it takes longer.
    void connectInitGate_data() {
        // In both rows the camera is selected without waiting for the set-up, so the page opens
        // while the set-up is still running.
        QTest::addColumn<bool>("setUpHangs");
        QTest::newRow("set-up ends after a retry") << false;
        QTest::newRow("set-up hangs") << true;
    }
    void connectInitGate() {
        QFETCH(bool, setUpHangs);
        // Three silences keep the set-up's night-mode post from ever completing.
        if (setUpHangs)
            f->cam->script("/config/nightmode",
                           {SimAnswer::silence(), SimAnswer::silence(), SimAnswer::silence()});
        else
            f->cam->script("/config/nightmode", {SimAnswer::withStatus(500)});
        std::optional<Duration> configAt;
        // Records the fake-clock time of the first "/config" request only. Later reads do not move
        // it until it is reset before the pull.
        connect(f->cam.get(), &CamSim::requestReceived, this, [&](const QByteArray& path) {
            if (path == "/config" && !configAt)
                configAt = clock.elapsed();
        });
        // Selected directly instead of through connectCamera, so the page opens at once and its
        // wait for the set-up can be measured.
        f->notifier.selectEndpoint(endpoint());
        const Duration openedAt = clock.elapsed();
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QVERIFY(configAt);
        const QStringList lines = f->cam->requestLines();
        const qsizetype config = lines.indexOf("GET /config");
        if (setUpHangs) {
            // When the set-up hangs, the page waits exactly connectInitWait and then reads. The
            // sleep-time post never went out before that read.
            QCOMPARE(*configAt - openedAt, SettingsScreen::connectInitWait);
            QVERIFY(!lines.mid(0, config).contains("POST /config/sleeptime"));
        } else {
            // After the retried night-mode post (1.2 s), the sleep-time post and the status read.
            QCOMPARE(*configAt - openedAt, Duration(1200));
            const qsizetype sleep = lines.indexOf("POST /config/sleeptime");
            QVERIFY(sleep >= 0 && sleep < config);
            QVERIFY(lines.indexOf("GET /status", sleep) < config);
        }
        // Lets the set-up finish, even in the hanging row, before the pull is tested.
        QVERIFY(f->drive([&] { return setUpDone(); }));

        // A later pull does not wait: the set-up is over.
        configAt.reset();
        const Duration pulledAt = clock.elapsed();
        // F5 starts the same refresh as a pull. The indicator must show while the sync runs and
        // hide once it ends.
        QTest::keyClick(page, Qt::Key_F5);
        QVERIFY(visible("refreshIndicator"));
        QVERIFY(syncs(synced, 2));
        // The read starts at the moment of the pull, with no wait, because the set-up is over.
        QCOMPARE(*configAt, pulledAt);
        QVERIFY(!visible("refreshIndicator"));
    }

    void closedWhileTheConfigReadIsHeld_data() {
        // In one row the page is only popped. In the other it is also deleted, so the held answer
        // arrives at a dead receiver.
        QTest::addColumn<bool>("deleted");
        QTest::newRow("popped") << false;
        QTest::newRow("popped and deleted") << true;
    }
    void closedWhileTheConfigReadIsHeld() {
        QFETCH(bool, deleted);
        connectCamera(endpoint());
        SimAnswer held;
        // The answer is held for 300 ms of real time, long enough to pop the page while the read
        // is in flight.
        held.delayMs = 300;
        f->cam->script("/config", {held});
        openPage();
        QVERIFY(f->drive([&] { return !f->cam->requestsTo("/config").isEmpty(); }));
        QVERIFY(f->app->navigator()->pop());
        if (deleted) {
            // Flushes the pending deleteLater, so the page is really destroyed before the answer
            // arrives.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!page);
        }
        // The answer comes in real time; fake time stands still.
        test::settle(600);
        QVERIFY(network([&] { return !page || !page->isVisible(); }));
        test::settle(100);
        // A late answer for a closed page is neither cached nor reported to the user.
        QVERIFY(!f->store.getString(cacheKey));
        QCOMPARE(f->app->messenger()->currentText(), QString());
    }

    // The camera went while its configuration was on the way: nothing of it is shown or cached.
    void cameraGoneWhileTheConfigReadIsHeld() {
        connectCamera(endpoint());
        SimAnswer held;
        // Held as in the test above, but here the camera goes away while the page stays open.
        held.delayMs = 300;
        f->cam->script("/config", {held});
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(f->drive([&] { return !f->cam->requestsTo("/config").isEmpty(); }));
        f->notifier.disconnect();
        // The sync must leave the busy state without emitting syncEnded (checked below), and must
        // not show an error.
        QVERIFY(network([&] { return !page->state().syncing; }));
        test::settle(100);
        QVERIFY(!f->store.getString(cacheKey));
        QVERIFY(!page->state().nightOn);
        QVERIFY(!page->state().syncError);
        QVERIFY(!visible("syncBusyLine"));
        QCOMPARE(synced.count(), 0);
    }

    void editOffline() {
        connectCamera(endpoint());
        // A first visit caches what the camera holds.
        openPage();
        // A separate spy for the first page, which is popped afterwards. The second page gets its
        // own spy.
        QSignalSpy first(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(first, 1));
        QVERIFY(f->store.getString(cacheKey));
        f->app->navigator()->pop();

        // Every one of the three tries fails, so the page ends in the error state with nothing
        // applied.
        f->cam->failConfig(3);
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QVERIFY(page->state().syncError);
        QVERIFY(!page->state().nightOn);
        // The offline-edit button loads the cache written on the first visit. The error banner
        // gives way to the cached-view banner, and the cached night schedule appears.
        f->button(text("オフラインで編集"))->click();
        QVERIFY(page->state().offline);
        QVERIFY(!page->state().syncError);
        QVERIFY(f->shows(text("キャッシュ表示中（実機未同期）")));
        QVERIFY(!f->shows(text("設定値の取得に失敗しました")));
        QVERIFY(page->state().nightOn);
        QCOMPARE(page->state().nightStart, std::optional(TimeOfDay{19, 0}));

        // "再同期" reads the camera again and leaves offline editing.
        f->button(text("再同期"))->click();
        QVERIFY(syncs(synced, 2));
        QVERIFY(!page->state().offline && !page->state().syncError);
    }

    void editOfflineWithoutMac() {
        // A typed address whose camera reports no MAC: nothing to look up in the cache.
        f->cam->status().erase("mac_address");
        connectCamera(endpoint(DiscoveryMethod::manual, false));
        QVERIFY(!f->notifier.state().endpoint->mac);
        f->cam->failConfig(3);
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        // A copy, so the state after the button can be compared with the state before it.
        const SettingsScreenState before = page->state();
        f->button(text("オフラインで編集"))->click();
        QVERIFY(f->shows(text("キャッシュ表示中（実機未同期）")));
        QVERIFY(page->state().offline && !page->state().syncError);
        // With nothing to load, the values stay as they were. Only the offline flag and the banner
        // change.
        QCOMPARE(page->state().nightOn, before.nightOn);
        QCOMPARE(page->state().ssidCtrl, before.ssidCtrl);
        QCOMPARE(page->state().nightStart, before.nightStart);
    }

    // Bodies as the camera received them, byte for byte.
    void postedBodies_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("switchOff");
        QTest::addColumn<bool>("cameraWithoutTimes");
        QTest::addColumn<QString>("body");
        // 19:00 local in JP minus 540 minutes gives 10:00. 05:00 minus 9 h wraps to 20:00 of the
        // previous day.
        QTest::newRow("JP 19:00-05:00")
            << "JP" << false << false << R"({"onoff":"On","start":"10:00","end":"20:00"})";
        // With US the times go out as shown, unshifted.
        QTest::newRow("US unconverted")
            << "US" << false << false << R"({"onoff":"On","start":"19:00","end":"05:00"})";
        // Switching off keeps the times and changes only "onoff".
        QTest::newRow("off with times")
            << "JP" << true << false << R"({"onoff":"Off","start":"10:00","end":"20:00"})";
        // A camera holding null times gets nulls back, not a default time.
        QTest::newRow("on without times")
            << "JP" << false << true << R"({"onoff":"On","start":null,"end":null})";
    }
    void postedBodies() {
        QFETCH(QString, country);
        QFETCH(bool, switchOff);
        QFETCH(bool, cameraWithoutTimes);
        connectCamera(endpoint());
        if (cameraWithoutTimes)
            f->cam->config()["nightmode"] = {{"onoff", "On"}, {"start", nullptr}, {"end", nullptr}};
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        // The country is chosen on the network card and not saved.
        auto* countries = visible<QComboBox>("countryField");
        countries->setCurrentIndex(countries->findText(country));
        // setCurrentIndex alone does not emit activated, which Qt raises only for user choices.
        // The test raises it by hand, as a pick would.
        emit countries->activated(countries->currentIndex());
        QCOMPARE(page->state().countryCode, country);
        if (switchOff)
            visible<QCheckBox>("scheduleSwitch", card("nightCard"))->click();
        // Cleared so the bodies below hold only this save's posts.
        f->cam->clearRequests();
        f->button(text("保存"), card("nightCard"))->click();
        // The second syncEnded is the read-back after the save. Both the post and the read-back
        // must be done before the body is checked.
        QVERIFY(syncs(synced, 2));
        QTEST(f->bodies("/config/nightmode").value(0), "body");
        QCOMPARE(f->bodies("/config/nightmode").size(), 1);
        QCOMPARE(f->snacks, QStringList{text("保存しました")});
        QVERIFY(!page->state().savingNightmode);
    }

    void bodyIsFixedWhenTheSaveStarts() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        // The first post fails with 500, so the page retries. The edits below happen between the
        // two posts.
        f->cam->script("/config/nightmode", {SimAnswer::withStatus(500)});
        f->cam->clearRequests();
        f->button(text("保存"), card("nightCard"))->click();
        QVERIFY(page->state().savingNightmode);
        // The save button shows busy as soon as it is pressed, before the camera has answered.
        QVERIFY(isControlBusy(f->button(text("保存"), card("nightCard"))));
        // Waits for the first, failing post. The page is now waiting to retry.
        QVERIFY(f->drive([&] { return f->cam->requestsTo("/config/nightmode").size() == 1; }));
        // Edited while the post waits for its retry.
        visible<QCheckBox>("scheduleSwitch", card("nightCard"))->click();
        auto* countries = visible<QComboBox>("countryField");
        // Emitting activated with a new index changes the country as a pick would. The combo's
        // shown index itself is left as it was.
        emit countries->activated(countries->findText("US"));
        QVERIFY(!page->state().nightOn);
        QVERIFY(syncs(synced, 2));
        const QString atStart = R"({"onoff":"On","start":"10:00","end":"20:00"})";
        // Both posts carry the body built when the save was pressed (on, JP-shifted times). The
        // switch turned off and the US pick after it do not leak into the retry.
        QCOMPARE(f->bodies("/config/nightmode"), (QStringList{atStart, atStart}));
    }

    void sleepTimeSave() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        // The set-up's default: off, 09:00-17:00 at 540.
        QCOMPARE(page->state().sleepStart, std::optional(TimeOfDay{9, 0}));
        visible<QCheckBox>("scheduleSwitch", card("sleepCard"))->click();
        // Turning the schedule on shows its example hint.
        QVERIFY(f->shows(text("例：毎日 9:00 AM–5:00 PM は転送停止")));
        f->cam->clearRequests();
        f->button(text("保存"), card("sleepCard"))->click();
        QVERIFY(syncs(synced, 2));
        // 09:00 and 17:00 minus 540 minutes give 00:00 and 08:00.
        QCOMPARE(f->bodies("/config/sleeptime"),
                 QStringList{R"({"onoff":"On","start":"00:00","end":"08:00"})"});
        // Read back from the camera.
        QVERIFY(page->state().sleepOn);
    }

    void timePicker() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QWidget* night = card("nightCard");
        // Off: the rows do not open the picker.
        visible<QCheckBox>("scheduleSwitch", night)->click();
        // The row's label embeds the current start time, so it is found by that text. When the
        // schedule is off, the row is disabled.
        QVERIFY(!f->button(text("開始時間 7:00 PM"), night)->isEnabled());
        visible<QCheckBox>("scheduleSwitch", night)->click();
        f->button(text("開始時間 7:00 PM"), night)->click();
        OverlayDialog* dialog = f->app->dialogs()->top();
        QVERIFY(dialog);
        auto* edit = dialog->findChild<QTimeEdit*>();
        // The picker opens on the start time the page holds.
        QCOMPARE(edit->time(), QTime(19, 0));
        edit->setTime(QTime(20, 30));
        // Cancel drops the 20:30 chosen in the picker, and the state keeps 19:00.
        f->button("Cancel", dialog)->click();
        QCOMPARE(page->state().nightStart, std::optional(TimeOfDay{19, 0}));
        test::settle(5);
        f->button(text("開始時間 7:00 PM"), night)->click();
        dialog = f->app->dialogs()->top();
        dialog->findChild<QTimeEdit*>()->setTime(QTime(20, 30));
        f->button("OK", dialog)->click();
        QCOMPARE(page->state().nightStart, std::optional(TimeOfDay{20, 30}));
        // After OK, the row shows the new time in 12-hour form.
        QVERIFY(f->shows("8:30 PM"));
    }

    void saveOutcomes() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));

        // Post 200, re-sync failing: the success first, then the banner; busy until then.
        f->cam->failConfig(3);
        bool busyAtResyncEnd = false;
        // Records savingImage at the moment the re-sync ends. The save stays busy until its
        // read-back is over, and only then clears.
        connect(page, &SettingsScreen::syncEnded, this,
                [&] { busyAtResyncEnd = page->state().savingImage; });
        f->button(text("保存"), card("imageCard"))->click();
        QVERIFY(syncs(synced, 2));
        // The success message shows even though the read-back failed, and the failure then shows
        // as the page's banner.
        QCOMPARE(f->snacks, QStringList{text("保存しました")});
        QVERIFY(busyAtResyncEnd);
        QVERIFY(!page->state().savingImage);
        QVERIFY(page->state().syncError);
        QVERIFY(f->shows(text("設定値の取得に失敗しました")));

        // Post 400: the failure and no read-back.
        f->snacks.clear();
        // A 400 on the post itself fails the save and starts no read-back.
        f->cam->script("/config/image", {SimAnswer::withStatus(400)});
        f->cam->clearRequests();
        f->button(text("保存"), card("imageCard"))->click();
        QVERIFY(f->drive([&] { return !page->state().savingImage; }));
        QCOMPARE(f->snacks.size(), 1);
        QVERIFY(f->snacks.first().startsWith(text("保存に失敗しました: ")));
        // The failure message continues after its prefix, so some detail follows.
        QVERIFY(f->snacks.first().size() > text("保存に失敗しました: ").size());
        // The camera saw only the post, with no "/config" read after it.
        QCOMPARE(f->cam->requestLines(), QStringList{"POST /config/image"});
    }

    void networkCard() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QVERIFY(visible("networkCard"));
        QVERIFY(!visible("networkNotice"));
        // The SSID shown is the one the simulated camera holds.
        QCOMPARE(visible<QLineEdit>("ssidField")->text(), QStringLiteral("halow-lab"));
        auto* ssid = visible<QLineEdit>("ssidField");
        ssid->clear();
        // clear() does not emit textEdited, so the edit is reported by hand to reach the page's
        // state. The same is done for each field below.
        emit ssid->textEdited(QString());
        f->cam->clearRequests();
        f->button(text("保存"), card("networkCard"))->click();
        // An empty SSID is stopped by a message, before anything is sent.
        QVERIFY(f->shows(text("SSIDを入力してください")));
        test::settle(20);
        QVERIFY(f->cam->requests().isEmpty());
        QVERIFY(!page->state().savingNetwork);

        // Only an empty SSID is refused. Two spaces pass and are sent as typed.
        ssid->setText(QStringLiteral("  "));
        emit ssid->textEdited(ssid->text());
        auto* pass = visible<QLineEdit>("passField");
        // The passphrase field masks its input.
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        pass->setText(QStringLiteral("secret"));
        emit pass->textEdited(pass->text());
        // Index 2 of the country list is DE, as the expected body below shows.
        emit visible<QComboBox>("countryField")->activated(2);
        f->button(text("保存"), card("networkCard"))->click();
        QVERIFY(syncs(synced, 2));
        QCOMPARE(
            f->bodies("/config/network"),
            QStringList{R"({"wifi_ssid":"  ","wifi_passphrase":"secret","country_code":"DE"})"});
        // Read back: the camera kept what it was sent, the passphrase is not returned.
        QCOMPARE(page->state().ssidCtrl, QStringLiteral("  "));
        QCOMPARE(page->state().countryCode, QStringLiteral("DE"));
        // The passphrase is cleared after the save, because the read-back does not return it.
        QCOMPARE(pass->text(), QString());
        // The success text for the network card differs from the other cards, because the setting
        // applies only after the camera restarts.
        QCOMPARE(f->snacks, QStringList{text("保存しました。Cam の再起動後に有効になります。")});
        QVERIFY(!f->shows(text("SSIDを入力してください")));
    }

    void networkNoticeOnOtherLinks() {
        // An mDNS link is not a direct USB link, so the page shows a notice and a help button in
        // place of the network card.
        connectCamera(endpoint(DiscoveryMethod::mdns));
        openPage();
        QVERIFY(!visible("networkCard"));
        QVERIFY(visible("networkNotice"));
        f->button(text("USB-C 接続ヘルプ"))->click();
        OverlayDialog* dialog = f->app->dialogs()->top();
        QVERIFY(dialog);
        // The dialog is found by its card's object name.
        QCOMPARE(dialog->card()->objectName(), QStringLiteral("usbHelpDialog"));
        f->button(text("閉じる"), dialog)->click();
        // Closing leaves no dialog on the stack.
        QVERIFY(f->app->dialogs()->dialogs().isEmpty());
    }

    void noCameraSelected() {
        // No camera selected, so the page starts no sync and shows the notice.
        openPage();
        test::settle(20);
        QVERIFY(!page->state().syncing);
        QVERIFY(visible("networkNotice"));
        f->button(text("保存"), card("imageCard"))->click();
        // Saving without a camera shows a message, and the save flag never turns on.
        QCOMPARE(f->app->messenger()->currentText(), QStringLiteral("Camera not connected"));
        QVERIFY(!page->state().savingImage);
        QVERIFY(f->cam->requests().isEmpty());
    }

    void escapeAndBackClose() {
        connectCamera(endpoint());
        openPage();
        // Depth 2 is the app's root page plus this screen.
        QCOMPARE(f->app->navigator()->depth(), 2);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(f->app->navigator()->depth(), 1);
        openPage();
        // The back button closes the page the same way Escape does.
        f->button(text("戻る"))->click();
        QCOMPARE(f->app->navigator()->depth(), 1);
    }

    // A drag down from the list's top is a pull once it has come the distance; a shorter one,
    // or one from further down the list, is none.
    void dragPull_data() {
        QTest::addColumn<int>("startBelowTop");
        QTest::addColumn<int>("by");
        QTest::addColumn<bool>("pulls");
        // One pixel short of pullDistance must not pull. pullDistance + 40 must.
        QTest::newRow("short of the distance") << 0 << PullRefreshArea::pullDistance - 1 << false;
        QTest::newRow("past the distance") << 0 << PullRefreshArea::pullDistance + 40 << true;
        // Starting 300 px down the list, even a 200 px drag only scrolls and does not pull.
        QTest::newRow("from further down") << 300 << 200 << false;
    }
    void dragPull() {
        QFETCH(int, startBelowTop);
        QFETCH(int, by);
        QFETCH(bool, pulls);
        // A 500 px tall window leaves the list taller than its viewport, so it can scroll to the
        // 300 px offset.
        f->app->resize(900, 500);
        QLineEdit* ssid = openWithTypedSsid();
        QVERIFY(ssid);
        // The scroll offset is set before the drag. Zero means the list is at its top.
        list()->verticalScrollBar()->setValue(startBelowTop);
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        const qsizetype before = configReads();
        dragDown(list()->viewport(), by);
        if (pulls) {
            QVERIFY(syncs(synced, 1));
            // A pull makes exactly one more config read, and the indicator hides once the sync
            // ends.
            QCOMPARE(configReads(), before + 1);
            QVERIFY(!visible("refreshIndicator"));
            return;
        }
        // A drag that does not pull leaves no partial pull behind.
        QCOMPARE(list()->pullProgress(), 0.0);
        QVERIFY(!readsConfigAfter(before));
        // The unsaved SSID stays, a second sign that no sync ran.
        QCOMPARE(ssid->text(), QStringLiteral("typed-ssid"));
    }

    // Each resolution segment is chosen alike by the mouse, the keyboard and an assistive tool's
    // press or toggle; the checked segments, shown and reported, always name the one value that
    // "保存" then sends.
    void resolutionChosenEveryWay_data() {
        QTest::addColumn<int>("way");
        // The way is stored as an int so QFETCH needs no registered type. It is cast back when
        // used.
        for (test::ChooseBy way :
             {test::ChooseBy::mouse, test::ChooseBy::space, test::ChooseBy::enter,
              test::ChooseBy::returnKey, test::ChooseBy::press, test::ChooseBy::toggle})
            QTest::newRow(test::chooseByName(way)) << int(way);
    }
    void resolutionChosenEveryWay() {
        QFETCH(int, way);
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        QWidget* image = card("imageCard");
        const auto segment = [&](const QString& token) {
            return image->findChild<QPushButton*>(QStringLiteral("resolution_") + token);
        };
        // The tokens are walked backwards, then forwards, and each is chosen twice. Choosing an
        // already checked segment must leave it checked. With tokens a, b, c the order is c, b, a,
        // a, b, c, so the last choice is c.
        QStringList order = resolutions();
        std::reverse(order.begin(), order.end());
        order += resolutions();
        for (const QString& token : order) {
            for (int again = 0; again < 2; ++again) {
                QVERIFY(test::choose(segment(token), test::ChooseBy(way)));
                QCOMPARE(page->state().resolution, token);
                for (const QString& other : resolutions()) {
                    QCOMPARE(segment(other)->isChecked(), other == token);
                    // The assistive-tool view is checked as well. Every segment is checkable, and
                    // only the chosen one reports checked.
                    const QAccessible::State state = test::accessibleState(segment(other));
                    QVERIFY(state.checkable);
                    QCOMPARE(bool(state.checked), other == token);
                }
            }
        }
        f->button(text("保存"), image)->click();
        QVERIFY(
            f->drive([&] { return !f->bodies("/config/image").isEmpty() && synced.count() > 1; }));
        // The posted body names the last segment chosen, order.last().
        QVERIFY(f->bodies("/config/image")
                    .first()
                    .contains(QStringLiteral("\"image_resolution\":\"%1\"").arg(order.last())));
    }

    // The user scrolls the page with the pointer resting on a drop-down, a segment or a
    // switch, whether it has the focus or not: nothing changes and the page scrolls. The wheel
    // gives no control the focus, and takes it from none.
    void wheelScrollsPastEverySetting_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("unfocused") << false;
        QTest::newRow("focused") << true;
    }
    void wheelScrollsPastEverySetting() {
        QFETCH(bool, focused);
        // The short window lets the list scroll, so a wheel step over any control has room to move
        // it.
        f->app->resize(900, 500);
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        auto* list = page->findChild<QScrollArea*>("settingsList");
        QScrollBar* bar = list->verticalScrollBar();
        // If the list could not scroll, the scroll check below would mean nothing.
        QVERIFY(bar->maximum() > 0);

        QList<QWidget*> controls;
        // Collects every shown choice control: each drop-down and each checkable button (segments
        // and switches). Plain push buttons are left out.
        for (QWidget* control : page->findChildren<QWidget*>()) {
            auto* button = qobject_cast<QAbstractButton*>(control);
            const bool choice =
                qobject_cast<QComboBox*>(control) || (button != nullptr && button->isCheckable());
            if (choice && control->isVisibleTo(page))
                controls.append(control);
        }
        // At least eight such controls, and the country drop-down among them, so the loop covers
        // the kinds the test is about.
        QVERIFY(controls.size() >= 8);
        QVERIFY(page->findChild<QComboBox*>("countryField"));
        // Store writes and camera requests are counted before the loop. No wheel step may save or
        // post anything.
        const int writesBefore = f->store.writes();
        const qsizetype postsBefore = f->cam->requests().size();

        for (QWidget* control : controls) {
            const QString name = control->metaObject()->className() + control->objectName();
            auto* combo = qobject_cast<QComboBox*>(control);
            auto* button = qobject_cast<QAbstractButton*>(control);
            const int index = combo ? combo->currentIndex() : -1;
            const bool checked = button ? button->isChecked() : false;
            // In the focused row, each control gets focus as a mouse click would give it.
            if (focused)
                control->setFocus(Qt::MouseFocusReason);
            QCOMPARE(control->hasFocus(), focused);
            // Scrolls the control into view, so the wheel lands on it.
            list->ensureWidgetVisible(control);
            // At the bottom the wheel turns up (+1), anywhere else down (-1), so each step has
            // room to scroll.
            const int direction = bar->value() == bar->maximum() ? 1 : -1;
            const int before = bar->value();
            // Two notches, so a control that took the first one would still be caught by the
            // second.
            wheelNotch(control, direction);
            wheelNotch(control, direction);
            // The list must scroll. Focus, the combo's index and the button's checked state must
            // stay as they were.
            QVERIFY2(bar->value() != before, qPrintable(name));
            QVERIFY2(control->hasFocus() == focused, qPrintable(name));
            if (combo)
                QCOMPARE(combo->currentIndex(), index);
            if (button)
                QCOMPARE(button->isChecked(), checked);
        }
        // Lets any queued reaction to the wheel run before the write and request counts are
        // compared.
        test::settle(20);
        QCOMPARE(f->store.writes(), writesBefore);
        QCOMPARE(f->cam->requests().size(), postsBefore);
    }

    void everyControlHasAName() {
        connectCamera(endpoint());
        openPage();
        QSignalSpy synced(page.data(), &SettingsScreen::syncEnded);
        QVERIFY(syncs(synced, 1));
        // Every shown button, line edit and drop-down must carry an accessible name. The failure
        // message names the widget's class and object name.
        for (QWidget* control : page->findChildren<QWidget*>()) {
            const bool pressable = qobject_cast<QAbstractButton*>(control) ||
                                   qobject_cast<QLineEdit*>(control) ||
                                   qobject_cast<QComboBox*>(control);
            if (pressable && control->isVisibleTo(page))
                QVERIFY2(!control->accessibleName().isEmpty(),
                         qPrintable(control->metaObject()->className() + control->objectName()));
        }
    }
};

// Builds the test executable's main for this class. The moc include after it is needed because a
// Q_OBJECT class is declared in this .cpp file.
ORV_TEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
