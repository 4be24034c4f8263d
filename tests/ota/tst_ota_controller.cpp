/*
 * Tests OtaController through its whole flow: attaching a camera, checking a bundle, starting with
 * pairing and retries, monitoring progress through reboot, and cancel, reset and dispose. Fakes
 * stand in for everything else. FakeCamera holds queues of scripted answers and records each
 * request with its fake-clock time. FakeDeviceApi implements OtaDeviceApi by taking items from
 * those queues. FakeBundleServer counts starts and stops in a FakeServerState. prepare() brings
 * each test to a startable state and sets time zero, so every time asserted afterwards is in fake
 * milliseconds from that point.
 */
#include "core/errors.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "services/ota/ota_controller.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <deque>
#include <variant>

using namespace orv;
using namespace std::chrono_literals;

// Lets the OtaPhase column in cancelWhileTheCameraMovesOn_data be fetched with QFETCH.
Q_DECLARE_METATYPE(orv::OtaPhase)

namespace {

// A camera's update service that answers at once from scripts, and notes every request with
// the fake time it came at.
struct FakeCamera {
    // what is the operation name ("status", "pair", "start", "progress" or "cancel"). atMs is
    // relative to startedMs. authorization is filled only for start and cancel.
    struct Request {
        QString what;
        qint64 atMs;
        QByteArray authorization;
    };
    test::FakeClock* clock = nullptr;
    std::deque<std::variant<LocalOtaStatus, QString>> statuses; // a text: the request fails
    std::deque<Duration> statusDelays; // fake time each status answer takes, in call order
    // Applied to every cancel call, not taken from a queue.
    Duration cancelDelay{0};
    // Used for every status call once the statuses queue is empty; reports an unpaired idle camera
    // with id CAM-1.
    LocalOtaStatus restingStatus{QStringLiteral("1.0.0"), QStringLiteral("CAM-1"),
                                 DeviceOtaState::idle, false};
    // When empty, each pair call succeeds with a fixed 32-byte nonce and the id CAM-1.
    std::deque<std::variant<PairResult, QString>> pairs;
    std::deque<std::variant<int, QString>> starts; // HTTP status or failure text
    std::deque<std::variant<OtaProgress, QString>> progress;
    // Used once the progress queue is empty; if unset, getProgress throws a connection error.
    std::optional<OtaProgress> restingProgress;
    QList<Request> requests;
    // Set by prepare(), so that times recorded during setup do not shift the asserted timelines.
    qint64 startedMs = 0;

    void note(const QString& what, const QByteArray& authorization = {}) {
        requests.append({what, qint64((clock->elapsed()).count()) - startedMs, authorization});
    }
    // Times of one operation, in the order the requests were made.
    QList<qint64> timesOf(const QString& what) const {
        QList<qint64> out;
        for (const Request& r : requests)
            if (r.what == what)
                out.append(r.atMs);
        return out;
    }
};

class FakeDeviceApi final : public OtaDeviceApi {
public:
    explicit FakeDeviceApi(FakeCamera& camera) : camera_(camera) {}

    // The request is noted, and its delay and answer are taken from the queues, at call time.
    // Overlapping calls therefore pair delays with answers in call order, whatever order they
    // finish in. A failure text is thrown only after the delay has passed.
    QCoro::Task<LocalOtaStatus> getStatus() override {
        camera_.note(QStringLiteral("status"));
        Duration delay{0};
        if (!camera_.statusDelays.empty()) {
            delay = camera_.statusDelays.front();
            camera_.statusDelays.pop_front();
        }
        std::variant<LocalOtaStatus, QString> next = camera_.restingStatus;
        if (!camera_.statuses.empty()) {
            next = camera_.statuses.front();
            camera_.statuses.pop_front();
        }
        if (delay.count() > 0)
            co_await camera_.clock->sleep(delay);
        if (auto* failure = std::get_if<QString>(&next))
            throw HttpError(HttpErrorKind::connectionError, *failure);
        co_return std::get<LocalOtaStatus>(next);
    }
    QCoro::Task<PairResult> pair(QString) override {
        camera_.note(QStringLiteral("pair"));
        if (camera_.pairs.empty())
            co_return PairResult::ok(QString::fromLatin1(QByteArray(32, '\x22').toBase64()),
                                     QStringLiteral("CAM-1"));
        auto next = camera_.pairs.front();
        camera_.pairs.pop_front();
        if (auto* failure = std::get_if<QString>(&next))
            throw HttpError(HttpErrorKind::connectionError, *failure);
        co_return std::get<PairResult>(next);
    }
    // The request is noted before any failure is thrown, so failed starts still show up in
    // timesOf. The mapping matches the client's table: 202, 409 and 401 have their own results,
    // and everything else is badRequest.
    QCoro::Task<StartResult> startOta(QByteArray authorization, QString) override {
        camera_.note(QStringLiteral("start"), authorization);
        int status = 202;
        if (!camera_.starts.empty()) {
            auto next = camera_.starts.front();
            camera_.starts.pop_front();
            if (auto* failure = std::get_if<QString>(&next))
                throw HttpError(HttpErrorKind::connectionError, *failure);
            status = std::get<int>(next);
        }
        co_return status == 202 ? StartResult::accepted
        : status == 409         ? StartResult::busy
        : status == 401         ? StartResult::unauthorized
                                : StartResult::badRequest;
    }
    QCoro::Task<OtaProgress> getProgress() override {
        camera_.note(QStringLiteral("progress"));
        if (camera_.progress.empty()) {
            if (!camera_.restingProgress)
                throw HttpError(HttpErrorKind::connectionError, QStringLiteral("no answer"));
            co_return *camera_.restingProgress;
        }
        auto next = camera_.progress.front();
        camera_.progress.pop_front();
        if (auto* failure = std::get_if<QString>(&next))
            throw HttpError(HttpErrorKind::connectionError, *failure);
        co_return std::get<OtaProgress>(next);
    }
    // Always reports success, after cancelDelay of fake time when that delay is set.
    QCoro::Task<bool> cancelOta(QByteArray authorization) override {
        camera_.note(QStringLiteral("cancel"), authorization);
        const Duration delay = camera_.cancelDelay;
        if (delay.count() > 0)
            co_await camera_.clock->sleep(delay);
        co_return true;
    }

private:
    FakeCamera& camera_;
};

// Outlives every FakeBundleServer made from it, so tests can read counts after the controller has
// let a server go. failWith, when set, makes start throw.
struct FakeServerState {
    int starts = 0;
    int stops = 0;
    bool running = false;
    QString failWith;
    QString camera;
};

class FakeBundleServer final : public BundleServer {
public:
    explicit FakeBundleServer(FakeServerState& state) : state_(state) {}
    ~FakeBundleServer() override { stop(); }
    QString start(const QString& pcAddress, const QString& fileName,
                  const QString& cameraAddress) override {
        // The attempt and the camera address are recorded before the failure check, so a failed
        // start still counts.
        ++state_.starts;
        state_.camera = cameraAddress;
        if (!state_.failWith.isEmpty())
            throw Error(state_.failWith);
        state_.running = true;
        // Builds the URL from the PC address and the manifest file name; the port is fixed in this
        // fake.
        return QStringLiteral("http://%1:48443/ota/n/%2").arg(pcAddress, fileName);
    }
    // Counts only the stop of a running server, so repeated stops and the destructor's stop are
    // not counted twice.
    void stop() override {
        if (state_.running)
            ++state_.stops;
        state_.running = false;
    }

private:
    FakeServerState& state_;
};

// Percent and total bytes keep their defaults; only state, written bytes and error code are set.
OtaProgress progressOf(DeviceOtaState state, qint64 written = 0, qint64 error = 0) {
    OtaProgress p;
    p.state = state;
    p.writtenBytes = written;
    p.error = error;
    return p;
}

LocalOtaStatus statusOf(const QString& version, DeviceOtaState state) {
    // Builds a paired CAM-1 status with the given version and state.
    return LocalOtaStatus{version, QStringLiteral("CAM-1"), state, true};
}

// Whether this process holds the file open, as the system lists its descriptors.
bool heldOpen(const QString& path) {
    // Compares each descriptor's link target under /proc/self/fd with the file's canonical path. A
    // file that does not exist has an empty canonical path and so is never reported held.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList())
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

} // namespace

class TestOtaController : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    MemorySecureStore store;
    FakeCamera camera;
    FakeServerState server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<OtaController> controller;
    // Passed to start() explicitly by most tests; the resolver in makeController is used only when
    // it is left out.
    QString appIp = QStringLiteral("10.0.0.5");

    // Writes fw.bin and a manifest with one image: version 2.0.0, file fw.bin, its size and
    // SHA-256 hex. breakIt adds one to the size, so the check fails on size; for "abc" the
    // manifest says 4 against a real 3. Returns the manifest path.
    QString writeBundle(const QString& name, const QByteArray& image, bool breakIt = false) {
        QDir(dir->path()).mkdir(name);
        const QString folder = dir->filePath(name);
        QFile fw(folder + QStringLiteral("/fw.bin"));
        fw.open(QIODevice::WriteOnly);
        fw.write(image);
        fw.close();
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        QFile manifest(folder + QStringLiteral("/manifest.json"));
        manifest.open(QIODevice::WriteOnly);
        manifest.write("{\"images\":[{\"version\":\"2.0.0\",\"file\":\"fw.bin\",\"size\":" +
                       QByteArray::number(image.size() + (breakIt ? 1 : 0)) + ",\"sha256\":\"" +
                       sha + "\"}]}");
        return manifest.fileName();
    }

    const OtaControllerState& state() const { return controller->state(); }

    // Attached to CAM-1 with a checked bundle, ready to start.
    void prepare() {
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        test::run(clock, controller->selectBundle(writeBundle(QStringLiteral("a"), "image-bytes")));
        QVERIFY(state().canStart());
        // Setup requests are dropped and time zero is set here, so each test's timelines start at
        // its own start().
        camera.requests.clear();
        camera.startedMs = clock.elapsed().count();
    }

    // Saves a pairing record for CAM-1 with the given key, which start() can then use instead of
    // pairing first.
    void storeKey(const QByteArray& key) {
        test::run(clock,
                  OtaPairingService(store, clock).save({QStringLiteral("CAM-1"), {}, key, 1}));
    }

    void startAndSettle() {
        test::run(clock, controller->start(appIp));
        // Lets the work posted by start() run without moving the fake clock.
        test::settle();
    }

    QStringList requestNames() const {
        QStringList out;
        for (const auto& r : camera.requests)
            out.append(r.what);
        return out;
    }

    // Each client request from the controller gets a new FakeDeviceApi over the one shared camera.
    // Without an explicit address, the PC address resolves to a fixed value.
    std::unique_ptr<OtaController> makeController(SecureStore& secrets) {
        OtaControllerDeps deps;
        deps.clock = &clock;
        deps.store = &secrets;
        deps.makeClient = [this](const QString&) {
            return std::make_shared<FakeDeviceApi>(camera);
        };
        deps.makeServer = [this](const QString&) {
            return std::make_unique<FakeBundleServer>(server);
        };
        deps.resolveAppIp = [](const QString&) { return QStringLiteral("10.0.0.77"); };
        return std::make_unique<OtaController>(deps);
    }

private slots:
    void init() {
        // Every fake is reset before the controller is rebuilt, because the controller keeps
        // pointers to the store and clock.
        store = MemorySecureStore();
        camera = FakeCamera{};
        camera.clock = &clock;
        server = FakeServerState{};
        dir = std::make_unique<QTemporaryDir>();
        controller = makeController(store);
    }
    void cleanup() { controller.reset(); }

    void attachReadsTheCamera() {
        test::run(clock,
                  controller->attachDevice(QStringLiteral("127.0.0.9"), QStringLiteral("X")));
        QCOMPARE(state().deviceIp, QStringLiteral("127.0.0.9"));
        QCOMPARE(state().deviceId, QStringLiteral("CAM-1"));
        QCOMPARE(state().currentFwVersion, QStringLiteral("1.0.0"));
        camera.statuses.push_back(QStringLiteral("refused"));
        test::run(clock,
                  controller->attachDevice(QStringLiteral("127.0.0.10"), QStringLiteral("Y")));
        QCOMPARE(state().deviceId, QStringLiteral("Y"));
        // A failed status read is logged together with its failure text.
        QCOMPARE(state().log.last(), QStringLiteral("status 取得失敗: refused"));
    }

    void bundleChecks() {
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        test::run(clock, controller->selectBundle(writeBundle(QStringLiteral("a"), "abc")));
        QVERIFY(state().canStart());
        QCOMPARE(state().log, QStringList{QStringLiteral("検証 OK: fw.bin v2.0.0")});
        // Selecting a broken bundle replaces the earlier valid verdict and sets the size-mismatch
        // error.
        test::run(clock, controller->selectBundle(writeBundle(QStringLiteral("b"), "abc", true)));
        QVERIFY(!state().canStart());
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("検証失敗: size 不一致 (manifest=4 / 実体=3)"));
    }

    // A bundle that cannot even be read must not inherit the previous bundle's verdict.
    void brokenBundleAfterValidOne() {
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        test::run(clock, controller->selectBundle(writeBundle(QStringLiteral("a"), "abc")));
        QVERIFY(state().canStart());
        test::run(clock,
                  controller->selectBundle(dir->filePath(QStringLiteral("nowhere/manifest.json"))));
        QVERIFY(!state().canStart());
        QVERIFY(!state().validation);
        QVERIFY(state().errorMessage->startsWith(QStringLiteral("manifest 読込/検証エラー: ")));
        // With no valid verdict, start() never gets as far as starting the bundle server.
        test::run(clock, controller->start(appIp));
        QCOMPARE(server.starts, 0);
    }

    // Two cameras attached one after the other: whichever status answer comes last, the device
    // fields are the second camera's.
    void overlappingAttaches_data() {
        QTest::addColumn<int>("firstDelayMs");
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("first answers last") << 2000 << false;
        QTest::newRow("first answers first") << 500 << false;
        QTest::newRow("first fails last") << 2000 << true;
    }
    void overlappingAttaches() {
        QFETCH(int, firstDelayMs);
        QFETCH(bool, firstFails);
        if (firstFails)
            camera.statuses.push_back(QStringLiteral("refused"));
        else
            camera.statuses.push_back(LocalOtaStatus{
                QStringLiteral("1.0.0"), QStringLiteral("CAM-A"), DeviceOtaState::idle, true});
        camera.statuses.push_back(LocalOtaStatus{QStringLiteral("2.0.0"), QStringLiteral("CAM-B"),
                                                 DeviceOtaState::idle, false});
        // The first attach waits firstDelayMs and the second 1 s, so the first can finish before
        // or after the second.
        camera.statusDelays = {Duration(firstDelayMs), 1s};
        auto first = controller->attachDevice(QStringLiteral("127.0.0.9"));
        auto second = controller->attachDevice(QStringLiteral("127.0.0.10"));
        test::run(clock, first);
        test::run(clock, second);
        QCOMPARE(state().deviceIp, QStringLiteral("127.0.0.10"));
        QCOMPARE(state().deviceId, QStringLiteral("CAM-B"));
        QCOMPARE(state().currentFwVersion, QStringLiteral("2.0.0"));
        QCOMPARE(state().paired, false);
        // Even a late failure of the first attach leaves nothing in the log.
        QVERIFY(state().log.isEmpty());
    }

    // Two bundles selected one after the other, the first check ending before or after the
    // second: what stays is the second bundle with its own verdict, and start serves only that.
    void overlappingSelections_data() {
        QTest::addColumn<bool>("firstBig");
        QTest::addColumn<bool>("firstBroken");
        QTest::addColumn<bool>("secondBroken");
        QTest::newRow("valid A ends last, broken B") << true << false << true;
        QTest::newRow("broken A ends last, valid B") << true << true << false;
        QTest::newRow("valid A ends first, broken B") << false << false << true;
        QTest::newRow("broken A ends first, valid B") << false << true << false;
    }
    void overlappingSelections() {
        QFETCH(bool, firstBig);
        QFETCH(bool, firstBroken);
        QFETCH(bool, secondBroken);
        // Hashed a chunk per turn of the event loop: the larger image's check ends last.
        const QByteArray big(8 * OtaManifestValidator::chunkSize, 'x');
        const QByteArray small("abc");
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        // firstBig gives bundle a the larger image, which makes its check finish after b's.
        const QString a =
            writeBundle(QStringLiteral("a"), firstBig ? small + big : small, firstBroken);
        const QString b =
            writeBundle(QStringLiteral("b"), firstBig ? small : small + big, secondBroken);
        auto first = controller->selectBundle(a);
        auto second = controller->selectBundle(b);
        test::run(clock, first);
        test::run(clock, second);
        QCOMPARE(state().manifestFile, b);
        QCOMPARE(state().phase, OtaPhase::selecting);
        QVERIFY(state().validation);
        QCOMPARE(state().validation->isValid(), !secondBroken);
        QCOMPARE(state().canStart(), !secondBroken);
        // Size of the second image, which a broken manifest declares one byte larger.
        const qint64 size = firstBig ? small.size() : small.size() + big.size();
        const QString failure =
            QStringLiteral("検証失敗: size 不一致 (manifest=%1 / 実体=%2)").arg(size + 1).arg(size);
        QCOMPARE(state().errorMessage.value_or(QString()), secondBroken ? failure : QString());
        QCOMPARE(state().log,
                 QStringList{secondBroken ? failure : QStringLiteral("検証 OK: fw.bin v2.0.0")});
        // The server starts only if the second selection passed its check.
        test::run(clock, controller->start(appIp));
        QCOMPARE(server.starts, secondBroken ? 0 : 1);
    }

    // A check still running when the selection is reset must not make the emptied state
    // startable.
    void resetDuringACheck() {
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        auto check = controller->selectBundle(
            writeBundle(QStringLiteral("a"), QByteArray(4 * OtaManifestValidator::chunkSize, 'x')));
        test::run(clock, controller->reset());
        test::run(clock, check);
        QVERIFY(!state().validation);
        QVERIFY(!state().canStart());
        test::run(clock, controller->start(appIp));
        QCOMPARE(server.starts, 0);
    }

    // A check replaced by a newer selection or by a reset lets go of the old image at once,
    // instead of hashing it to its end for a verdict nobody reads.
    void aReplacedCheckStopsAtOnce_data() {
        QTest::addColumn<bool>("byReset");
        QTest::newRow("newer selection") << false;
        QTest::newRow("reset") << true;
    }
    void aReplacedCheckStopsAtOnce() {
#ifndef Q_OS_LINUX
        // heldOpen reads /proc, which is only there on Linux.
        QSKIP("open files are listed through /proc");
#endif
        QFETCH(bool, byReset);
        test::run(clock, controller->attachDevice(QStringLiteral("127.0.0.9")));
        const QString old =
            writeBundle(QStringLiteral("a"), QByteArray(32 * OtaManifestValidator::chunkSize, 'x'));
        const QString image = QFileInfo(old).absolutePath() + QStringLiteral("/fw.bin");
        auto first = controller->selectBundle(old);
        // Gives the check up to eight event-loop turns to open the image, so that the replacement
        // happens mid-hash.
        for (int turn = 0; turn < 8 && !heldOpen(image); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(heldOpen(image));
        QCOMPARE(state().phase, OtaPhase::validating);

        auto replacing = byReset
                             ? controller->reset()
                             : controller->selectBundle(writeBundle(QStringLiteral("b"), "abc"));
        // One turn is expected to be enough for the abandoned check to close the file.
        QCoreApplication::processEvents();
        QVERIFY(!heldOpen(image));
        test::run(clock, first);
        test::run(clock, replacing);
        QCOMPARE(state().phase, OtaPhase::selecting);
        // A newer valid selection can start; a reset leaves nothing to start.
        QCOMPARE(state().canStart(), !byReset);
        QCOMPARE(state().log,
                 byReset ? QStringList() : QStringList{QStringLiteral("検証 OK: fw.bin v2.0.0")});
        QVERIFY(!state().errorMessage);
    }

    void startAnswers_data() {
        // Columns: scripted start answers, whether a key is stored, the expected phase, the start
        // times in ms, the final error message, and how many pairings happen.
        QTest::addColumn<QList<int>>("answers"); // 0: the request fails
        QTest::addColumn<bool>("storedKey");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QList<qint64>>("startTimes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pairs");
        const QString badRequest =
            QStringLiteral("manifest_url の送信に繰り返し失敗しました "
                           "(400)。デバイスを再起動してから再試行してください。");
        // Four attempts 700 ms apart, which is what the 400, 500 and 200 answers get before
        // failing.
        const QList<qint64> retried{0, 700, 1400, 2100};
        // A 401 leads to one re-pairing and a second start at once, without the 700 ms wait.
        QTest::newRow("401 then 202, stored key")
            << QList<int>{401, 202} << true << int(OtaPhase::monitoring) << QList<qint64>{0, 0}
            << QString() << 1;
        QTest::newRow("400 x4") << QList<int>{400, 400, 400, 400} << true << int(OtaPhase::failed)
                                << retried << badRequest << 0;
        QTest::newRow("500 x4") << QList<int>{500, 500, 500, 500} << true << int(OtaPhase::failed)
                                << retried << badRequest << 0;
        QTest::newRow("200 x4") << QList<int>{200, 200, 200, 200} << true << int(OtaPhase::failed)
                                << retried << badRequest << 0;
        QTest::newRow("400 then 202") << QList<int>{400, 202} << true << int(OtaPhase::monitoring)
                                      << QList<qint64>{0, 700} << QString() << 0;
        QTest::newRow("401 401")
            << QList<int>{401, 401} << true << int(OtaPhase::failed) << QList<qint64>{0, 0}
            << QStringLiteral("再ペアリング後も認証に失敗しました (401)。デバイスの時刻ずれ、"
                              "またはペアリング窓が閉じている可能性があります。"
                              "デバイスを再起動してから再試行してください。")
            << 1;
        // A 409 answer still moves into monitoring, with no retry.
        QTest::newRow("409") << QList<int>{409} << true << int(OtaPhase::monitoring)
                             << QList<qint64>{0} << QString() << 0;
        // With no stored key, the camera is paired once before the first start.
        QTest::newRow("202 without stored key")
            << QList<int>{202} << false << int(OtaPhase::monitoring) << QList<qint64>{0}
            << QString() << 1;
        QTest::newRow("request fails")
            << QList<int>{0} << true << int(OtaPhase::failed) << QList<qint64>{0}
            << QStringLiteral("OTA 開始リクエストに失敗しました: refused") << 0;
    }
    void startAnswers() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, storedKey);
        QFETCH(int, phase);
        QFETCH(QList<qint64>, startTimes);
        QFETCH(QString, message);
        QFETCH(int, pairs);
        // Lets monitoring keep polling with a steady downloading answer.
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        for (int status : answers)
            camera.starts.push_back(status == 0
                                        ? std::variant<int, QString>(QStringLiteral("refused"))
                                        : std::variant<int, QString>(status));
        const QByteArray oldKey(32, '\x01');
        if (storedKey)
            storeKey(oldKey);
        prepare();
        startAndSettle();
        QCOMPARE(int(state().phase), phase);
        QCOMPARE(camera.timesOf(QStringLiteral("start")), startTimes);
        QCOMPARE(camera.timesOf(QStringLiteral("pair")).size(), pairs);
        QCOMPARE(state().errorMessage.value_or(QString()), message);
        if (phase == int(OtaPhase::failed)) {
            QCOMPARE(state().log.last(), QStringLiteral("失敗: ") + message);
            // Every failed start leaves the bundle server stopped.
            QVERIFY(!server.running);
        }
        // One retry line per retry, capped at three. For example, "400 x4" gives min(3, 4) = 3,
        // and "400 then 202" gives 2 − 1 = 1.
        if (answers.value(0) == 400 || answers.value(0) == 500) {
            QCOMPARE(
                state()
                    .log.filter(QStringLiteral("start 400（manifest_url 取得失敗の疑い）→ 再試行 "))
                    .size(),
                qMin<qsizetype>(3, answers.size() - (answers.last() == 202 ? 1 : 0)));
        }
        // Every start carries a token of its own.
        QSet<QByteArray> tokens;
        for (const auto& r : camera.requests)
            if (r.what == QLatin1String("start"))
                tokens.insert(r.authorization);
        // As many distinct Authorization values as start requests, so no token is used twice.
        QCOMPARE(tokens.size(), startTimes.size());
    }

    // Checks both the four-line log sequence around a 401 re-pairing and that the new key has
    // replaced the stored old one.
    void repairingReplacesTheStoredKey() {
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        camera.starts = {401, 202};
        storeKey(QByteArray(32, '\x01'));
        prepare();
        startAndSettle();
        const QStringList log = state().log;
        const qsizetype first = log.indexOf(
            QStringLiteral("401 認証失敗 → 鍵失効とみなし再ペアリングして再試行します"));
        QVERIFY(first >= 0);
        QCOMPARE(log.mid(first, 4),
                 (QStringList{
                     QStringLiteral("401 認証失敗 → 鍵失効とみなし再ペアリングして再試行します"),
                     QStringLiteral("再ペアリングを実行（旧鍵を破棄）"),
                     QStringLiteral("ペアリング完了: CAM-1（試行 1/5）"),
                     QStringLiteral("OTA 開始受理 (202・再ペアリング後)")}));
        const PairedDevice saved =
            PairedDevice::decode(store.entries.value(QStringLiteral("ota_pair.CAM-1")).toUtf8());
        QVERIFY(saved.k != QByteArray(32, '\x01'));
        QCOMPARE(saved.k.size(), 32);
    }

    // A 403 on pairing ends the start at once: no second attempt, no start request, and no fake
    // time passes.
    void pairingForbidden() {
        camera.pairs.push_back(PairResult::error(403, QStringLiteral("window closed")));
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::failed);
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("ペアリング失敗 (403): window closed. "
                                "デバイスを再起動するとペアリング窓が開きます。"));
        QCOMPARE(camera.timesOf(QStringLiteral("pair")), QList<qint64>{0});
        QVERIFY(camera.timesOf(QStringLiteral("start")).isEmpty());
        QCOMPARE(clock.elapsed().count() - camera.startedMs, 0);
    }

    // Five failed attempts 1000 ms apart. The error message quotes only the last one's status and
    // text.
    void pairingFailsFiveTimes() {
        for (int i = 0; i < 4; ++i)
            camera.pairs.push_back(PairResult::error(500, QStringLiteral("boom")));
        camera.pairs.push_back(PairResult::error(500, QStringLiteral("last boom")));
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::failed);
        QCOMPARE(camera.timesOf(QStringLiteral("pair")),
                 (QList<qint64>{0, 1000, 2000, 3000, 4000}));
        QCOMPARE(*state().errorMessage,
                 QStringLiteral(
                     "ペアリングに失敗しました（5 回試行）。最後のエラー: HTTP 500: last boom"));
        QCOMPARE(state().log.filter(QStringLiteral("ペアリング失敗（試行 ")).size(), 5);
    }

    // The key is saved under the id from the pairing answer rather than the attached id, and the
    // state takes on that id too.
    void pairingSavesUnderTheAnswersId() {
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        camera.pairs.push_back(PairResult::ok(
            QString::fromLatin1(QByteArray(32, '\x05').toBase64()), QStringLiteral("CAM-REAL")));
        prepare();
        startAndSettle();
        QCOMPARE(state().deviceId, QStringLiteral("CAM-REAL"));
        QVERIFY(store.entries.contains(QStringLiteral("ota_pair.CAM-REAL")));
        QVERIFY(!store.entries.contains(QStringLiteral("ota_pair.CAM-1")));
        QCOMPARE(state().phase, OtaPhase::monitoring);
    }

    // A desktop without a secret store: the key is kept for this run, so the camera is paired
    // once, the update starts with that key, and a cancel finds it again.
    void pairingWithoutAPlatformStore() {
        auto missing = std::make_unique<MemorySecureStore>();
        // The platform store fails every read, write and removal.
        missing->failRead = missing->failWrite = missing->failRemove = true;
        FallbackSecureStore secrets(std::move(missing),
                                    []() -> QCoro::Task<bool> { co_return false; });
        controller = makeController(secrets);
        const QByteArray deviceNonce(32, '\x05');
        camera.pairs.push_back(
            PairResult::ok(QString::fromLatin1(deviceNonce.toBase64()), QStringLiteral("CAM-1")));
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        LogCapture log;
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::monitoring);
        QCOMPARE(camera.timesOf(QStringLiteral("pair")).size(), 1);
        QCOMPARE(camera.timesOf(QStringLiteral("start")).size(), 1);
        // The fallback keeps the key in memory and logs exactly one line about it.
        QVERIFY(secrets.inMemory());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[SecureStore] ")).size(), 1);

        // The cancel finds the in-memory key and sends its one request.
        test::run(clock, controller->cancel());
        QCOMPARE(state().phase, OtaPhase::cancelled);
        QCOMPARE(camera.timesOf(QStringLiteral("cancel")).size(), 1);
        controller.reset();
    }

    // A store that is there but refuses the key: the camera is not paired again and again.
    void aKeyThatCannotBeKeptEndsThePairing() {
        // The key cannot be saved, so pairing runs once and then ends the start with the store's
        // error text.
        store.failWrite = true;
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::failed);
        QCOMPARE(camera.timesOf(QStringLiteral("pair")).size(), 1);
        QVERIFY(camera.timesOf(QStringLiteral("start")).isEmpty());
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("ペアリングの鍵を保存できませんでした: secure store write failed"));
    }

    // First the address resolver gives nothing and start() has no address. Then a controller with
    // the same deps hits a bundle server that fails to start.
    void noPcAddress() {
        OtaControllerDeps deps;
        deps.clock = &clock;
        deps.store = &store;
        deps.makeClient = [this](const QString&) {
            return std::make_shared<FakeDeviceApi>(camera);
        };
        deps.makeServer = [this](const QString&) {
            return std::make_unique<FakeBundleServer>(server);
        };
        deps.resolveAppIp = [](const QString&) { return QString(); };
        controller = std::make_unique<OtaController>(deps);
        prepare();
        test::run(clock, controller->start());
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("App 側 IP を自動検出できませんでした。手動で指定してください。"));
        server.failWith = QStringLiteral("port in use");
        // Built again, so the second case starts from a fresh state with the same fakes.
        controller = std::make_unique<OtaController>(deps);
        prepare();
        test::run(clock, controller->start(appIp));
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("配信サーバの起動に失敗しました: port in use"));
    }

    // Polls at 0, 2000 and 4000 ms reach staged, which moves to rebootWait at 4000 ms. The server
    // keeps running through the reboot. One failing status and then a 2.0.0 answer give success at
    // 8000 ms, where the server stops.
    void progressToSuccess() {
        storeKey(QByteArray(32, '\x01'));
        camera.progress = {progressOf(DeviceOtaState::downloading, 100),
                           progressOf(DeviceOtaState::verifying, 200),
                           progressOf(DeviceOtaState::staged, 200)};
        prepare();
        camera.statuses.push_back(QStringLiteral("rebooting"));
        camera.statuses.push_back(statusOf(QStringLiteral("2.0.0"), DeviceOtaState::idle));
        startAndSettle();
        // The server keeps its places for the camera being updated.
        QCOMPARE(server.camera, QStringLiteral("127.0.0.9"));
        QVERIFY(test::driveUntil(
            clock, [&] { return state().phase == OtaPhase::rebootWait; }, 1min));
        QCOMPARE(clock.elapsed().count() - camera.startedMs, 4000);
        QVERIFY(server.running);
        QVERIFY(test::driveUntil(
            clock, [&] { return state().phase == OtaPhase::success; }, 1min));
        QCOMPARE(clock.elapsed().count() - camera.startedMs, 8000);
        QCOMPARE(*state().newFwVersion, QStringLiteral("2.0.0"));
        QVERIFY(!server.running);
        QCOMPARE(state().log.last(), QStringLiteral("更新成功: fw=2.0.0"));
        QCOMPARE(camera.timesOf(QStringLiteral("progress")), (QList<qint64>{0, 2000, 4000}));
        // Nothing polls or fires after the end.
        clock.advance(3600s);
        QCOMPARE(camera.timesOf(QStringLiteral("progress")).size(), 3);
        QCOMPARE(state().phase, OtaPhase::success);
    }

    // Commit moves to rebootWait, and every status answer fails. The controller asks 15 times and
    // then reports success at 30000 ms with newFwVersion 1.0.0.
    void rebootWaitWithoutAnswers() {
        storeKey(QByteArray(32, '\x01'));
        camera.progress = {progressOf(DeviceOtaState::commit)};
        prepare();
        for (int i = 0; i < 20; ++i)
            camera.statuses.push_back(QStringLiteral("rebooting"));
        startAndSettle();
        QVERIFY(test::driveUntil(
            clock, [&] { return state().phase == OtaPhase::success; }, 1min));
        QCOMPARE(clock.elapsed().count() - camera.startedMs, 30000);
        QCOMPARE(*state().newFwVersion, QStringLiteral("1.0.0"));
        QCOMPARE(camera.timesOf(QStringLiteral("status")).size(), 15);
    }

    void idleBeforeStagedIsNothing() {
        storeKey(QByteArray(32, '\x01'));
        // Idle and unknown before any staged answer, then a failed poll, then downloading. None of
        // these ends monitoring.
        camera.progress = {progressOf(DeviceOtaState::idle), progressOf(DeviceOtaState::unknown),
                           QStringLiteral("lost"), progressOf(DeviceOtaState::downloading, 42)};
        camera.restingProgress = progressOf(DeviceOtaState::idle);
        prepare();
        startAndSettle();
        // Still monitoring at 1799 s; one more second reaches the overall 1800 s limit, where the
        // start fails and the server stops.
        clock.advance(1799s);
        QCOMPARE(state().phase, OtaPhase::monitoring);
        QCOMPARE(state().progress->state, DeviceOtaState::idle);
        clock.advance(1s);
        QCOMPARE(state().phase, OtaPhase::failed);
        QCOMPARE(*state().errorMessage, QStringLiteral("全体タイムアウト（1800s）。"));
        QVERIFY(state().log.contains(QStringLiteral("全体タイムアウト（1800s）→ 中止扱い")));
        // The failed "lost" poll is logged with the written byte count it had reached, 0 here.
        QVERIFY(state().log.contains(
            QStringLiteral("進捗ポーリング一時失敗（written=0）。再接続を待機します。")));
        QVERIFY(!server.running);
    }

    // A rollbacked answer fails the update, with the reported state and error code in the message.
    void cameraReportsFailure() {
        storeKey(QByteArray(32, '\x01'));
        camera.progress = {progressOf(DeviceOtaState::downloading, 10),
                           progressOf(DeviceOtaState::rollbacked, 10, 4)};
        prepare();
        startAndSettle();
        QVERIFY(test::driveUntil(
            clock, [&] { return state().phase == OtaPhase::failed; }, 1min));
        QCOMPARE(*state().errorMessage,
                 QStringLiteral("デバイスが失敗を報告しました (state=rollbacked, error=4)。BL2 "
                                "が自動ロールバック済のため安全側です。"));
    }

    // Cancel before a start neither changes the phase nor sends anything.
    void cancelOutsideMonitoring() {
        prepare();
        test::run(clock, controller->cancel());
        QCOMPARE(state().phase, OtaPhase::selecting);
        QVERIFY(camera.requests.isEmpty());
    }

    void cancelWithoutStoredPairing() {
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        camera.pairs.push_back(PairResult::ok(
            QString::fromLatin1(QByteArray(32, '\x05').toBase64()), QStringLiteral("CAM-1")));
        prepare();
        startAndSettle();
        // With the pairing record gone, cancel cannot build a token. It ends locally: no request,
        // server stopped, and polling stopped for good.
        store.entries.clear();
        test::run(clock, controller->cancel());
        QCOMPARE(state().phase, OtaPhase::cancelled);
        QVERIFY(camera.timesOf(QStringLiteral("cancel")).isEmpty());
        QVERIFY(!server.running);
        const qsizetype polled = camera.timesOf(QStringLiteral("progress")).size();
        clock.advance(3600s);
        QCOMPARE(camera.timesOf(QStringLiteral("progress")).size(), polled);
        QCOMPARE(state().phase, OtaPhase::cancelled);
    }

    // The camera moves on while the cancel request is under way: what it reported stands.
    void cancelWhileTheCameraMovesOn_data() {
        QTest::addColumn<int>("arriving");
        QTest::addColumn<OtaPhase>("phase");
        QTest::newRow("staged") << int(DeviceOtaState::staged) << OtaPhase::success;
        QTest::newRow("failed") << int(DeviceOtaState::failed) << OtaPhase::failed;
        QTest::newRow("still downloading")
            << int(DeviceOtaState::downloading) << OtaPhase::cancelled;
    }
    void cancelWhileTheCameraMovesOn() {
        QFETCH(int, arriving);
        QFETCH(OtaPhase, phase);
        storeKey(QByteArray(32, '\x09'));
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::monitoring);
        // From now on polls report the new state with error 3, while the cancel request takes 15 s
        // of fake time.
        camera.restingProgress = progressOf(DeviceOtaState(arriving), 0, 3);
        camera.cancelDelay = 15s;
        test::run(clock, controller->cancel());
        clock.advance(60s);
        test::settle();
        QCOMPARE(state().phase, phase);
        QCOMPARE(camera.timesOf(QStringLiteral("cancel")).size(), 1);
        if (phase == OtaPhase::failed)
            QCOMPARE(*state().errorMessage,
                     QStringLiteral("デバイスが失敗を報告しました (state=failed, error=3)。BL2 "
                                    "が自動ロールバック済のため安全側です。"));
        QVERIFY(!server.running);
    }

    // The token is "Bearer " plus base64url of 56 bytes. The last 32 bytes are the HMAC-SHA256,
    // under the pairing key, of the first 24.
    void cancelSendsAValidToken() {
        const QByteArray key(32, '\x09');
        storeKey(key);
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        prepare();
        startAndSettle();
        test::run(clock, controller->cancel());
        QCOMPARE(state().phase, OtaPhase::cancelled);
        const auto cancels = camera.timesOf(QStringLiteral("cancel"));
        QCOMPARE(cancels.size(), 1);
        QByteArray header;
        for (const auto& r : camera.requests)
            if (r.what == QLatin1String("cancel"))
                header = r.authorization;
        QVERIFY(header.startsWith("Bearer "));
        const auto token =
            QByteArray::fromBase64Encoding(header.mid(7), QByteArray::Base64UrlEncoding);
        QCOMPARE(token.decoded.size(), 56);
        QCOMPARE(token.decoded.mid(24),
                 QMessageAuthenticationCode::hash(token.decoded.left(24), key,
                                                  QCryptographicHash::Sha256));
        QVERIFY(state().log.contains(QStringLiteral("ユーザ中止 → POST /ota/cancel")));
    }

    // Reset after a failure keeps the attached camera's fields but clears the log, the error and
    // the bundle verdict.
    void resetKeepsTheCamera() {
        camera.pairs.push_back(PairResult::error(403, {}));
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::failed);
        test::run(clock, controller->reset());
        QCOMPARE(state().phase, OtaPhase::selecting);
        QCOMPARE(state().deviceIp, QStringLiteral("127.0.0.9"));
        QCOMPARE(state().deviceId, QStringLiteral("CAM-1"));
        QCOMPARE(state().currentFwVersion, QStringLiteral("1.0.0"));
        QVERIFY(state().log.isEmpty());
        QVERIFY(!state().errorMessage);
        QVERIFY(!state().validation);
    }

    // Disposed during the 1 s wait between pairing attempts, or the 700 ms wait between starts:
    // nothing more is sent, saved or published.
    void disposeDuringWaits_data() {
        QTest::addColumn<bool>("duringPairing");
        QTest::newRow("pairing wait") << true;
        QTest::newRow("start retry wait") << false;
    }
    void disposeDuringWaits() {
        QFETCH(bool, duringPairing);
        if (duringPairing)
            camera.pairs.push_back(PairResult::error(500, {}));
        else
            camera.starts = {400, 202};
        if (!duringPairing)
            storeKey(QByteArray(32, '\x01'));
        prepare();
        auto task = controller->start(appIp);
        test::settle();
        // A pending timer means the controller is inside one of the waits.
        QVERIFY(clock.pendingTimers() > 0);
        const qsizetype sent = camera.requests.size();
        // Snapshots taken before dispose(), to compare against after 10 s of fake time.
        const auto entries = store.entries;
        QSignalSpy published(controller.get(), &StateHolderBase::changed);
        // dispose() stops the bundle server at once, before any of the waits would have ended.
        controller->dispose();
        QVERIFY(!server.running);
        clock.advance(10s);
        test::settle();
        QCOMPARE(camera.requests.size(), sent);
        QCOMPARE(store.entries, entries);
        QCOMPARE(published.size(), 0);
    }

    // After dispose() during monitoring, an hour of fake time brings no requests and no state
    // changes, and the server is stopped.
    void disposeWhileMonitoring() {
        storeKey(QByteArray(32, '\x01'));
        camera.restingProgress = progressOf(DeviceOtaState::downloading);
        prepare();
        startAndSettle();
        QCOMPARE(state().phase, OtaPhase::monitoring);
        QSignalSpy published(controller.get(), &StateHolderBase::changed);
        controller->dispose();
        const qsizetype sent = camera.requests.size();
        clock.advance(3600s);
        test::settle();
        QCOMPARE(camera.requests.size(), sent);
        QCOMPARE(published.size(), 0);
        QVERIFY(!server.running);
    }

    // _fileName takes the last path part, whether it is separated by backslashes or slashes, and
    // leaves a bare name as it is.
    void fileName() {
        QCOMPARE(OtaController::_fileName(QStringLiteral("C:\\tmp\\b\\manifest.json")),
                 QStringLiteral("manifest.json"));
        QCOMPARE(OtaController::_fileName(QStringLiteral("/tmp/b/manifest.json")),
                 QStringLiteral("manifest.json"));
        QCOMPARE(OtaController::_fileName(QStringLiteral("manifest.json")),
                 QStringLiteral("manifest.json"));
    }
};

ORV_TEST_MAIN(TestOtaController)
#include "tst_ota_controller.moc"
