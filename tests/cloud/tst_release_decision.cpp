/*
 * Table-driven Qt tests for the firmware release decision. They cover reading version strings into
 * three numbers, comparing two versions, and judging a latest-release record against the running
 * version to get a status and a message. Other tests check how the release record reads from JSON,
 * how its file path loses its folders, and how it writes the local manifest JSON. In JSON, wrong
 * types raise FormatError and loose forms are turned into text or truncated. Each data function
 * only fills rows and its partner fetches them, so a column added to one must be fetched in the
 * other under the same name and type.
 */
#include "core/errors.h"
#include "core/json.h"
#include "models/ota/latest_firmware.h"
#include "models/ota/ota_version_check.h"
#include "test_main.h"

using namespace orv;

using Triple = std::array<qint64, 3>;
// Registering the optional types and the status enum lets QTest columns and QFETCH hold them;
// without these declarations the column code does not compile.
Q_DECLARE_METATYPE(std::optional<Triple>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(OtaUpdateStatus)

class TestReleaseDecision : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void compareSemver_data();
    void compareSemver();
    void evaluate_data();
    void evaluate();
    void fromJsonTypes_data();
    void fromJsonTypes();
    void fromJsonTextForms();
    void fileBaseName_data();
    void fileBaseName();
    void manifestBytes();
    void statusText();
};

namespace {
// Wraps three numbers as an engaged optional so rows compare directly with the parser's result; an
// empty std::optional<Triple>() stands for a string that must not parse.
std::optional<Triple> triple(qint64 a, qint64 b, qint64 c) {
    return Triple{a, b, c};
}

// Builds a release record with the same product, hardware revision and slot that evaluate accepts,
// so only the version and file fields vary; the manifest test expects these three in its output.
LatestFirmware release(const char* version) {
    LatestFirmware r;
    r.product = QStringLiteral("ORV-Cam-QX");
    r.hwRev = QStringLiteral("orvaiot_mm8108");
    r.slot = QStringLiteral("ns");
    r.version = QString::fromUtf8(version);
    return r;
}
} // namespace

void TestReleaseDecision::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Triple>>("expected");
    // A leading V, a pre-release tag after '-' and build data after '+' are dropped before the
    // numbers are read, so "V2.0.1-rc.1+build.7" gives 2, 0, 1.
    QTest::newRow("pre-release and build") << "V2.0.1-rc.1+build.7" << triple(2, 0, 1);
    QTest::newRow("two parts") << "1.4" << triple(1, 4, 0);
    QTest::newRow("four parts") << "1.2.3.4" << triple(1, 2, 3);
    QTest::newRow("major only") << "V2" << triple(2, 0, 0);
    // Blanks around the whole string and around each part are allowed.
    QTest::newRow("blanks around") << "  v1. 2 .3  " << triple(1, 2, 3);
    QTest::newRow("build only") << "1.3.0+5" << triple(1, 3, 0);
    QTest::newRow("dirty") << "V1.2.9-dirty" << triple(1, 2, 9);
    // Every row from here, except the last, must yield no value: an empty string, an empty part, a
    // letter, a number too large for 64 bits, or an explicit sign.
    QTest::newRow("empty") << "" << std::optional<Triple>();
    QTest::newRow("empty part") << "1..3" << std::optional<Triple>();
    QTest::newRow("letter part") << "1.x" << std::optional<Triple>();
    QTest::newRow("beyond 64 bits") << "99999999999999999999.1" << std::optional<Triple>();
    QTest::newRow("signed") << "+1.2.3" << std::optional<Triple>();
    // Only the first three parts are checked, so a fourth that is not a number still parses.
    QTest::newRow("fourth part not read") << "1.2.3.x" << triple(1, 2, 3);
}

void TestReleaseDecision::parse() {
    QFETCH(QString, text);
    QFETCH(std::optional<Triple>, expected);
    // QCOMPARE on optionals checks engagement and all three numbers together.
    QCOMPARE(OtaVersionCheck::_parse(text), expected);
}

void TestReleaseDecision::compareSemver_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<std::optional<int>>("expected");
    // The result is -1, 0 or 1, taken from the first differing part with major first, and no value
    // when either side fails to parse.
    QTest::newRow("patch smaller") << "1.2.3"
                                   << "1.2.4" << std::optional<int>(-1);
    QTest::newRow("minor larger") << "1.3.0"
                                  << "1.2.9" << std::optional<int>(1);
    // Build data is ignored, so 1.3.0 and 1.3.0+5 compare equal.
    QTest::newRow("equal with build") << "1.3.0"
                                      << "1.3.0+5" << std::optional<int>(0);
    // Parts compare as numbers, not text: 10 beats 9 although "10" sorts before "9" as a string.
    QTest::newRow("major decides") << "10.0.0"
                                   << "9.99.99" << std::optional<int>(1);
    QTest::newRow("a unreadable") << "x"
                                  << "1.0" << std::optional<int>();
    QTest::newRow("b unreadable") << "1.0"
                                  << "" << std::optional<int>();
}

void TestReleaseDecision::compareSemver() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(OtaVersionCheck::compareSemver(a, b), expected);
}

void TestReleaseDecision::evaluate_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("hwRev");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("minApp");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("running");
    QTest::addColumn<OtaUpdateStatus>("status");
    QTest::addColumn<QString>("message");
    // These are the product, hardware revision and slot that evaluate expects, as its blocked
    // messages show; rows passing all three go on to the version checks.
    const QString p = QStringLiteral("ORV-Cam-QX"), h = QStringLiteral("orvaiot_mm8108"),
                  s = QStringLiteral("ns");
    // Empty product, hardware and slot are not checked at all, so the decision falls to the
    // versions alone.
    QTest::newRow("no product, hardware or slot")
        << ""
        << ""
        << ""
        << ""
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::available << "新しいファームウェア v1.3.0 が利用可能です。";
    // The product match is case-sensitive: a lower-case name blocks the release, and the message
    // shows the received and expected values.
    QTest::newRow("product in another case")
        << "orv-cam-qx" << h << s << ""
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::blocked
        << "製品が一致しません（latest=orv-cam-qx / 期待=ORV-Cam-QX）";
    QTest::newRow("hardware wrong")
        << p << "other_hw" << s << ""
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::blocked
        << "HW リビジョンが一致しません（latest=other_hw / 期待=orvaiot_mm8108）";
    // A wrong slot blocks even when product and hardware match.
    QTest::newRow("slot wrong, hardware right")
        << p << h << "s"
        << ""
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::blocked << "スロットが一致しません（latest=s / 期待=ns）";
    // The minimum app version is checked before the firmware versions. 9.0.0 would be newer than
    // 1.0.0, but the app's own version, 2.5.20 per the message, is below 2.5.21, so the release is
    // blocked.
    QTest::newRow("app too old, firmware newer")
        << p << h << s << "2.5.21"
        << "9.0.0"
        << "1.0.0" << OtaUpdateStatus::blocked
        << "この FW には App 2.5.21 以上が必要です（現在 2.5.20）。App を更新してください。";
    // A minimum equal to the app's version passes.
    QTest::newRow("app at the minimum")
        << p << h << s << "2.5.20"
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::available << "新しいファームウェア v1.3.0 が利用可能です。";
    // The two-part minimum 2.4 reads as 2.4.0, which is below 2.5.20, so it passes.
    QTest::newRow("app above the minimum")
        << p << h << s << "2.4"
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::available << "新しいファームウェア v1.3.0 が利用可能です。";
    // A minimum that does not parse is skipped rather than blocking the release.
    QTest::newRow("minimum without digits skipped")
        << p << h << s << "latest"
        << "1.3.0"
        << "1.2.0" << OtaUpdateStatus::available << "新しいファームウェア v1.3.0 が利用可能です。";
    // An empty running version gives unknownRunning, with the latest version named in the message.
    QTest::newRow("running unknown")
        << p << h << s << ""
        << "1.3.0"
        << "" << OtaUpdateStatus::unknownRunning
        << "Cam に接続すると、動作中バージョンと比較できます（最新: v1.3.0）。";
    // The running version's "-dirty" tag is dropped, so 1.2.9 is compared with 1.3.0 and the
    // release is available.
    QTest::newRow("newer than dirty") << p << h << s << ""
                                      << "1.3.0"
                                      << "V1.2.9-dirty" << OtaUpdateStatus::available
                                      << "新しいファームウェア v1.3.0 が利用可能です。";
    // Equal versions are up to date, and the message shows the running string as given, build data
    // included.
    QTest::newRow("same with build")
        << p << h << s << ""
        << "1.3.0"
        << "1.3.0+5" << OtaUpdateStatus::upToDate << "最新の状態です（v1.3.0+5）。";
    // A camera running newer than the latest release also counts as up to date, not as a downgrade
    // offer.
    QTest::newRow("camera runs newer")
        << p << h << s << ""
        << "1.3.0"
        << "1.4.0" << OtaUpdateStatus::upToDate << "最新の状態です（v1.4.0）。";
    // A release without a version cannot be compared, so it is blocked rather than offered.
    QTest::newRow("version missing")
        << p << h << s << ""
        << ""
        << "1.2.0" << OtaUpdateStatus::blocked
        << "バージョン文字列を比較できません（latest= / running=1.2.0）";
}

void TestReleaseDecision::evaluate() {
    QFETCH(QString, product);
    QFETCH(QString, hwRev);
    QFETCH(QString, slot);
    QFETCH(QString, minApp);
    QFETCH(QString, version);
    QFETCH(QString, running);
    QFETCH(OtaUpdateStatus, status);
    QFETCH(QString, message);
    LatestFirmware r;
    r.product = product;
    r.hwRev = hwRev;
    r.slot = slot;
    // An empty column leaves minAppVersion unset, so those rows test the absent case rather than
    // an empty string.
    if (!minApp.isEmpty())
        r.minAppVersion = minApp;
    r.version = version;
    const OtaUpdateDecision decision = OtaVersionCheck().evaluate(r, running);
    // Statuses are compared through toString so that a mismatch prints readable names.
    QCOMPARE(toString(decision.status), toString(status));
    QCOMPARE(decision.message, message);
}

void TestReleaseDecision::fromJsonTypes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<qint64>("size");
    // A size given as text raises FormatError instead of being converted, while a fractional
    // number is truncated, so 100.9 becomes 100.
    QTest::newRow("size as text") << QByteArray(R"({"size":"100"})") << true << qint64(0);
    QTest::newRow("fraction truncated") << QByteArray(R"({"size":100.9})") << false << qint64(100);
    // 1e30 does not fit in qint64 and fails; a null size leaves the default 0.
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"size":1e30})") << true << qint64(0);
    QTest::newRow("null size") << QByteArray(R"({"size":null})") << false << qint64(0);
    // The security counter rejects text and booleans the same way size does.
    QTest::newRow("counter as text")
        << QByteArray(R"({"security_counter":"3"})") << true << qint64(0);
    QTest::newRow("counter as bool")
        << QByteArray(R"({"security_counter":true})") << true << qint64(0);
}

void TestReleaseDecision::fromJsonTypes() {
    QFETCH(QByteArray, text);
    QFETCH(bool, fails);
    QFETCH(qint64, size);
    const Json object = json::parse(text);
    // Failing rows only check the exception; their size column is never read.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(FormatError, LatestFirmware::fromJson(object));
        return;
    }
    QCOMPARE(LatestFirmware::fromJson(object).size, size);
}

void TestReleaseDecision::fromJsonTextForms() {
    // Text fields accept non-string JSON: the number 1.2 becomes "1.2", 2 becomes "2", null
    // becomes a null QString, and the unknown key "other" is ignored.
    const LatestFirmware r = LatestFirmware::fromJson(json::parse(
        R"({"version":1.2,"product":null,"security_counter":7.8,"released_at":"2026-03-07",
            "min_app_version":2,"other":[1]})"));
    QCOMPARE(r.version, QStringLiteral("1.2"));
    QCOMPARE(r.product, QString());
    // The counter 7.8 is truncated to 7, as fractional sizes are.
    QCOMPARE(r.securityCounter, std::optional<qint64>(7));
    QCOMPARE(r.releasedAt, std::optional<QString>(QStringLiteral("2026-03-07")));
    QCOMPARE(r.minAppVersion, std::optional<QString>(QStringLiteral("2")));
    // A key absent from the JSON leaves its optional empty.
    QCOMPARE(r.releaseNotesUrl, std::optional<QString>());
}

void TestReleaseDecision::fileBaseName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("base");
    // Backslashes and slashes both separate folders; only the last part is kept, and an empty path
    // stays empty.
    QTest::newRow("backslashes") << "fw\\2026\\orv.bin"
                                 << "orv.bin";
    QTest::newRow("slashes") << "fw/2026/orv.bin"
                             << "orv.bin";
    QTest::newRow("no folders") << "orv.bin"
                                << "orv.bin";
    QTest::newRow("empty") << ""
                           << "";
}

void TestReleaseDecision::fileBaseName() {
    QFETCH(QString, file);
    QFETCH(QString, base);
    LatestFirmware r;
    r.file = file;
    QCOMPARE(r.fileBaseName(), base);
}

void TestReleaseDecision::manifestBytes() {
    LatestFirmware r = release("1.3.0");
    // The stored path has folders, but the manifest writes only its base name.
    r.file = QStringLiteral("fw\\1.3.0\\orv_ns.bin");
    r.size = 123456;
    r.sha256 = QStringLiteral("ABCDEF0123");
    r.releasedAt = QStringLiteral("2026-03-07T09:05:01Z");
    r.securityCounter = 4;
    // dump(2) indents by two spaces, and the expected text fixes key order as well as values, so
    // reordering the keys in toLocalManifestJson fails this comparison.
    const std::string text = r.toLocalManifestJson().dump(2);
    QCOMPARE(QByteArray::fromStdString(text), QByteArray(R"({
  "manifest_version": "1",
  "product": "ORV-Cam-QX",
  "hw_rev": "orvaiot_mm8108",
  "released_at": "2026-03-07T09:05:01Z",
  "images": [
    {
      "slot": "ns",
      "version": "1.3.0",
      "file": "orv_ns.bin",
      "size": 123456,
      "sha256": "ABCDEF0123",
      "security_counter": 4
    }
  ]
})"));

    // Without releasedAt or securityCounter, those keys are left out rather than written as null,
    // and an unset size is still written as an integer.
    LatestFirmware bare = release("1.3.0");
    const Json minimal = bare.toLocalManifestJson();
    QVERIFY(!minimal.contains("released_at"));
    QVERIFY(!minimal["images"][0].contains("security_counter"));
    QVERIFY(minimal["images"][0]["size"].is_number_integer());
}

void TestReleaseDecision::statusText() {
    // toString joins the enum's type name and value name with a dot.
    QCOMPARE(toString(OtaUpdateStatus::unknownRunning),
             QStringLiteral("OtaUpdateStatus.unknownRunning"));
    QCOMPARE(toString(OtaUpdateStatus::upToDate), QStringLiteral("OtaUpdateStatus.upToDate"));
}

ORV_TEST_MAIN(TestReleaseDecision)
#include "tst_release_decision.moc"
