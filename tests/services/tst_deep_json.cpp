/*
 * Feeds JSON nested far deeper than any real document to each reader of outside input shown here:
 * the parser itself, the camera HTTP client, the update-service client, the bundle manifest
 * validator, the paired-device decoder and the file-backed preferences store. Each must throw
 * FormatError with the depth message instead of recursing until the stack runs out. Simulated
 * servers are scripted to answer with the deep text, and test::run drives each request against the
 * fake clock. The preferences store must not throw: it logs the error, starts empty and keeps the
 * unreadable bytes in a file beside the original.
 */
#include "core/json.h"
#include "core/log.h"
#include "core/prefs_store.h"
#include "models/device_config.h"
#include "models/ota/paired_device.h"
#include "ota_sim.h"
#include "services/cam_http_client.h"
#include "services/ota/local_ota_client.h"
#include "services/ota/ota_manifest_validator.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::sim;

namespace {

// An answer shaped like the camera's configuration, its list nested `depth` levels deep. Tens of
// thousands of levels are a few tens of kilobytes; a recursive copy or dump of them overflows
// the stack.
QByteArray nestedFailures(int depth) {
    return "{\"_partial_failures\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

// 40000 arrays plus the outer object make 40001 levels in about 80 thousand bytes, reused by the
// tests below.
const QByteArray deep = nestedFailures(40000);

// A failed QVERIFY or QCOMPARE here records the failure and returns from this helper only; the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Outside JSON (a camera's answers, a bundle's manifest, stored files) nested far beyond any real
// document: every reader refuses it with a clear format error, and nothing crashes.
class TestDeepJson : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    void nestingIsLimitedWhileParsing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("refused");
        // The object is one level, the arrays inside it the others.
        QTest::newRow("at the limit") << nestedFailures(json::maxDepth - 1) << false;
        // With maxDepth - 1 arrays inside the object the text has exactly maxDepth levels and
        // parses; one more array gives maxDepth + 1 and is refused, and the message checked below
        // names 32 as the limit.
        QTest::newRow("one level beyond") << nestedFailures(json::maxDepth) << true;
        QTest::newRow("objects beyond the limit")
            << QByteArray("{\"a\":").repeated(json::maxDepth + 1) + "1" +
                   QByteArray("}").repeated(json::maxDepth + 1)
            << true;
        QTest::newRow("tens of thousands of levels") << deep << true;
        // Nothing is ever closed, so the depth error must come before the end of input; the
        // message checked is the depth one, not one about truncated text.
        QTest::newRow("deep and never closed") << QByteArray(40000, '[') << true;
    }
    void nestingIsLimitedWhileParsing() {
        QFETCH(QByteArray, text);
        QFETCH(bool, refused);
        try {
            const Json value = json::parse(text);
            QVERIFY(!refused);
            // What is let through can be written and read again.
            QVERIFY(json::parse(json::dump(value)) == value);
        } catch (const FormatError& error) {
            QVERIFY(refused);
            // Every refused row, the unclosed one included, must give this exact message.
            QCOMPARE(error.message(), QStringLiteral("JSON nested deeper than 32 levels"));
        }
    }

    void cameraAnswersAreRefused() {
        auto cam = test::startCamSim();
        cam->script("/config", {SimAnswer::withStatus(200, deep)});
        cam->script("/status", {SimAnswer::withStatus(200, deep)});
        CamHttpClient client(clock, test::endpointOf(*cam));
        // Both calls must throw rather than hand back a partly read configuration or status.
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client.getConfig(Duration(3000))));
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client.getStatus()));
    }

    void updateServiceAnswersAreRefused() {
        OtaSim cam;
        QVERIFY(cam.start(test::freshLoopback(), ota::updatePort));
        for (const char* path : {"/api/v1/status", "/api/v1/ota/progress", "/api/v1/pair"})
            cam.script(path, {SimAnswer::withStatus(200, deep)});
        LocalOtaClient client(clock, cam.host());
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client.getStatus()));
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client.getProgress()));
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 test::run(clock, client.pair(QStringLiteral("AAEC"))));
    }

    void bundleManifestIsRefused() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("manifest.json"));
        // The excess nesting sits inside the version field of the first image, so the refusal has
        // to come from reading the manifest as a whole.
        writeFile(path, "{\"images\":[{\"file\":\"fw.bin\",\"version\":" + QByteArray(40000, '[') +
                            QByteArray(40000, ']') + "}]}");
        OtaManifestValidator validator;
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, validator.load(path)));
    }

    void storedDocumentsAreRefused() {
        // The static decoders refuse the text just as the parser does.
        QVERIFY_THROWS_EXCEPTION(FormatError, PairedDevice::decode(deep));
        QVERIFY_THROWS_EXCEPTION(FormatError, JsonFilePrefsStore::readDocument(deep));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        writeFile(path, deep);
        LogCapture log;
        // Opening the store over the deep file must not throw: it logs the depth error and starts
        // with no keys.
        JsonFilePrefsStore store(path);
        QVERIFY(!store.contains(QStringLiteral("_partial_failures")));
        QVERIFY(log.contains(QStringLiteral("JSON nested deeper than 32 levels")));
        // The refused bytes are kept unchanged in a file named with the .unreadable suffix next to
        // the original path.
        QFile aside(path + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), deep);
    }
};

ORV_TEST_MAIN(TestDeepJson)
#include "tst_deep_json.moc"
