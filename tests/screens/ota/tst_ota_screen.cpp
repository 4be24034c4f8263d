/*
 * Tests the update page against a fake cloud, a scripted update controller and the fixture's
 * simulated camera behind the device notifier. Each test gets a fresh fixture from init, usually
 * selects the camera so a status is known, then opens the page through openPage. openPage gives
 * the page a factory that builds a ScriptedController and keeps it in controller. Tests drive the
 * page by publishing controller states and setting cloud states, then check what it shows, which
 * buttons exist and are enabled, what the fake cloud recorded and how many reboots the camera
 * received. The cloud fake is a member that outlives each test, so init clears its record.
 */
#include "core/prefs_store.h"
#include "core/secure_store.h"
#include "frame/orvcam_app.h"
#include "page_fixture.h"
#include "screens/ota/ota_screen.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/busy_controls.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// The cloud side as the page sees it: a state the test sets, and a note of every call.
class FakeCloud final : public CloudUpdates {
public:
    // One call to check, with the arguments the page passed, so tests can compare the running
    // version and the force flag of the latest call.
    struct Check {
        QString deviceId;
        QString running;
        bool force;
    };
    // Returned by cloudState; before the page opens tests assign it directly, which emits nothing,
    // and afterwards they go through set.
    CloudOtaState current;
    QList<Check> checks;
    // Counts downloadAndPrepare calls; the page's main button in the available phase should add
    // exactly one.
    int downloads = 0;
    // Counts reset calls; the opening table expects one for the prepared and downloading phases
    // and none otherwise.
    int resets = 0;

    // Replaces the whole state and emits changed, so an open page redraws from the new phase and
    // release.
    void set(CloudOtaState next) {
        current = std::move(next);
        emit changed();
    }
    const CloudOtaState& cloudState() const override { return current; }
    // Only records the call: the state stays as the test set it, so a check never moves the phase
    // by itself.
    QCoro::Task<> check(QString deviceId, QString running, bool force) override {
        checks.append({deviceId, running, force});
        co_return;
    }
    // Counts the call and changes no state, so the phase stays where the test put it.
    QCoro::Task<> downloadAndPrepare() override {
        ++downloads;
        co_return;
    }
    // Counts the call, then goes back to a default CloudOtaState through set, so the page is
    // notified like any other change.
    void reset() override {
        ++resets;
        set(CloudOtaState{});
    }
};

// The camera's update port: it knows its status and nothing else.
class StatusOnlyApi final : public OtaDeviceApi {
public:
    // Always reports version 1.0.0 and an idle device, whatever has been published to the
    // controller.
    QCoro::Task<LocalOtaStatus> getStatus() override {
        LocalOtaStatus status{QStringLiteral("1.0.0"), QStringLiteral("CAM-1"),
                              DeviceOtaState::idle, false};
        co_return status;
    }
    // pair, startOta and getProgress each fail with a connection error; the co_return makes each a
    // coroutine, so the throw happens inside the coroutine body.
    QCoro::Task<PairResult> pair(QString) override {
        throw HttpError(HttpErrorKind::connectionError, QStringLiteral("not here"));
        co_return PairResult{};
    }
    QCoro::Task<StartResult> startOta(QByteArray, QString) override {
        throw HttpError(HttpErrorKind::connectionError, QStringLiteral("not here"));
        co_return StartResult{};
    }
    QCoro::Task<OtaProgress> getProgress() override {
        throw HttpError(HttpErrorKind::connectionError, QStringLiteral("not here"));
        co_return OtaProgress{};
    }
    // Cancelling reports success and has no other effect.
    QCoro::Task<bool> cancelOta(QByteArray) override { co_return true; }
};

// An update controller whose state the test publishes, as the real steps would.
class ScriptedController final : public OtaController {
public:
    using OtaController::OtaController;
    // Forwards to setState, so a test can push any phase, progress, log or error as the real
    // update steps would.
    void publish(OtaControllerState next) { setState(std::move(next)); }
};

// The Japanese literals are UTF-8 source text; building the QString this way keeps them equal to
// the page's own strings.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Only the phase is set; latest release, prepared manifest and last-check time stay empty.
CloudOtaState cloudIn(CloudOtaPhase phase) {
    CloudOtaState state;
    state.phase = phase;
    return state;
}

// A 1234-byte release 2.0.0; the page shows it as "v2.0.0" and "1234 B", which releaseNotes checks
// before pressing the link.
LatestFirmware release(std::optional<QString> notes = std::nullopt) {
    LatestFirmware latest;
    latest.version = QStringLiteral("2.0.0");
    latest.size = 1234;
    latest.releaseNotesUrl = std::move(notes);
    return latest;
}

} // namespace

// The fake clock and secure store outlive the per-test fixture: the fixture is built over the
// clock, and each controller made in openPage is given both.
class TestOtaScreen : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Built in init and dropped in cleanup; it gives access to the app window, the simulated
    // camera and the notifier.
    std::unique_ptr<test::PageFixture> f;
    MemorySecureStore secure;
    FakeCloud cloud;
    // A guarded pointer, so closingThePageStopsTheBundleCheck can see it become null once the page
    // is deleted.
    QPointer<OtaScreen> page;
    // Set when the page calls its factory; the page keeps the ScriptedController through the
    // unique_ptr the factory returns, this is only a borrowed view.
    ScriptedController* controller = nullptr;
    // URLs the page asked to open, recorded here instead of reaching a browser.
    QList<QUrl> opened;

    // Waits until the notifier holds a status, so the page finds a device and a running firmware
    // version when it opens.
    void selectCamera() {
        f->notifier.selectEndpoint(f->endpoint(DiscoveryMethod::mdns));
        QVERIFY(f->drive([&] { return f->notifier.state().status.has_value(); }));
    }

    void openPage() {
        // The controller factory gets the test clock and store, a client that knows only the
        // status, no bundle server, and a loopback address for the app side.
        OtaScreenDeps deps{
            f->notifier, cloud, [this] {
                OtaControllerDeps d;
                d.clock = &clock;
                d.store = &secure;
                d.makeClient = [](const QString&) { return std::make_shared<StatusOnlyApi>(); };
                d.makeServer = [](const QString&) { return std::unique_ptr<BundleServer>(); };
                d.resolveAppIp = [](const QString&) { return QStringLiteral("127.0.0.1"); };
                auto made = std::make_unique<ScriptedController>(std::move(d));
                controller = made.get();
                return made;
            }};
        // Records each URL the page hands over instead of opening it, so releaseNotes can count
        // what got through.
        deps.openUrl = [this](QUrl url) -> QCoro::Task<> {
            opened.append(url);
            co_return;
        };
        deps.animateBusy = false;
        page = new OtaScreen(std::move(deps));
        QSignalSpy attached(page.data(), &OtaScreen::attachEnded);
        f->app->navigator()->push(page);
        // attachEnded fires with or without a camera, as withoutCameraOnlyTheMessage relies on; a
        // drive that runs out fails the test here.
        QVERIFY(f->drive([&] { return attached.count() > 0; }));
    }

    // The page can hold more than one ctaButton; the first visible one counts, and nullptr means
    // no main button, which the empty-label rows expect.
    QAbstractButton* cta() const {
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>("ctaButton"))
            if (b->isVisibleTo(f->app.get()))
                return b;
        return nullptr;
    }
    // Searches every label in the app, not only the page, for visible text beginning with the
    // prefix, so "0 / 0" also matches "0 / 0 B".
    bool showsStarting(const QString& prefix) const {
        for (QLabel* l : f->app->findChildren<QLabel*>())
            if (l->text().startsWith(prefix) && l->isVisibleTo(f->app.get()))
                return true;
        return false;
    }
    // Starts from the controller's current state and changes only the phase, so fields such as
    // deviceIp set when the page attached carry into every published state.
    OtaControllerState updateIn(OtaPhase phase) const {
        OtaControllerState state = controller->state();
        state.phase = phase;
        return state;
    }
    // Reboots are counted as requests the simulated camera received at /config/reboot.
    int reboots() const { return f->cam->requestsTo("/config/reboot").size(); }

private slots:
    // The fixture runs on the test's clock; the cloud fake is cleared field by field, and
    // assigning current directly emits nothing since no page is open yet.
    void init() {
        f = std::make_unique<test::PageFixture>(clock);
        cloud.current = CloudOtaState{};
        cloud.checks.clear();
        cloud.downloads = 0;
        cloud.resets = 0;
        opened.clear();
    }
    void cleanup() { f.reset(); }

    // Opened with no camera selected: the page does not attach, asks the cloud nothing, gives the
    // controller no device address and builds no device card.
    void withoutCameraOnlyTheMessage() {
        openPage();
        QVERIFY(!page->attached());
        QVERIFY(f->shows(text("デバイスに接続してから実行してください")));
        QVERIFY(cloud.checks.isEmpty());
        QCOMPARE(controller->state().deviceIp, QString());
        QVERIFY(page->findChild<QWidget*>("deviceCard") == nullptr);
    }

    // What the page does with the cloud state it finds when it opens.
    void opening_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("resets");
        QTest::addColumn<bool>("forced");
        // Only a bundle already prepared or still downloading makes the page reset the cloud and
        // force a fresh check; every other phase gets one unforced check.
        QTest::newRow("prepared") << int(CloudOtaPhase::prepared) << true << true;
        QTest::newRow("downloading") << int(CloudOtaPhase::downloading) << true << true;
        QTest::newRow("available") << int(CloudOtaPhase::available) << false << false;
        QTest::newRow("idle") << int(CloudOtaPhase::idle) << false << false;
        QTest::newRow("error") << int(CloudOtaPhase::error) << false << false;
    }
    void opening() {
        QFETCH(int, phase);
        QFETCH(bool, resets);
        QFETCH(bool, forced);
        selectCamera();
        // Last checked an hour before the fixture's start time, so the "最終確認" line has a known
        // value.
        CloudOtaState found = cloudIn(CloudOtaPhase(phase));
        found.latest = release();
        found.preparedManifest = QStringLiteral("/tmp/orv_ota/2.0.0/manifest.json");
        found.lastCheckedAt =
            QDateTime::fromSecsSinceEpoch(test::PageFixture::unixStart - 3600, Qt::UTC);
        cloud.current = found;
        openPage();
        QVERIFY(page->attached());
        QCOMPARE(controller->state().deviceIp, f->cam->host());
        QCOMPARE(cloud.resets, resets ? 1 : 0);
        QCOMPARE(cloud.checks.size(), 1);
        QCOMPARE(cloud.checks[0].force, forced);
        // The check carries the version the notifier read from the camera.
        QCOMPARE(cloud.checks[0].running, f->notifier.state().status->fwVersion);
        // A bundle from an earlier visit is never handed to this page's update controller.
        QVERIFY(!controller->state().manifestFile.has_value());
        if (CloudOtaPhase(phase) == CloudOtaPhase::available) {
            QVERIFY(cta() && cta()->isEnabled());
            QCOMPARE(cta()->text(), text("更新開始"));
            // The check time is shown in local time to the millisecond.
            QVERIFY(f->shows(text("最終確認: ") + found.lastCheckedAt->toLocalTime().toString(
                                                      "yyyy-MM-dd HH:mm:ss.zzz")));
        }
    }

    // The main button across the cloud phase and the update phase.
    void mainButton_data() {
        QTest::addColumn<int>("cloudPhase");
        QTest::addColumn<int>("updatePhase");
        QTest::addColumn<QString>("label"); // empty: no main button
        QTest::addColumn<bool>("enabled");
        using C = CloudOtaPhase;
        using U = OtaPhase;
        // Labels are given as UTF-8 and turned into QString for the label column.
        auto row = [](const char* name, C c, U u, const char* label, bool enabled) {
            QTest::newRow(name) << int(c) << int(u) << QString::fromUtf8(label) << enabled;
        };
        // While selecting, only the available phase enables the button; checking keeps the start
        // label but disables it, and downloading or preparing replace the label.
        row("available, selecting", C::available, U::selecting, "更新開始", true);
        row("checking, selecting", C::checking, U::selecting, "更新開始", false);
        row("downloading, selecting", C::downloading, U::selecting, "ダウンロード中…", false);
        row("prepared, selecting", C::prepared, U::selecting, "適用準備中…", false);
        // From validating on, the update phase decides the label whatever the cloud phase is;
        // validating still reads 更新開始 but is disabled.
        row("prepared, validating", C::prepared, U::validating, "更新開始", false);
        row("prepared, serving", C::prepared, U::serving, "配信サーバ起動中…", false);
        row("prepared, pairing", C::prepared, U::pairing, "ペアリング中…", false);
        row("prepared, starting", C::prepared, U::starting, "開始要求中…", false);
        row("prepared, monitoring", C::prepared, U::monitoring, "更新中…", false);
        row("available, monitoring", C::available, U::monitoring, "更新中…", false);
        row("idle, rebootWait", C::idle, U::rebootWait, "再起動待ち…", false);
        // No main button when up to date or once the update failed or was cancelled.
        row("upToDate, selecting", C::upToDate, U::selecting, "", false);
        row("available, failed", C::available, U::failed, "", false);
        row("available, cancelled", C::available, U::cancelled, "", false);
    }
    void mainButton() {
        QFETCH(int, cloudPhase);
        QFETCH(int, updatePhase);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        selectCamera();
        openPage();
        // The controller state goes first; the cloud state through set then triggers the page's
        // redraw with both in place.
        controller->publish(updateIn(OtaPhase(updatePhase)));
        // No manifest: the apply listener stays out of this table.
        cloud.set(cloudIn(CloudOtaPhase(cloudPhase)));
        test::settle(5);
        if (label.isEmpty()) {
            QVERIFY(cta() == nullptr);
            return;
        }
        QVERIFY(cta() != nullptr);
        QCOMPARE(cta()->text(), label);
        // Pressable: enabled and not busy.
        QCOMPARE(cta()->isEnabled() && !isControlBusy(cta()), enabled);
        // The cancel button appears in exactly the monitoring rows.
        QVERIFY(f->button(text("中止")) ? OtaPhase(updatePhase) == OtaPhase::monitoring
                                        : OtaPhase(updatePhase) != OtaPhase::monitoring);
    }

    // With FakeCloud's download doing nothing, the phase stays available after the press and only
    // the count shows the call.
    void pressingTheMainButtonDownloads() {
        selectCamera();
        openPage();
        cloud.set(cloudIn(CloudOtaPhase::available));
        test::settle(5);
        cta()->click();
        QCOMPARE(cloud.downloads, 1);
    }

    // A success reported twice reboots once; after "やり直す" a new success reboots again.
    void successRebootsOnce() {
        // The camera's reboot downtime is set to 200 and it comes back reporting 2.0.0.
        f->cam->setRebootDowntime(200, "2.0.0");
        selectCamera();
        openPage();
        QSignalSpy ended(page.data(), &OtaScreen::successEnded);
        controller->publish(updateIn(OtaPhase::success));
        // The repeated success must not start a second reboot; the count checked below stays at
        // one.
        controller->publish(updateIn(OtaPhase::success));
        QVERIFY(page->rebooting());
        QVERIFY(f->shows(text("デバイスを再起動中…（新バージョンを確認しています）")));
        // "やり直す" is offered only once the reboot wait has ended.
        bool retryWhileRebooting = false;
        // Sampled on every turn of the drive, so a retry button shown at any moment during the
        // reboot wait is caught.
        QVERIFY(f->drive([&] {
            if (page->rebooting() && f->button(text("やり直す")))
                retryWhileRebooting = true;
            return ended.count() > 0;
        }));
        QVERIFY(!retryWhileRebooting);
        QVERIFY(f->button(text("やり直す")));
        QCOMPARE(reboots(), 1);
        // After the reboot the page reads back 2.0.0, forces a cloud check with that version and
        // resets the cloud once.
        QCOMPARE(page->newFwAfterReboot(), std::optional<QString>(QStringLiteral("2.0.0")));
        QVERIFY(f->shows(QStringLiteral("2.0.0")));
        QCOMPARE(cloud.checks.last().force, true);
        QCOMPARE(cloud.checks.last().running, QStringLiteral("2.0.0"));
        QCOMPARE(cloud.resets, 1);
        // A further success without a retry changes nothing: still one reboot after settling.
        controller->publish(updateIn(OtaPhase::success));
        test::settle(20);
        QCOMPARE(reboots(), 1);

        const int checksBefore = cloud.checks.size();
        // Retry clears the handled success and the read-back version, returns the controller to
        // selecting and starts an unforced check.
        f->button(text("やり直す"))->click();
        QVERIFY(!page->successHandled());
        QVERIFY(!page->newFwAfterReboot());
        QCOMPARE(controller->state().phase, OtaPhase::selecting);
        QVERIFY(f->drive([&] { return cloud.checks.size() > checksBefore; }));
        QCOMPARE(cloud.checks.last().force, false);
        // The second round comes back as 2.0.1, and its success needs a second reboot.
        f->cam->setRebootDowntime(200, "2.0.1");
        controller->publish(updateIn(OtaPhase::success));
        QVERIFY(f->drive([&] { return ended.count() > 1; }));
        QCOMPARE(reboots(), 2);
    }

    void cameraNeverBack() {
        // Selected while it was away: there is no status to fall back to either.
        f->cam->goAway();
        f->notifier.selectEndpoint(f->endpoint(DiscoveryMethod::manual, false));
        test::settle(20);
        openPage();
        QSignalSpy ended(page.data(), &OtaScreen::successEnded);
        const int checksBefore = cloud.checks.size();
        controller->publish(updateIn(OtaPhase::success));
        // With no status to reboot from, the page skips the reboot, asks for a manual reconnect
        // and still forces one cloud check.
        QVERIFY(f->drive([&] { return ended.count() > 0; }));
        QVERIFY(!page->rebooting());
        QVERIFY(f->shows(text("確認できませんでした（手動で再接続してください）")));
        QCOMPARE(cloud.checks.size(), checksBefore + 1);
        QCOMPARE(cloud.checks.last().force, true);
    }

    void cancelAsksFirst() {
        selectCamera();
        openPage();
        controller->publish(updateIn(OtaPhase::monitoring));
        test::settle(5);
        DialogHost* dialogs = DialogHost::of(page);
        f->button(text("中止"))->click();
        // Cancelling asks first: the page's 中止 opens otaCancelDialog instead of stopping the
        // update.
        QVERIFY(dialogs->top() != nullptr);
        QCOMPARE(dialogs->top()->card()->objectName(), QStringLiteral("otaCancelDialog"));
        // Choosing 続行 closes the dialog with no user-cancel line in the log and leaves the phase
        // at monitoring.
        f->button(text("続行"))->click();
        test::settle(5);
        QVERIFY(dialogs->top() == nullptr);
        QVERIFY(!controller->state().log.join('\n').contains(text("ユーザ中止")));
        QCOMPARE(controller->state().phase, OtaPhase::monitoring);

        f->button(text("中止"))->click();
        QVERIFY(dialogs->top() != nullptr);
        // The dialog's own "中止" is the one inside its card.
        QAbstractButton* confirm = nullptr;
        // The page's button and the dialog's button share the label 中止, so the search stays inside
        // the dialog card.
        for (QAbstractButton* b : dialogs->top()->card()->findChildren<QAbstractButton*>())
            if (b->text() == text("中止"))
                confirm = b;
        QVERIFY(confirm);
        confirm->click();
        // The cancel reaches the log asynchronously, hence the drive instead of a direct check.
        QVERIFY(f->drive(
            [&] { return controller->state().log.join('\n').contains(text("ユーザ中止")); }));
    }

    // Only http and https release notes reach the browser.
    void releaseNotes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        // The scheme is matched without regard to case; a URL also needs a host and must parse, so
        // the spaced one is refused.
        QTest::newRow("https") << "https://example.com/notes/2.0.0" << true;
        QTest::newRow("http") << "http://example.com/notes" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/n" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("custom scheme") << "orvcam-helper://run?x=1" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("not a url") << "http://exa mple.com/ x" << false;
    }
    void releaseNotes() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        selectCamera();
        openPage();
        CloudOtaState state = cloudIn(CloudOtaPhase::available);
        state.latest = release(url);
        cloud.set(state);
        test::settle(5);
        // The release card lists version and size before the notes link is pressed.
        QVERIFY(f->shows(text("v2.0.0")));
        QVERIFY(f->shows(text("1234 B")));
        f->button(text("リリースノート"))->click();
        test::settle(5);
        // Refused URLs never reach openUrl, so opened stays empty for them.
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }

    // The page's parts, by object name, as the user sees them now.
    QList<QWidget*> parts() const {
        // Collected in the fixed order of the names, so comparing two lists checks that the very
        // same widgets exist in the same order.
        QList<QWidget*> out;
        for (const char* name :
             {"deviceCard", "cloudCard", "downloadBar", "progressCard", "progressBar", "logCard"})
            for (QWidget* w : page->findChildren<QWidget*>(name))
                out.append(w);
        return out;
    }

    // A download and the camera's update report many steps: the cards are changed where they
    // stand, so every step keeps the widgets and the control the user had focused.
    void progressStepsKeepCardsAndFocus() {
        selectCamera();
        openPage();
        // The window must be active for setFocus to move focus, which the focus checks below
        // depend on.
        f->app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->app.get()));
        CloudOtaState cloudState = cloudIn(CloudOtaPhase::downloading);
        cloudState.latest = release(QStringLiteral("https://example.com/notes"));
        cloudState.downloadProgress = 0.0;
        cloud.set(cloudState);
        OtaControllerState update = updateIn(OtaPhase::selecting);
        update.log = {QStringLiteral("first line")};
        controller->publish(update);
        test::settle(5);
        const QList<QWidget*> before = parts();
        QAbstractButton* notes = f->button(text("リリースノート"));
        QVERIFY(notes);
        notes->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), notes);
        auto* bar = page->findChild<QProgressBar*>("downloadBar");
        for (int step = 1; step <= 40; ++step) {
            // The bar counts in thousandths of the download: step 20 is 0.5 of the download and a
            // bar value of 500.
            cloudState.downloadProgress = step / 40.0;
            cloud.set(cloudState);
            test::settle(1);
            // The same widget pointers after every step show that nothing was rebuilt, and the
            // notes button keeps focus.
            QCOMPARE(parts(), before);
            QCOMPARE(QApplication::focusWidget(), notes);
            QCOMPARE(bar->value(), step * 25);
        }

        // The bundle is on the camera's side now: the cancel button holds the focus while the
        // camera reports its progress.
        cloud.set(cloudIn(CloudOtaPhase::idle));
        update.phase = OtaPhase::monitoring;
        controller->publish(update);
        test::settle(5);
        QAbstractButton* cancel = f->button(text("中止"));
        QVERIFY(cancel);
        cancel->setFocus(Qt::TabFocusReason);
        auto* card = page->findChild<QWidget*>("progressCard");
        QVERIFY(card && card->isVisibleTo(f->app.get()));
        for (int percent = 0; percent <= 100; percent += 5) {
            // Percent 40 with 400 of 1000 bytes shows as "40%" and "400 / 1000 B"; the loop checks
            // each step of 5.
            update.progress =
                OtaProgress{DeviceOtaState::downloading, percent, percent * 10, 1000, 0, QString()};
            controller->publish(update);
            test::settle(1);
            // The progress card is the single one that existed before the loop, updated in place.
            QCOMPARE(page->findChildren<QWidget*>("progressCard"), QList<QWidget*>{card});
            QCOMPARE(QApplication::focusWidget(), cancel);
            QVERIFY(f->shows(QString::number(percent) + QStringLiteral("%")));
            QVERIFY(f->shows(QString::number(percent * 10) + QStringLiteral(" / 1000 B")));
        }
        // The device card was first in the list taken earlier and is still that widget.
        QCOMPARE(page->findChildren<QWidget*>("deviceCard"), QList<QWidget*>{before.first()});
    }

    // The set of cards follows the phases, and a card that comes back says what is current.
    void cardsComeAndGo() {
        selectCamera();
        openPage();
        OtaControllerState update = updateIn(OtaPhase::failed);
        // Log lines show with a "· " prefix; the failure card shows the error message and the log.
        update.errorMessage = QStringLiteral("first failure");
        update.log = {QStringLiteral("a"), QStringLiteral("b")};
        controller->publish(update);
        test::settle(5);
        QVERIFY(f->shows(text("更新失敗")));
        QVERIFY(f->shows(QStringLiteral("first failure")));
        QVERIFY(f->shows(QStringLiteral("· b")));
        // Retry removes the failure card, its log and the retry button itself.
        f->button(text("やり直す"))->click();
        test::settle(5);
        QVERIFY(!f->shows(text("更新失敗")));
        QVERIFY(!f->shows(QStringLiteral("· a")));
        QVERIFY(f->button(text("やり直す")) == nullptr);
        update = updateIn(OtaPhase::cancelled);
        update.log = {QStringLiteral("c")};
        // The cancelled card shows only the new log, and none of the earlier failure message or
        // lines.
        controller->publish(update);
        test::settle(5);
        QVERIFY(f->shows(text("中止しました")));
        QVERIFY(!f->shows(QStringLiteral("first failure")));
        QVERIFY(f->shows(QStringLiteral("· c")));
        QVERIFY(!f->shows(QStringLiteral("· b")));
    }

    // Closing the page while it checks the prepared bundle stops the check: the image is hashed
    // a chunk per turn of the event loop, and the turns after the close read no more of it.
    void closingThePageStopsTheBundleCheck() {
#ifndef Q_OS_LINUX
        // Open files are read from /proc/self/fd, which only Linux provides.
        QSKIP("open files are listed through /proc");
#endif
        QTemporaryDir bundle;
        const QString image = bundle.filePath(QStringLiteral("fw.bin"));
        // Thirty-two chunks make the hash take many event-loop turns, leaving room to close the
        // page partway.
        const QByteArray bytes(32 * OtaManifestValidator::chunkSize, 'x');
        QFile fw(image);
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write(bytes);
        fw.close();
        QFile manifest(bundle.filePath(QStringLiteral("manifest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // The manifest gives the real size and SHA-256, so the check would pass if left to finish.
        manifest.write("{\"images\":[{\"version\":\"2.0.0\",\"file\":\"fw.bin\",\"size\":" +
                       QByteArray::number(bytes.size()) + ",\"sha256\":\"" +
                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
                       "\"}]}");
        manifest.close();
        // True while any of the process's open descriptors links to the image path.
        const auto imageOpen = [&] {
            for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList())
                if (fd.symLinkTarget() == image)
                    return true;
            return false;
        };

        selectCamera();
        openPage();
        CloudOtaState prepared = cloudIn(CloudOtaPhase::prepared);
        prepared.preparedManifest = manifest.fileName();
        cloud.set(prepared);
        // At most eight turns for the page to start validating and open the image.
        for (int turn = 0; turn < 8 && !imageOpen(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(imageOpen());
        QCOMPARE(controller->state().phase, OtaPhase::validating);

        f->button(text("戻る"))->click();
        // Runs the deferred deletion at once, so the page is gone and the guarded pointer null
        // before the next turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
        // Three more turns, after which the image must no longer be open.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(!imageOpen());
    }

    void progressCard() {
        selectCamera();
        openPage();
        OtaControllerState state = updateIn(OtaPhase::monitoring);
        state.progress = OtaProgress{DeviceOtaState::downloading, 40, 400, 1000, 0, QString()};
        controller->publish(state);
        test::settle(5);
        QVERIFY(f->shows(text("ダウンロード中")));
        QVERIFY(f->shows(QStringLiteral("40%")));
        QVERIFY(f->shows(QStringLiteral("400 / 1000 B")));
        // A staged report with zero byte counts shows its state without a "0 / 0" byte line.
        state.progress = OtaProgress{DeviceOtaState::staged, 100, 0, 0, 0, QStringLiteral("b")};
        controller->publish(state);
        test::settle(5);
        QVERIFY(f->shows(text("適用準備完了")));
        QVERIFY(!showsStarting(QStringLiteral("0 / 0")));
        // Reboot wait retitles the card and drops the stale percentage.
        state.phase = OtaPhase::rebootWait;
        controller->publish(state);
        test::settle(5);
        QVERIFY(f->shows(text("再起動・確定中")));
        QVERIFY(!f->shows(QStringLiteral("100%")));

        // After the success the camera's last report is stale: the result card alone says what
        // became of the update.
        f->cam->setRebootDowntime(200, "2.0.0");
        QSignalSpy ended(page.data(), &OtaScreen::successEnded);
        state.phase = OtaPhase::success;
        controller->publish(state);
        test::settle(5);
        QVERIFY(f->shows(text("更新成功")));
        QVERIFY(!f->shows(text("適用準備完了")));
        // Success hides the progress card both at once and after the reboot check ends.
        QVERIFY(!page->findChild<QWidget*>("progressCard")->isVisibleTo(f->app.get()));
        QVERIFY(f->drive([&] { return ended.count() > 0; }));
        QVERIFY(!page->findChild<QWidget*>("progressCard")->isVisibleTo(f->app.get()));
    }
};

ORV_TEST_MAIN(TestOtaScreen)
#include "tst_ota_screen.moc"
