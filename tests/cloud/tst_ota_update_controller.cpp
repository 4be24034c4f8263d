/*
 * Exercises OtaUpdateController against a simulated cloud store and a controllable clock. Each
 * test builds a fixture that publishes a release description and image blob, runs check() or
 * downloadAndPrepare() to their end through test::run, and then inspects the published state, the
 * prefs store, the request counts and the captured log. The tests cover when a check is due, how
 * the decision follows the camera asked about, how forgetCamera() and reset() drop work under way,
 * where bundles are written, grant reuse and renewal, the bound on a hung check, and that the
 * grant signature never reaches messages or the log.
 */
#include "cloud_fixture.h"
#include "core/json.h"
#include "core/log.h"
#include "core/prefs_store.h"
#include "services/cloud/ota_update_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orv;
using namespace std::chrono_literals;

// Each private slot is a QtTest test function. A slot ending in _data fills the rows that its
// namesake then runs once per row.
class TestOtaUpdateController : public QObject {
    Q_OBJECT
private slots:
    void dueRule_data();
    void dueRule();
    void failedReadLeavesTheNextCheckDue();
    void runningVersionRemembered();
    void decisionBelongsToTheCameraAsked_data();
    void decisionBelongsToTheCameraAsked();
    void forgettingTheCameraDropsItsDecision_data();
    void forgettingTheCameraDropsItsDecision();
    void bundleFolder_data();
    void bundleFolder();
    void bundleFolderNeverLeavesOrvOta_data();
    void bundleFolderNeverLeavesOrvOta();
    void downloadPreparesTheBundle();
    void downloadWithWrongHash();
    void secondCallWhileDownloadingSendsNothing();
    void resetMidDownloadInvalidatesIt();
    void grantRenewedOnlyWhenExpired_data();
    void grantRenewedOnlyWhenExpired();
    void hungCheckHoldsLaterOnesOffOnlyForItsBound();
    void signatureNeverInTheStateOrLog();
    void phaseText();
};

namespace {

constexpr qint64 kNow = 1767225600; // 2026-01-01T00:00:00Z

// Shared setup: starts the clock at kNow, creates the folder the controller writes under, and
// publishes image as fw/1.3.0/orv.bin with a latest.json describing version 1.3.0 for it. It then
// builds the controller with a real OtaSasClient, unless a client is passed in.
struct ControllerFixture : test::CloudFixture {
    // Root of every file the test makes; QTemporaryDir removes it when the fixture is destroyed.
    QTemporaryDir base;
    // In-memory prefs that the controller reads the last check time and the version map from;
    // tests seed it and inspect it directly.
    MemoryPrefsStore prefs;
    // 5000 bytes of payload, passed to releaseFor so the description matches these bytes;
    // downloadWithWrongHash overwrites the sha256 field to break that match.
    QByteArray image = QByteArray(5000, 'q');
    // Held by pointer because it can only be built once the clock, folder and release are set up.
    std::unique_ptr<OtaUpdateController> controller;

    explicit ControllerFixture(std::unique_ptr<OtaSasClient> client = nullptr) {
        clock.setUnixSeconds(kNow);
        // The controller gets tmp, not base itself, so bundleFolderNeverLeavesOrvOta can place
        // files both beside and inside the folder it is given.
        QDir().mkpath(tempDir());
        cloud.putBlob(QStringLiteral("fw/1.3.0/orv.bin"), image);
        putRelease(QStringLiteral("1.3.0"));
        // A test that needs a different grant fetch passes its own client; otherwise a real client
        // talks to the simulated app.
        if (!client)
            client = std::make_unique<OtaSasClient>(clock, *app, false);
        controller =
            std::make_unique<OtaUpdateController>(clock, prefs, std::move(client), tempDir());
    }
    // The folder handed to the controller; otaRoot() is expected to be orv_ota inside it.
    QString tempDir() const { return base.filePath(QStringLiteral("tmp")); }
    // Replaces latest.json. The file keeps pointing at the 1.3.0 blob by default, so a description
    // of another version still downloads the same bytes.
    void putRelease(const QString& version,
                    const QString& file = QStringLiteral("fw/1.3.0/orv.bin")) {
        cloud.putJson(QStringLiteral("latest.json"), cloud.releaseFor(version, file, image));
    }
    const CloudOtaState& state() const { return controller->state(); }
    // Runs one check for dev-1 to its end on the simulated clock. The default running version
    // 1.2.0 is older than the seeded 1.3.0, so a due check ends in available.
    void check(const QString& running = QStringLiteral("1.2.0"), bool force = false) {
        test::run(clock, controller->check(QStringLiteral("dev-1"), running, force));
    }
    // Counts reads of latest.json seen by the simulated store; the tests use it to tell whether a
    // check really ran.
    int latestReads() const { return cloud.count(QStringLiteral("blob:latest.json")); }
};

// A grant fetch that never ends on its own, as a stuck keychain or sign-in would.
class HangingSasClient : public OtaSasClient {
public:
    HangingSasClient(Clock& clock, CloudApp& cloud)
        : OtaSasClient(clock, cloud, false), clock_(clock) {}
    // Each call counts itself and then sleeps ten simulated hours. It finishes, with an empty
    // grant, only when the test advances the clock that far.
    QCoro::Task<OtaSas> fetchSas() override {
        ++calls;
        co_await clock_.sleep(std::chrono::hours(10));
        co_return OtaSas{};
    }
    // Number of grant fetches started, so a test can tell a new check from one that was held off.
    int calls = 0;

private:
    Clock& clock_;
};

} // namespace

// Rows give the stored last-check time relative to kNow. 86340 s is one minute short of a day and
// must not run. 86400 s is exactly a day and runs. A forced check runs even 300 s after the last
// one, a time one hour ahead of the clock counts as not due, and an unreadable string counts as no
// record.
void TestOtaUpdateController::dueRule_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("runs");
    QTest::newRow("first start") << QVariant() << false << true;
    QTest::newRow("23 h 59 min ago") << QVariant(kNow - 86340) << false << false;
    QTest::newRow("24 h ago") << QVariant(kNow - 86400) << false << true;
    QTest::newRow("forced 5 min after") << QVariant(kNow - 300) << true << true;
    QTest::newRow("stored in the future") << QVariant(kNow + 3600) << false << false;
    QTest::newRow("unreadable stored time") << QVariant(QStringLiteral("x")) << false << true;
}

void TestOtaUpdateController::dueRule() {
    QFETCH(QVariant, stored);
    QFETCH(bool, force);
    QFETCH(bool, runs);
    ControllerFixture f;
    // Integer rows are seeded as 64-bit values, the type read back through getInt. The string row
    // keeps its text so that the read fails.
    if (stored.isValid())
        f.prefs.seed(QStringLiteral("ota_last_check_unix"),
                     stored.typeId() == QMetaType::QString
                         ? stored
                         : QVariant::fromValue(stored.toLongLong()));
    // Capture starts before the check so the prefs read failure is recorded.
    LogCapture log;
    f.check(QStringLiteral("1.2.0"), force);
    // A check that ran reads latest.json exactly once; a skipped check reads it zero times.
    QCOMPARE(f.latestReads(), runs ? 1 : 0);
    if (runs) {
        QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::available));
        QCOMPARE(f.state().message, std::optional<QString>(QStringLiteral(
                                        "新しいファームウェア v1.3.0 が利用可能です。")));
        // A check that ran stamps both the state and prefs with the clock's current seconds.
        QCOMPARE(f.state().lastCheckedAt,
                 std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)));
        QCOMPARE(f.prefs.getInt(QStringLiteral("ota_last_check_unix")),
                 std::optional<qint64>(kNow));
    } else {
        QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::idle));
        // When the check is skipped, the state still shows the stored time, including the one an
        // hour ahead of the clock.
        QCOMPARE(f.state().lastCheckedAt, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(
                                              stored.toLongLong(), Qt::UTC)));
        QVERIFY(!f.state().message);
    }
    // Only the unreadable row must leave a failure line from the prefs reader; the other rows make
    // no claim on the log.
    if (stored.typeId() == QMetaType::QString)
        QVERIFY(!log.linesStartingWith(QStringLiteral("[OtaUpdatePrefs] getLastCheck failed: "))
                     .isEmpty());
}

void TestOtaUpdateController::failedReadLeavesTheNextCheckDue() {
    ControllerFixture f;
    // Queues a single 404 with an XML body for latest.json; the second check below is served
    // normally and finds the release.
    f.cloud.script(QStringLiteral("blob:latest.json"),
                   {sim::CloudFault::withStatus(404, "<Error/>", "application/xml")});
    LogCapture log;
    f.check();
    // The same sentence must appear in the state message, behind a prefix, and in exactly one log
    // line.
    const QString sentence =
        QStringLiteral("latest.json が Azure に見つかりません（404）。latest.json "
                       "が未配置の可能性があります（§17.13.2）。");
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::error));
    QCOMPARE(
        f.state().message,
        std::optional<QString>(QStringLiteral("クラウド更新の確認に失敗しました: ") + sentence));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[OtaUpdateController] check failed: ")),
             QStringList{QStringLiteral("[OtaUpdateController] check failed: ") + sentence});
    // No check time is stored and no release is kept, so the failed check does not count as done.
    QVERIFY(!f.prefs.contains(QStringLiteral("ota_last_check_unix")));
    QVERIFY(!f.state().latest);

    // This check is not forced, yet it runs: the second read and the available phase show the
    // failure left the check due.
    f.check();
    QCOMPARE(f.latestReads(), 2);
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::available));
}

void TestOtaUpdateController::runningVersionRemembered() {
    ControllerFixture f;
    f.check(QStringLiteral("1.2.0"));
    // Write count after the first check, which stored both the check time and dev-1's version.
    const int writes = f.prefs.writes();
    f.check(QStringLiteral("1.2.0"), true);
    // The same version again: the map is not written again (only the check time is).
    QCOMPARE(f.prefs.writes(), writes + 1);

    // Publishes a 1.2.0 release. The forced check that follows passes no running version, so
    // dev-1's remembered 1.2.0 is used, and it matches.
    f.putRelease(QStringLiteral("1.2.0"));
    f.check(QString(), true);
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::upToDate));
    QCOMPARE(f.state().message,
             std::optional<QString>(QStringLiteral("最新の状態です（v1.2.0）。")));

    // A camera with no remembered version that reports none cannot be compared, so the phase is
    // unknownRunning and the message names only the latest version.
    test::run(f.clock, f.controller->check(QStringLiteral("dev-unknown"), QString(), true));
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::unknownRunning));
    QCOMPARE(f.state().message,
             std::optional<QString>(QStringLiteral(
                 "Cam に接続すると、動作中バージョンと比較できます（最新: v1.2.0）。")));
    // The map holds only dev-1: the check for dev-unknown with an empty running version added
    // nothing, and dev-1's empty check kept 1.2.0.
    QCOMPARE(f.prefs.getString(QStringLiteral("ota_last_known_fw.map")),
             std::optional<QString>(QStringLiteral(R"({"dev-1":"1.2.0"})")));
}

// Rows pair the first camera's running version with the second's. duringTheCheck starts the second
// check before the first one has finished. The expected phase is stored as an int and cast back in
// the test.
void TestOtaUpdateController::decisionBelongsToTheCameraAsked_data() {
    QTest::addColumn<QString>("firstRunning");
    QTest::addColumn<QString>("secondRunning");
    QTest::addColumn<bool>("duringTheCheck");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("message");
    const QString current = QStringLiteral("最新の状態です（v1.3.0）。");
    const QString available = QStringLiteral("新しいファームウェア v1.3.0 が利用可能です。");
    QTest::newRow("old, then a current one the same day")
        << "1.2.0"
        << "1.3.0" << false << int(CloudOtaPhase::upToDate) << current;
    QTest::newRow("current, then an old one the same day")
        << "1.3.0"
        << "1.2.0" << false << int(CloudOtaPhase::available) << available;
    QTest::newRow("old, then one that reports no version and was never seen")
        << "1.2.0"
        << "" << false << int(CloudOtaPhase::unknownRunning)
        << QStringLiteral("Cam に接続すると、動作中バージョンと比較できます（最新: v1.3.0）。");
    QTest::newRow("old, then a current one while the check runs")
        << "1.2.0"
        << "1.3.0" << true << int(CloudOtaPhase::upToDate) << current;
    QTest::newRow("current, then an old one while the check runs")
        << "1.3.0"
        << "1.2.0" << true << int(CloudOtaPhase::available) << available;
}

// Camera A is checked, then camera B is asked about: B's badge and update page show B's
// decision, from the release already fetched (no second read) when the check is not due, or
// from the release the check under way fetches.
void TestOtaUpdateController::decisionBelongsToTheCameraAsked() {
    QFETCH(QString, firstRunning);
    QFETCH(QString, secondRunning);
    QFETCH(bool, duringTheCheck);
    QFETCH(int, phase);
    QFETCH(QString, message);
    ControllerFixture f;
    // The task is created but only driven later. With duringTheCheck it stays suspended, so the
    // phase reads checking.
    auto first = f.controller->check(QStringLiteral("dev-1"), firstRunning);
    if (!duringTheCheck)
        test::run(f.clock, first);
    QCOMPARE(toString(f.state().phase),
             toString(duringTheCheck            ? CloudOtaPhase::checking
                      : firstRunning == "1.2.0" ? CloudOtaPhase::available
                                                : CloudOtaPhase::upToDate));
    if (!duringTheCheck)
        f.clock.advance(std::chrono::hours(3));
    test::run(f.clock, f.controller->check(QStringLiteral("dev-2"), secondRunning));
    if (duringTheCheck)
        test::run(f.clock, first);
    // Whether the checks overlapped or not, latest.json was read only once in total.
    QCOMPARE(f.latestReads(), 1);
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase(phase)));
    QCOMPARE(f.state().message, std::optional<QString>(message));
    // The decision carries the same message as the state, for the camera asked about last.
    QVERIFY(f.state().decision);
    QCOMPARE(f.state().decision->message, message);
    QVERIFY(f.state().latest);
    QCOMPARE(f.state().latest->version, QStringLiteral("1.3.0"));

    // Back to the first camera, still not due: its own decision again.
    test::run(f.clock, f.controller->check(QStringLiteral("dev-1"), QString()));
    // Still one read: the stored release answered for dev-1 again, and its empty running version
    // fell back to dev-1's remembered one.
    QCOMPARE(f.latestReads(), 1);
    QCOMPARE(
        toString(f.state().phase),
        toString(firstRunning == "1.2.0" ? CloudOtaPhase::available : CloudOtaPhase::upToDate));
}

void TestOtaUpdateController::forgettingTheCameraDropsItsDecision_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("after its check") << "after its check";
    QTest::newRow("during its check") << "during its check";
    QTest::newRow("during a download") << "during a download";
}

// Camera A was checked (or is being checked, or its release downloaded) when another camera is
// selected: nothing of A's decision stays, nothing under way for A lands later, and the next
// camera asked about gets a decision of its own.
void TestOtaUpdateController::forgettingTheCameraDropsItsDecision() {
    QFETCH(QString, when);
    ControllerFixture f;
    // Route of the image blob in the simulated store, used both to make it hang and to count its
    // reads.
    const QString image = QStringLiteral("blob:fw/1.3.0/orv.bin");
    // Holds whichever check or download is left unfinished when the camera is forgotten, so it can
    // be driven to its end afterwards.
    std::optional<QCoro::Task<>> underWay;
    if (when == "during its check") {
        underWay = f.controller->check(QStringLiteral("dev-1"), QStringLiteral("1.2.0"));
        QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::checking));
    } else {
        f.check(QStringLiteral("1.2.0"));
        QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::available));
    }
    if (when == "during a download") {
        // The image read hangs, so the download stays in progress; settleUnless waits, up to its
        // 2000 limit, until the request has reached the store.
        f.cloud.script(image, {sim::CloudFault::of(sim::CloudFault::Kind::hang)});
        underWay = f.controller->downloadAndPrepare();
        QVERIFY(test::settleUnless(2000, [&] { return f.cloud.count(image) == 1; }));
    }
    // Captured before forgetCamera, because the release and the check time must come through it
    // unchanged.
    const std::optional<LatestFirmware> release = f.state().latest;
    const std::optional<QDateTime> checkedAt = f.state().lastCheckedAt;

    f.controller->forgetCamera();
    // Checked twice: right after forgetting, and again after the unfinished task has run out, so
    // that nothing it finishes writes back into the state.
    const auto forgotten = [&] {
        QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::idle));
        QVERIFY(!f.state().decision && !f.state().message && !f.state().downloadProgress &&
                !f.state().preparedManifest);
        // The release and the time of the check are nobody's in particular.
        QCOMPARE(f.state().latest.has_value(), release.has_value());
        if (release)
            QCOMPARE(f.state().latest->version, release->version);
        QCOMPARE(f.state().lastCheckedAt, checkedAt);
    };
    forgotten();
    // A QCOMPARE failure inside the lambda only returns from the lambda, so the failure is checked
    // here to stop the test.
    if (QTest::currentTestFailed())
        return;
    if (underWay) {
        // Running the task, then moving the clock ten minutes and settling, lets any hang or
        // timeout come to its end.
        test::run(f.clock, *underWay);
        f.clock.advance(10min);
        test::settle();
    }
    forgotten();
    if (QTest::currentTestFailed())
        return;
    // A check dropped before its end counts as none: the next one is due.
    QCOMPARE(f.prefs.contains(QStringLiteral("ota_last_check_unix")), when != "during its check");

    // dev-2 at 1.3.0 reads latest.json again only when the dropped check left no check time;
    // otherwise the kept release decides.
    const int reads = f.latestReads();
    test::run(f.clock, f.controller->check(QStringLiteral("dev-2"), QStringLiteral("1.3.0")));
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::upToDate));
    QCOMPARE(f.state().message,
             std::optional<QString>(QStringLiteral("最新の状態です（v1.3.0）。")));
    QCOMPARE(f.latestReads(), reads + (when == "during its check" ? 1 : 0));
}

// Each row maps a version to the expected last path part. Slash, backslash and blank become _.
// Names made only of dots, and the empty name, get a leading _. Each UTF-16 unit outside ASCII
// becomes one _, so an emoji outside the BMP, being two units, gives two.
void TestOtaUpdateController::bundleFolder_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "1.3.0"
                           << "1.3.0";
    QTest::newRow("blank and slash") << "1.2/beta 3"
                                     << "1.2_beta_3";
    QTest::newRow("backslash") << "1\\2"
                               << "1_2";
    QTest::newRow("dot dot") << ".."
                             << "_..";
    QTest::newRow("dot") << "."
                         << "_.";
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("climbing") << "../../x"
                              << ".._.._x";
    QTest::newRow("non-ASCII") << "ä"
                               << "_";
    QTest::newRow("outside the BMP") << "1😀"
                                     << "1__";
}

void TestOtaUpdateController::bundleFolder() {
    QFETCH(QString, version);
    QFETCH(QString, name);
    ControllerFixture f;
    // Every bundle folder must sit directly inside otaRoot, which is orv_ota under the folder
    // given to the controller.
    const QString folder = f.controller->_bundleDir(version);
    QCOMPARE(QFileInfo(folder).fileName(), name);
    // Comparing QDir objects compares the paths, so an equal path written in a different form
    // still matches.
    QCOMPARE(QDir(QFileInfo(folder).absolutePath()), QDir(f.controller->otaRoot()));
    QCOMPARE(f.controller->otaRoot(), QDir(f.tempDir()).filePath(QStringLiteral("orv_ota")));
}

void TestOtaUpdateController::bundleFolderNeverLeavesOrvOta_data() {
    QTest::addColumn<QString>("version");
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("climbing") << "../..";
}

void TestOtaUpdateController::bundleFolderNeverLeavesOrvOta() {
    QFETCH(QString, version);
    ControllerFixture f;
    // Beside the temporary root and inside it: neither may go.
    QFile sentinel(f.base.filePath(QStringLiteral("sentinel.txt")));
    QVERIFY(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();
    QFile inside(QDir(f.tempDir()).filePath(QStringLiteral("other.txt")));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();

    // releaseFor gets an empty version and the row's string is written into the JSON afterwards,
    // so the description carries exactly that string.
    Json described = f.cloud.releaseFor(QString(), QStringLiteral("fw/1.3.0/orv.bin"), f.image);
    described["version"] = version.toStdString();
    f.cloud.putJson(QStringLiteral("latest.json"), described);
    f.check(QStringLiteral("1.2.0"), true);
    test::run(f.clock, f.controller->downloadAndPrepare());
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::prepared));
    // Preparing the bundle must touch neither file, the one beside the given folder nor the one
    // inside it.
    QVERIFY(QFileInfo::exists(sentinel.fileName()));
    QVERIFY(QFileInfo::exists(inside.fileName()));
    // The manifest's folder must have otaRoot as its parent, that is, the bundle folder is exactly
    // one level inside it.
    const QFileInfo manifest(*f.state().preparedManifest);
    QCOMPARE(QDir(QFileInfo(manifest.absolutePath()).absolutePath()),
             QDir(f.controller->otaRoot()));
}

void TestOtaUpdateController::downloadPreparesTheBundle() {
    ControllerFixture f;
    f.check();
    QList<double> progress;
    // Records every progress value published during the download; at least one must be seen.
    QObject::connect(f.controller.get(), &StateHolderBase::changed, [&] {
        if (f.state().downloadProgress)
            progress.append(*f.state().downloadProgress);
    });
    LogCapture log;
    // A file left from before in the 1.3.0 folder must be gone after preparing, so the folder is
    // emptied before writing.
    const QString stale = QDir(f.controller->_bundleDir(QStringLiteral("1.3.0")))
                              .filePath(QStringLiteral("stale.bin"));
    QDir().mkpath(QFileInfo(stale).absolutePath());
    QFile(stale).open(QIODevice::WriteOnly);

    test::run(f.clock, f.controller->downloadAndPrepare());
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::prepared));
    QCOMPARE(f.state().message,
             std::optional<QString>(QStringLiteral("ダウンロード完了。Cam へ適用します。")));
    // Progress finishes at exactly 1.0.
    QCOMPARE(f.state().downloadProgress, std::optional<double>(1.0));
    QVERIFY(!progress.isEmpty());
    QVERIFY(f.state().latest);
    const QString folder = f.controller->_bundleDir(QStringLiteral("1.3.0"));
    QCOMPARE(*f.state().preparedManifest, QDir(folder).filePath(QStringLiteral("manifest.json")));
    QFile manifest(*f.state().preparedManifest);
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // The manifest on disk must equal, byte for byte, the release's local manifest dumped with an
    // indent of 2.
    QCOMPARE(manifest.readAll(),
             QByteArray::fromStdString(f.state().latest->toLocalManifestJson().dump(2)));
    QFile image(QDir(folder).filePath(QStringLiteral("orv.bin")));
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll(), f.image);
    QVERIFY(!QFileInfo::exists(stale));
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("[OtaUpdateController] prepared bundle: ")),
        QStringList{QStringLiteral("[OtaUpdateController] prepared bundle: ") + image.fileName()});
    // The grant of the check was reused.
    QCOMPARE(f.cloud.count(QStringLiteral("getOtaSas")), 1);
}

void TestOtaUpdateController::downloadWithWrongHash() {
    ControllerFixture f;
    Json described =
        f.cloud.releaseFor(QStringLiteral("1.3.0"), QStringLiteral("fw/1.3.0/orv.bin"), f.image);
    // 64 'f' characters have the length of a SHA-256 hex digest but do not match image, so only
    // the hash check can fail.
    described["sha256"] = std::string(64, 'f');
    f.cloud.putJson(QStringLiteral("latest.json"), described);
    f.check();
    LogCapture log;
    test::run(f.clock, f.controller->downloadAndPrepare());
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::error));
    QCOMPARE(f.state().message,
             std::optional<QString>(QStringLiteral(
                 "ダウンロード整合検証に失敗しました（SHA-256 不一致）。中断しました。")));
    // The hash failure writes no log line at all.
    QVERIFY(log.lines().isEmpty());
    const QDir folder(f.controller->_bundleDir(QStringLiteral("1.3.0")));
    // The bundle folder stays, but it is empty, hidden files included, so no part of the rejected
    // image is kept.
    QVERIFY(folder.exists());
    QVERIFY(folder.entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(!f.state().preparedManifest);
}

void TestOtaUpdateController::secondCallWhileDownloadingSendsNothing() {
    ControllerFixture f;
    f.check();
    const QString route = QStringLiteral("blob:fw/1.3.0/orv.bin");
    // The image read hangs, so the first download stays in downloading.
    f.cloud.script(route, {sim::CloudFault::of(sim::CloudFault::Kind::hang)});
    auto first = f.controller->downloadAndPrepare();
    QVERIFY(test::settleUnless(2000, [&] { return f.cloud.count(route) == 1; }));
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::downloading));
    // Requests sent so far; the extra download and the forced check below must add none.
    const int lines = f.cloud.requestLines().size();
    test::run(f.clock, f.controller->downloadAndPrepare(), 0s);
    test::run(f.clock, f.controller->check(QStringLiteral("dev-1"), QStringLiteral("1.2.0"), true),
              0s);
    test::settle();
    QCOMPARE(f.cloud.requestLines().size(), lines);
    // The ignored calls did not change the phase of the download under way.
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::downloading));
    // The silent store ends on the receive limit.
    test::run(f.clock, first);
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::error));
    QVERIFY(f.state().message->startsWith(QStringLiteral(
        "ダウンロードに失敗しました: orv.bin の取得に失敗しました（receiveTimeout）")));
}

void TestOtaUpdateController::resetMidDownloadInvalidatesIt() {
    ControllerFixture f;
    f.check();
    const QString route = QStringLiteral("blob:fw/1.3.0/orv.bin");
    f.cloud.script(route, {sim::CloudFault::of(sim::CloudFault::Kind::hang)});
    auto stale = f.controller->downloadAndPrepare();
    QVERIFY(test::settleUnless(2000, [&] { return f.cloud.count(route) == 1; }));
    // Unlike forgetCamera, reset also drops the release and the check time.
    f.controller->reset();
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::idle));
    QVERIFY(!f.state().latest && !f.state().message && !f.state().lastCheckedAt &&
            !f.state().downloadProgress && !f.state().preparedManifest && !f.state().decision);
    // The stale download is driven to its end and given ten more minutes; it must not move the
    // state out of idle.
    test::run(f.clock, stale);
    f.clock.advance(10min);
    test::settle();
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::idle));

    // A check and a download after the reset go through as usual.
    f.check(QStringLiteral("1.2.0"), true);
    test::run(f.clock, f.controller->downloadAndPrepare());
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::prepared));
}

// The store's grant expiry is none, one hour after kNow, or 30 seconds after kNow. The download
// runs one minute after the check, so only the last grant has expired and needs a second getOtaSas
// call.
void TestOtaUpdateController::grantRenewedOnlyWhenExpired_data() {
    QTest::addColumn<QString>("expiresAt");
    QTest::addColumn<int>("grants");
    QTest::newRow("no expiry") << "" << 1;
    QTest::newRow("still valid") << "2026-01-01T01:00:00Z" << 1;
    QTest::newRow("expired") << "2026-01-01T00:00:30Z" << 2;
}

void TestOtaUpdateController::grantRenewedOnlyWhenExpired() {
    QFETCH(QString, expiresAt);
    QFETCH(int, grants);
    ControllerFixture f;
    f.cloud.expiresAt = expiresAt;
    f.check();
    f.clock.advance(1min);
    test::run(f.clock, f.controller->downloadAndPrepare());
    QCOMPARE(toString(f.state().phase), toString(CloudOtaPhase::prepared));
    QCOMPARE(f.cloud.count(QStringLiteral("getOtaSas")), grants);
}

void TestOtaUpdateController::hungCheckHoldsLaterOnesOffOnlyForItsBound() {
    test::CloudFixture cloud;
    auto client = std::make_unique<HangingSasClient>(cloud.clock, *cloud.app);
    HangingSasClient* hanging = client.get();
    MemoryPrefsStore prefs;
    QTemporaryDir base;
    // Built by hand so the hanging grant client takes the place of the usual one.
    OtaUpdateController controller(cloud.clock, prefs, std::move(client), base.path());
    auto first = controller.check(QStringLiteral("dev-1"), QStringLiteral("1.2.0"), true);
    QCOMPARE(toString(controller.state().phase), toString(CloudOtaPhase::checking));
    // A second check while the first one is within its bound starts no new grant fetch.
    auto second = controller.check(QStringLiteral("dev-1"), QStringLiteral("1.2.0"), true);
    QCOMPARE(hanging->calls, 1);
    // Once checkBound has passed, the hung check no longer holds checks back, and the third check
    // fetches a grant again.
    cloud.clock.advance(OtaUpdateController::checkBound);
    auto third = controller.check(QStringLiteral("dev-1"), QStringLiteral("1.2.0"), true);
    QCOMPARE(hanging->calls, 2);
    QCOMPARE(toString(controller.state().phase), toString(CloudOtaPhase::checking));
    // The hung fetches end at last, so that no check is left waiting when the test ends.
    cloud.clock.advance(std::chrono::hours(10));
    test::settle();
}

void TestOtaUpdateController::signatureNeverInTheStateOrLog() {
    ControllerFixture f;
    // The grant carries a SENTINEL marker; the test then searches every message and log line for
    // it.
    f.cloud.sas = QStringLiteral("sv=2024&sp=r&sig=SENTINEL%2B%3D");
    LogCapture log;
    QStringList messages;
    using Kind = sim::CloudFault::Kind;
    const QString latest = QStringLiteral("blob:latest.json");
    const QString image = QStringLiteral("blob:fw/1.3.0/orv.bin");
    // Three faults on the latest.json read. The 403 body contains the marker itself, so echoing a
    // response body would also be caught. Each fault is queued twice for the route.
    for (const sim::CloudFault& fault :
         {sim::CloudFault::withStatus(403, "sig=SENTINEL", "text/plain"),
          sim::CloudFault::of(Kind::close), sim::CloudFault::of(Kind::hang)}) {
        f.cloud.script(latest, {fault, fault});
        f.check(QStringLiteral("1.2.0"), true);
        messages.append(f.state().message.value_or(QString()));
    }
    // Clears the script so a good check stores a release the downloads below can use.
    f.cloud.script(latest, {});
    f.check(QStringLiteral("1.2.0"), true);
    // Three faults on the image read, including a 500 whose body carries the marker.
    for (const sim::CloudFault& fault :
         {sim::CloudFault::of(Kind::cutMidBody), sim::CloudFault::of(Kind::hang),
          sim::CloudFault::withStatus(500, "sig=SENTINEL", "text/plain")}) {
        f.cloud.script(image, {fault, fault});
        test::run(f.clock, f.controller->downloadAndPrepare());
        messages.append(f.state().message.value_or(QString()));
    }
    // Three check failures and three download failures, each leaving a failure message.
    QCOMPARE(messages.size(), 6);
    for (const QString& message : messages) {
        QVERIFY2(message.contains(QStringLiteral("失敗しました")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("SENTINEL")), qPrintable(message));
    }
    // The log must not be empty, so the search below has lines to inspect.
    QVERIFY(!log.lines().isEmpty());
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("SENTINEL")), qPrintable(line));
}

// toString joins the enum's type name and member name with a dot; the other tests compare phases
// through this text.
void TestOtaUpdateController::phaseText() {
    QCOMPARE(toString(CloudOtaPhase::unknownRunning),
             QStringLiteral("CloudOtaPhase.unknownRunning"));
    QCOMPARE(toString(CloudOtaPhase::error), QStringLiteral("CloudOtaPhase.error"));
}

// The generated moc file is included after this because the Q_OBJECT class is declared in this
// .cpp.
ORV_TEST_MAIN(TestOtaUpdateController)
#include "tst_ota_update_controller.moc"
