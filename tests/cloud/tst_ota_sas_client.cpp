/*
 * Tests the OTA client, which fetches a SAS grant through the cloud function, reads latest.json
 * from blob storage with it, and downloads the firmware image into a folder. OtaSas::fromJson
 * parses the grant and builds blob URLs, and LatestFirmware carries the size and SHA-256 that are
 * checked after download. StoreFixture puts a 3008-byte image and a SAS holding a sentinel
 * signature into the simulator. Tests then script faults per blob route and assert on messages, on
 * files left on disk and on the log. Every failure path must produce a message that never contains
 * the sentinel.
 */
#include "cloud_fixture.h"
#include "core/json.h"
#include "core/log.h"
#include "services/cloud/ota_sas_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orv;
using namespace std::chrono_literals;

class TestOtaSasClient : public QObject {
    Q_OBJECT
private slots:
    void blobUrl_data();
    void blobUrl();
    void grantFromJson();
    void isExpired_data();
    void isExpired();
    void invalidGrants_data();
    void invalidGrants();
    void latestFailures_data();
    void latestFailures();
    void latestIsRead();
    void downloadIntegrity_data();
    void downloadIntegrity();
    void unsafeFileNamesAreRefused_data();
    void unsafeFileNamesAreRefused();
    void progress_data();
    void progress();
    void signatureNeverInAMessageOrLog();
};

namespace {

// A percent-encoded signature fragment that must never appear in any message or log line. Its
// encoded plus and equals signs also show, in latestIsRead, that the query is sent back unaltered.
const QString kSentinel = QStringLiteral("sig=SENTINEL%2Bsig%3D");

// Runs a task and returns the text of any std::exception it throws; an empty string means success.
// failureOfAny does the same for tasks of any result type.
QString failureOf(test::FakeClock& clock, QCoro::Task<QString>&& task) {
    try {
        test::run(clock, task);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

template <typename T> QString failureOfAny(test::FakeClock& clock, QCoro::Task<T>&& task) {
    try {
        test::run(clock, task);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Extends CloudFixture with a client whose third argument is false, so the simulator's plain-http
// loopback blob endpoint is allowed. invalidGrants shows that true refuses it.
struct StoreFixture : test::CloudFixture {
    QTemporaryDir dir;
    OtaSasClient client{clock, *app, false};
    // 3000 bytes plus the eight-byte "firmware" gives 3008 bytes, the figure the size-mismatch
    // rows are computed from.
    QByteArray image = QByteArray(3000, 'a') + QByteArray("firmware");

    StoreFixture() {
        cloud.sas = QStringLiteral("sv=2024&sp=r&") + kSentinel;
        cloud.putBlob(QStringLiteral("fw/1.3.0/orv.bin"), image);
    }
    // Each call fetches a fresh grant through the function.
    OtaSas grant() { return test::run(clock, client.fetchSas()); }
    // releaseFor builds a latest.json description whose size and hash match image at the blob path
    // placed above.
    LatestFirmware release() {
        return LatestFirmware::fromJson(
            cloud.releaseFor(QStringLiteral("1.3.0"), QStringLiteral("fw/1.3.0/orv.bin"), image));
    }
    QString folder() const { return dir.filePath(QStringLiteral("bundle")); }
};

} // namespace

// Endpoint slashes and the SAS's leading question mark are each kept single, and backslashes
// become slashes. Each segment is percent-encoded as UTF-8, except unreserved characters and
// !*'(), and empty segments are dropped. The SAS is appended as the query as given.
void TestOtaSasClient::blobUrl_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("sas");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("single slash and question mark")
        << "https://acct.blob.example/"
        << "c"
        << "?sv=1&sig=a%2Bb%3D"
        << "latest.json" << QByteArray("https://acct.blob.example/c/latest.json?sv=1&sig=a%2Bb%3D");
    QTest::newRow("backslash and blank")
        << "https://s"
        << "updates"
        << "sig=x"
        << "fw folder\\orv.bin" << QByteArray("https://s/updates/fw%20folder/orv.bin?sig=x");
    QTest::newRow("umlaut and kept marks")
        << "https://s"
        << "updates"
        << "sig=x"
        << "/ä/!*'()~-_.bin" << QByteArray("https://s/updates/%C3%A4/!*'()~-_.bin?sig=x");
    QTest::newRow("empty segments dropped")
        << "https://s"
        << "updates"
        << "sig=x"
        << "//a///b.bin" << QByteArray("https://s/updates/a/b.bin?sig=x");
    QTest::newRow("reserved characters encoded")
        << "https://s"
        << "updates"
        << "sig=x"
        << "a#?&=+.bin" << QByteArray("https://s/updates/a%23%3F%26%3D%2B.bin?sig=x");
}

void TestOtaSasClient::blobUrl() {
    QFETCH(QString, endpoint);
    QFETCH(QString, container);
    QFETCH(QString, sas);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    Json result = Json::object();
    result["blob_endpoint"] = endpoint.toStdString();
    result["container"] = container.toStdString();
    result["sas"] = sas.toStdString();
    QCOMPARE(OtaSas::fromJson(result).blobUrl(path).toEncoded(), expected);
}

// A missing or null container falls back to "updates", but an empty string stays empty. Doubled
// trailing slashes of the endpoint and leading question marks of the SAS collapse to one. Without
// expires_at, expiresAt stays unset.
void TestOtaSasClient::grantFromJson() {
    const OtaSas noContainer =
        OtaSas::fromJson(Json::parse(R"({"blob_endpoint":"https://s//","sas":"??x"})"));
    QCOMPARE(noContainer.container, QStringLiteral("updates"));
    QCOMPARE(noContainer.blobEndpoint, QStringLiteral("https://s/"));
    QCOMPARE(noContainer.sas, QStringLiteral("?x"));
    QVERIFY(!noContainer.expiresAt);
    const OtaSas emptyContainer = OtaSas::fromJson(Json::parse(R"({"container":""})"));
    QCOMPARE(emptyContainer.container, QString());
    const OtaSas nullContainer = OtaSas::fromJson(Json::parse(R"({"container":null})"));
    QCOMPARE(nullContainer.container, QStringLiteral("updates"));
}

// The exact moment of expiry still counts as valid, and a time with an offset is converted before
// comparing. An expiry that is absent or does not parse never expires.
void TestOtaSasClient::isExpired_data() {
    QTest::addColumn<QString>("expiresAt");
    QTest::addColumn<qint64>("nowUnix");
    QTest::addColumn<bool>("expired");
    // 2026-01-01T00:00:00Z = 1767225600
    QTest::newRow("before") << "2026-01-01T00:00:00Z" << qint64(1767225599) << false;
    QTest::newRow("at, no margin") << "2026-01-01T00:00:00Z" << qint64(1767225600) << false;
    QTest::newRow("after") << "2026-01-01T00:00:00Z" << qint64(1767225601) << true;
    QTest::newRow("offset") << "2026-01-01T09:00:00+09:00" << qint64(1767225601) << true;
    QTest::newRow("does not parse") << "tomorrow" << qint64(4000000000) << false;
    QTest::newRow("absent") << "" << qint64(4000000000) << false;
}

void TestOtaSasClient::isExpired() {
    QFETCH(QString, expiresAt);
    QFETCH(qint64, nowUnix);
    QFETCH(bool, expired);
    Json result = Json::object();
    if (!expiresAt.isEmpty())
        result["expires_at"] = expiresAt.toStdString();
    const WallTime now{std::chrono::seconds(nowUnix)};
    QCOMPARE(OtaSas::fromJson(result).isExpired(now), expired);
}

// Each refused grant raises the "Bad state" prefix followed by the whole result echoed back. The
// SAS value is replaced by <withheld>, also where another field repeats it. Non-empty containers
// are flattened to {…} or […]. A file address is refused even when https is not required.
void TestOtaSasClient::invalidGrants_data() {
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("requireHttps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty sas") << QByteArray(R"({"blob_endpoint":"https://s","sas":""})") << true
                               << "Bad state: SAS 応答が不正です: "
                                  R"({"blob_endpoint":"https://s","sas":"<withheld>"})";
    QTest::newRow("no endpoint") << QByteArray(R"({"sas":"sig=SENTINEL","container":"c"})") << true
                                 << "Bad state: SAS 応答が不正です: "
                                    R"({"sas":"<withheld>","container":"c"})";
    QTest::newRow("http outside the lab")
        << QByteArray(R"({"blob_endpoint":"http://127.0.0.1:9/blob","sas":"sig=SENTINEL"})") << true
        << "Bad state: SAS 応答が不正です: "
           R"({"blob_endpoint":"http://127.0.0.1:9/blob","sas":"<withheld>"})";
    QTest::newRow("not a web address")
        << QByteArray(R"({"blob_endpoint":"file:///etc","sas":"sig=SENTINEL"})") << false
        << "Bad state: SAS 応答が不正です: "
           R"({"blob_endpoint":"file:///etc","sas":"<withheld>"})";
    QTest::newRow("signature echoed elsewhere")
        << QByteArray(R"({"sas":"sig=SENTINEL","url":"x?sig=SENTINEL"})") << true
        << "Bad state: SAS 応答が不正です: "
           R"({"sas":"<withheld>","url":"x?<withheld>"})";
    QTest::newRow("containers shown flat")
        << QByteArray(R"({"sas":"","blob_endpoint":{"a":{"b":[1]}},"n":[1,[2]],"e":{}})") << true
        << "Bad state: SAS 応答が不正です: "
           R"({"sas":"<withheld>","blob_endpoint":{…},"n":[…],"e":{}})";
}

void TestOtaSasClient::invalidGrants() {
    QFETCH(QByteArray, result);
    QFETCH(bool, requireHttps);
    QFETCH(QString, expected);
    test::CloudFixture f;
    // resultOverride makes the simulated function return this JSON as its result in place of the
    // normal grant.
    f.cloud.resultOverride = Json::parse(result);
    OtaSasClient client(f.clock, *f.app, requireHttps);
    QCOMPARE(failureOfAny(f.clock, client.fetchSas()), expected);
}

// Status 0 without a hang scripts nothing, so the blob is simply absent and the simulator answers
// 404. The later 200 rows carry bodies the reader rejects: malformed, nested past 32 levels at 256
// KiB, not an object, or a size of the wrong type. For these, only the reader's own text is
// expected.
void TestOtaSasClient::latestFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("404") << 0 << false << QByteArray()
                         << "latest.json が Azure に見つかりません（404）。latest.json "
                            "が未配置の可能性があります（§17.13.2）。";
    QTest::newRow("403") << 403 << false << QByteArray("<Error/>")
                         << "latest.json へのアクセスが拒否されました（403）。SAS "
                            "の期限切れ、または読み取り権限の不足が考えられます。";
    QTest::newRow("500") << 500 << false << QByteArray("<Error/>")
                         << "latest.json の取得に失敗しました（HTTP 500）。";
    QTest::newRow("no answer in 15 s")
        << 0 << true << QByteArray()
        << "latest.json の取得に失敗しました（receiveTimeout）: no answer in time";
    QTest::newRow("not JSON") << 200 << false << QByteArray("not json") << "not valid JSON";
    QTest::newRow("nested deep, 256 KiB")
        << 200 << false << QByteArray(128 * 1024, '[') + QByteArray(128 * 1024, ']')
        << "JSON nested deeper than 32 levels";
    QTest::newRow("a list") << 200 << false << QByteArray("[1]")
                            << "latest.json is not a JSON object";
    QTest::newRow("size as text") << 200 << false << QByteArray(R"({"size":"1"})")
                                  << "\"size\" is not a number";
}

void TestOtaSasClient::latestFailures() {
    QFETCH(int, status);
    QFETCH(bool, hang);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    StoreFixture f;
    const OtaSas grant = f.grant();
    if (hang)
        f.cloud.script(QStringLiteral("blob:latest.json"),
                       {sim::CloudFault::of(sim::CloudFault::Kind::hang)});
    else if (status > 0)
        f.cloud.script(QStringLiteral("blob:latest.json"),
                       {sim::CloudFault::withStatus(status, body, "application/xml")});
    const Duration before = f.clock.elapsed();
    QCOMPARE(failureOfAny(f.clock, f.client.fetchLatest(grant)), expected);
    // The wait is exactly 15 s, not merely at most, so it is the receive time-out that ends the
    // read.
    if (hang)
        QCOMPARE(f.clock.elapsed() - before, Duration(15s));
}

// The query sent for latest.json must equal the SAS byte for byte, so the encoded signature is
// neither decoded nor re-encoded.
void TestOtaSasClient::latestIsRead() {
    StoreFixture f;
    f.cloud.putJson(
        QStringLiteral("latest.json"),
        f.cloud.releaseFor(QStringLiteral("1.3.0"), QStringLiteral("fw/orv.bin"), f.image));
    const LatestFirmware latest = test::run(f.clock, f.client.fetchLatest(f.grant()));
    QCOMPARE(latest.version, QStringLiteral("1.3.0"));
    QCOMPARE(latest.size, f.image.size());
    // The signature went back byte for byte.
    QCOMPARE(f.cloud.lastRequest(QStringLiteral("blob:latest.json")).query, f.cloud.sas.toUtf8());
}

// An empty expected text means success. An upper-case hash is accepted, and size 0 with no hash
// skips both checks. A size mismatch reports the stated size, then the actual 3008: 3009 claims
// one byte more than arrives, 3007 one byte less.
void TestOtaSasClient::downloadIntegrity_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as stated") << ""
                               << "";
    QTest::newRow("upper-case hash") << "upper"
                                     << "";
    QTest::newRow("size 0 and no hash") << "unstated"
                                        << "";
    QTest::newRow("one byte short") << "short"
                                    << "size 不一致（latest=3009 / 実体=3008）";
    QTest::newRow("one byte more") << "long"
                                   << "size 不一致（latest=3007 / 実体=3008）";
    QTest::newRow("wrong hash") << "hash"
                                << "SHA-256 不一致";
    QTest::newRow("404") << "404"
                         << "orv.bin が Azure に見つかりません（404）。latest.json "
                            "が未配置の可能性があります（§17.13.2）。";
    QTest::newRow("dropped mid-body")
        << "cut"
        << "orv.bin の取得に失敗しました（connectionError）: connection closed by the peer";
}

void TestOtaSasClient::downloadIntegrity() {
    QFETCH(QString, fault);
    QFETCH(QString, expected);
    StoreFixture f;
    LatestFirmware release = f.release();
    // Each fault alters the release description, except "cut", which scripts the simulator to drop
    // the connection partway through the image.
    if (fault == QLatin1String("upper"))
        release.sha256 = release.sha256.toUpper();
    if (fault == QLatin1String("unstated")) {
        release.size = 0;
        release.sha256.clear();
    }
    if (fault == QLatin1String("short"))
        release.size += 1;
    if (fault == QLatin1String("long"))
        release.size -= 1;
    if (fault == QLatin1String("hash"))
        release.sha256 = QString(64, QLatin1Char('0'));
    if (fault == QLatin1String("404"))
        release.file = QStringLiteral("fw/missing/orv.bin");
    if (fault == QLatin1String("cut"))
        f.cloud.script(QStringLiteral("blob:fw/1.3.0/orv.bin"),
                       {sim::CloudFault::of(sim::CloudFault::Kind::cutMidBody)});
    // A file of the same name from an earlier run is replaced or removed, never kept.
    QVERIFY(QDir().mkpath(f.folder()));
    // The stale orv.bin written here must be replaced on success and deleted on any failure.
    QFile old(QDir(f.folder()).filePath(QStringLiteral("orv.bin")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const OtaSas grant = f.grant();
    const QString image = QDir(f.folder()).filePath(QStringLiteral("orv.bin"));
    const QString failure =
        failureOf(f.clock, f.client.downloadFirmware(grant, release, f.folder(), {}));
    QCOMPARE(failure, expected);
    if (expected.isEmpty()) {
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), f.image);
    } else {
        QVERIFY(!QFileInfo::exists(image));
    }
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden).size(),
             expected.isEmpty() ? 1 : 0);
}

// Each name either leaves its segment, names no file, or uses a drive, a stream, a reserved device
// name, a trailing dot, a blank or non-ASCII. All must be refused.
void TestOtaSasClient::unsafeFileNamesAreRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("dot dot") << "fw/..";
    QTest::newRow("dot") << "fw/.";
    QTest::newRow("trailing slash") << "fw/";
    QTest::newRow("drive") << "C:evil.bin";
    QTest::newRow("blank") << "fw/a b.bin";
    QTest::newRow("non-ASCII") << "fw/ä.bin";
    QTest::newRow("stream") << "fw/a.bin:stream";
    QTest::newRow("device name") << "fw/CON.bin";
    QTest::newRow("trailing dot") << "fw/orv.";
    QTest::newRow("double dot inside") << "fw/orv..bin";
}

void TestOtaSasClient::unsafeFileNamesAreRefused() {
    QFETCH(QString, file);
    StoreFixture f;
    LatestFirmware release = f.release();
    release.file = file;
    const OtaSas grant = f.grant();
    const int before = f.cloud.requestLines().size();
    const QString failure =
        failureOf(f.clock, f.client.downloadFirmware(grant, release, f.folder(), {}));
    QVERIFY2(failure.startsWith(QStringLiteral("ファイル名が不正です: ")), qPrintable(failure));
    // The unchanged request count and the folder that was never created show that the name is
    // checked before any network or disk work. The second attempt confirms the failure is an
    // OtaIntegrityException.
    QCOMPARE(f.cloud.requestLines().size(), before);
    QVERIFY(!QFileInfo::exists(f.folder()));
    QVERIFY_THROWS_EXCEPTION(
        OtaIntegrityException,
        test::run(f.clock, f.client.downloadFirmware(grant, release, f.folder(), {})));
}

void TestOtaSasClient::progress_data() {
    QTest::addColumn<bool>("withLength");
    QTest::newRow("Content-Length") << true;
    QTest::newRow("no Content-Length") << false;
}

// A 3 MiB image gives several progress reports. total is the Content-Length, or -1 when the header
// is omitted. received rises strictly with each report and ends at the full size.
void TestOtaSasClient::progress() {
    QFETCH(bool, withLength);
    StoreFixture f;
    // Replacing image and its blob after construction also changes release(), which reads f.image.
    f.image = QByteArray(3 * 1024 * 1024, 'z');
    f.cloud.putBlob(QStringLiteral("fw/1.3.0/orv.bin"), f.image);
    f.cloud.omitContentLength = !withLength;
    QList<std::pair<qint64, qint64>> reports;
    const OtaSas grant = f.grant();
    test::run(f.clock, f.client.downloadFirmware(grant, f.release(), f.folder(),
                                                 [&reports](qint64 received, qint64 total) {
                                                     reports.append({received, total});
                                                 }));
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.constLast().first, f.image.size());
    for (const auto& [received, total] : reports)
        QCOMPARE(total, withLength ? f.image.size() : qint64(-1));
    for (qsizetype i = 1; i < reports.size(); ++i)
        QVERIFY(reports[i].first > reports[i - 1].first);
}

// Scripts each fault in turn on latest.json or the image route and collects every failure message.
// It then adds a wrong hash, a SAS the simulator refuses and a closed port. Neither a message nor
// a captured log line may contain the sentinel.
void TestOtaSasClient::signatureNeverInAMessageOrLog() {
    StoreFixture f;
    LogCapture log;
    QStringList texts;
    const OtaSas grant = f.grant();
    const LatestFirmware release = f.release();
    const QString latest = QStringLiteral("blob:latest.json");
    const QString image = QStringLiteral("blob:fw/1.3.0/orv.bin");
    using Kind = sim::CloudFault::Kind;
    const QList<std::pair<QString, sim::CloudFault>> faults = {
        {latest, sim::CloudFault::withStatus(403, "<Error/>", "application/xml")},
        {latest, sim::CloudFault::withStatus(500, "sig=SENTINEL", "text/plain")},
        {latest, sim::CloudFault::of(Kind::close)},
        {latest, sim::CloudFault::of(Kind::hang)},
        {latest, sim::CloudFault::withStatus(200, "not json " + kSentinel.toUtf8())},
        {image, sim::CloudFault::of(Kind::cutMidBody)},
        {image, sim::CloudFault::of(Kind::hang)},
        {image, sim::CloudFault::withStatus(404, "<Error/>", "application/xml")},
    };
    for (const auto& [route, fault] : faults) {
        // The fault is scripted twice to cover a second request to the route. Clearing the script
        // afterwards restores normal answers for the next fault.
        f.cloud.script(route, {fault, fault});
        if (route == latest)
            texts.append(failureOfAny(f.clock, f.client.fetchLatest(grant)));
        else
            texts.append(
                failureOf(f.clock, f.client.downloadFirmware(grant, release, f.folder(), {})));
        f.cloud.script(route, {});
    }
    LatestFirmware wrongHash = release;
    wrongHash.sha256 = QString(64, QLatin1Char('1'));
    texts.append(failureOf(f.clock, f.client.downloadFirmware(grant, wrongHash, f.folder(), {})));
    OtaSas refused = grant;
    // The extra character changes the signature, so the simulator refuses the grant.
    refused.sas = QStringLiteral("sv=2024&") + kSentinel + QStringLiteral("x");
    texts.append(failureOfAny(f.clock, f.client.fetchLatest(refused)));
    // A connection refused on a closed port.
    OtaSas closed = grant;
    closed.blobEndpoint = QStringLiteral("http://127.0.0.1:1/blob");
    texts.append(failureOfAny(f.clock, f.client.fetchLatest(closed)));
    texts.append(failureOf(f.clock, f.client.downloadFirmware(closed, release, f.folder(), {})));

    for (const QString& text : texts) {
        // Every path must fail, since an empty message would pass the sentinel check trivially.
        QVERIFY2(!text.isEmpty(), "every path fails");
        QVERIFY2(!text.contains(QStringLiteral("SENTINEL")), qPrintable(text));
    }
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("SENTINEL")), qPrintable(line));
}

ORV_TEST_MAIN(TestOtaSasClient)
#include "tst_ota_sas_client.moc"
