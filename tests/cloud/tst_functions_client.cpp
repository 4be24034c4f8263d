/*
 * Tests the client that calls the getOtaSas function against a simulated cloud on loopback. On
 * first use it signs up an anonymous user, keeps the refresh token in the secure store across app
 * runs and refreshes the ID token near expiry. Each transport, status or parse failure becomes one
 * sentence inside a FunctionsException. Most tests build a CloudFixture, script faults on a route
 * of the simulator, and then count or inspect the requests it saw. The helpers below collect the
 * message of one call, check it for leaked credentials and build oversized nested JSON.
 */
#include "cloud_fixture.h"
#include "core/http_client.h"
#include "core/json.h"
#include "services/cloud/functions_client.h"
#include "tls_peer.h"

using namespace orv;
using namespace std::chrono_literals;

// HttpErrorKind is used as a QTest data column, which needs it registered as a metatype.
Q_DECLARE_METATYPE(HttpErrorKind)

class TestFunctionsClient : public QObject {
    Q_OBJECT
private slots:
    void describeCallError_data();
    void describeCallError();
    void resultExtraction_data();
    void resultExtraction();
    void notInitialisedSendsNothing();
    void firstCallSignsUpOnceThenReusesTheUser();
    void userKeptAcrossRuns();
    void tokenRefreshedShortlyBeforeExpiry();
    void revokedUserSignsUpAgainNextTime();
    void signUpRefusedNamesTheCode_data();
    void signUpRefusedNamesTheCode();
    void hangsAreBounded_data();
    void hangsAreBounded();
    void errorAnswersOfTheFunction_data();
    void errorAnswersOfTheFunction();
    void unreadableAnswers_data();
    void unreadableAnswers();
    void refusedCertificateIsAnOtherFailure();
};

namespace {

// Runs one authenticated call on the fixture's app and returns the exception's message. An empty
// string means the call succeeded, so a test comparing against an expected message also catches an
// unexpected success.
QString callError(test::CloudFixture& f, HttpClient& http) {
    FunctionsClient client(http, *f.app);
    try {
        test::run(f.clock, client.callAuthenticated());
    } catch (const FunctionsException& error) {
        return error.message();
    }
    return QString();
}

// Neither the API key nor the simulator's ID or refresh token prefixes may appear in a user-facing
// message.
void verifyNoCredentials(const test::CloudFixture& f, const QString& text) {
    QVERIFY2(!text.contains(f.cloud.apiKey), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("sim-id-token")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("sim-refresh")), qPrintable(text));
}

// `size` bytes of JSON: `head`, arrays opened as deep as the rest allows, closed, then `tail`.
QByteArray nested(const QByteArray& head, const QByteArray& tail, qsizetype size) {
    // Each nesting level costs two bytes, one bracket each way. Example: size 100, a 15-byte head
    // and a 2-byte tail give depth (100-17)/2 = 41 and a text of 99 bytes, which is padded with
    // one space.
    const qsizetype depth = (size - head.size() - tail.size()) / 2;
    QByteArray text = head + QByteArray(depth, '[') + QByteArray(depth, ']') + tail;
    // Padding with blanks makes the result exactly size bytes even when the spare count is odd.
    // The body then fills the answer cap while being faulty only in its depth.
    return text + QByteArray(size - text.size(), ' ');
}

// Makes the HTTP client hand every status to its caller. Error bodies then reach FunctionsClient's
// own parsing instead of being rejected inside HttpClient; errorAnswersOfTheFunction checks both
// ways.
HttpClient& acceptingAll(HttpClient& http) {
    http.setAcceptStatus([](int) { return true; });
    return http;
}

} // namespace

// The three time-outs share one sentence, a connection error gets a network hint, and cancel,
// certificate and unknown fall to a generic prefix followed by the transport message. Bad
// responses show the HTTP status, the error status when present, and the error message, or the raw
// body when it is not an error object. A 404 gets its own sentence naming the function.
void TestFunctionsClient::describeCallError_data() {
    QTest::addColumn<HttpErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString timeout = QStringLiteral(
        "Functions への通信がタイムアウトしました（オンライン状態を確認してください）。");
    QTest::newRow("connect time-out")
        << HttpErrorKind::connectTimeout << "x" << 0 << QByteArray() << timeout;
    QTest::newRow("send time-out")
        << HttpErrorKind::sendTimeout << "x" << 0 << QByteArray() << timeout;
    QTest::newRow("receive time-out")
        << HttpErrorKind::receiveTimeout << "x" << 0 << QByteArray() << timeout;
    QTest::newRow("connection") << HttpErrorKind::connectionError << "connection failed: refused"
                                << 0 << QByteArray()
                                << "Functions へ接続できません（ネットワーク/DNS "
                                   "を確認してください）: connection failed: refused";
    QTest::newRow("cancel") << HttpErrorKind::cancel << "request cancelled" << 0 << QByteArray()
                            << "Functions 呼び出しに失敗しました: request cancelled";
    QTest::newRow("certificate") << HttpErrorKind::badCertificate
                                 << "certificate refused: self-signed" << 0 << QByteArray()
                                 << "Functions 呼び出しに失敗しました: certificate refused: "
                                    "self-signed";
    QTest::newRow("unknown") << HttpErrorKind::unknown << "request failed" << 0 << QByteArray()
                             << "Functions 呼び出しに失敗しました: request failed";
    QTest::newRow("404 with error object")
        << HttpErrorKind::badResponse << "HTTP 404" << 404
        << QByteArray(R"({"error":{"message":"NOT_FOUND","status":"NOT_FOUND"}})")
        << "Functions「getOtaSas」が見つかりません（404）。関数が未デプロイか、リージョン/"
           "プロジェクトが不一致の可能性があります。";
    QTest::newRow("500 with message and status")
        << HttpErrorKind::badResponse << "HTTP 500" << 500
        << QByteArray(R"({"error":{"message":"boom","status":"INTERNAL"}})")
        << "Functions エラー（HTTP 500 / INTERNAL）: boom";
    QTest::newRow("500 without status")
        << HttpErrorKind::badResponse << "HTTP 500" << 500
        << QByteArray(R"({"error":{"message":"boom"}})") << "Functions エラー（HTTP 500）: boom";
    QTest::newRow("403 not an error object")
        << HttpErrorKind::badResponse << "HTTP 403" << 403 << QByteArray("denied")
        << "Functions エラー（HTTP 403）: denied";
    QTest::newRow("502 without body") << HttpErrorKind::badResponse << "HTTP 502" << 502
                                      << QByteArray() << "Functions エラー（HTTP 502）: ";
    // The body carries an escape character as a JSON escape. The expected text keeps it as the
    // literal characters backslash, u, 0, 0, 1, b, so a terminal control sequence never reaches
    // the message.
    QTest::newRow("control characters escaped")
        << HttpErrorKind::badResponse << "HTTP 500" << 500
        << QByteArray("{\"error\":{\"message\":\"a\\u001b[2Jb\"}}")
        << "Functions エラー（HTTP 500）: a\\u001b[2Jb";
}

void TestFunctionsClient::describeCallError() {
    QFETCH(HttpErrorKind, kind);
    QFETCH(QString, message);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // A response is attached only for rows with a status, since the transport-level kinds carry
    // none. _describeCallError is static and needs no network.
    FunctionsCallFailure failure{kind, message, std::nullopt};
    if (status > 0)
        failure.response = HttpResponse{status, {}, body};
    QCOMPARE(FunctionsClient::_describeCallError(failure), expected);
}

// Only a result that is a JSON object counts. Every other shape, including null, a list body or no
// body at all, yields no value rather than an error.
void TestFunctionsClient::resultExtraction_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("object") << QByteArray(R"({"result":{"a":1}})") << QByteArray(R"({"a":1})");
    QTest::newRow("no result") << QByteArray("{}") << QByteArray();
    QTest::newRow("result a list") << QByteArray(R"({"result":[1]})") << QByteArray();
    QTest::newRow("result a text") << QByteArray(R"({"result":"x"})") << QByteArray();
    QTest::newRow("result null") << QByteArray(R"({"result":null})") << QByteArray();
    QTest::newRow("body a list") << QByteArray("[]") << QByteArray();
    QTest::newRow("no body") << QByteArray() << QByteArray();
}

void TestFunctionsClient::resultExtraction() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, result);
    test::CloudFixture f;
    // The simulator answers the function route once with status 200 and the row's body, after
    // sign-up has gone through normally.
    f.cloud.script(QStringLiteral("getOtaSas"), {sim::CloudFault::withStatus(200, body)});
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), *f.app);
    const std::optional<Json> got = test::run(f.clock, client.callAuthenticated());
    // An empty expected result means callAuthenticated must return nullopt. Otherwise the returned
    // object is dumped and compared byte for byte.
    if (result.isEmpty())
        QVERIFY(!got);
    else
        QCOMPARE(json::dump(*got), result);
}

// An app built without options and never initialised has no auth. The call must therefore throw
// before any request is sent.
void TestFunctionsClient::notInitialisedSendsNothing() {
    test::CloudFixture f;
    CloudApp bare(f.clock, f.store, QString());
    HttpClient http(f.clock);
    FunctionsClient client(http, bare);
    // The call is made twice: once to check the exception type and once to read its message.
    QVERIFY_THROWS_EXCEPTION(FunctionsException, test::run(f.clock, client.callAuthenticated()));
    try {
        test::run(f.clock, client.callAuthenticated());
    } catch (const FunctionsException& error) {
        QCOMPARE(
            error.message(),
            QStringLiteral(
                "Firebase が初期化されていません（このプラットフォームでは未設定の可能性）。"));
    }
    QVERIFY(f.cloud.requestLines().isEmpty());
}

// The first call does exactly one signUp, with the API key in the query and returnSecureToken in
// the body. It then posts {"data":{}} to the function with a Bearer ID token that the simulator
// accepts.
void TestFunctionsClient::firstCallSignsUpOnceThenReusesTheUser() {
    test::CloudFixture f;
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), *f.app);
    const std::optional<Json> first = test::run(f.clock, client.callAuthenticated());
    QVERIFY(first);
    QCOMPARE(json::text((*first)["sas"].get<std::string>()), f.cloud.sas);
    QCOMPARE(f.cloud.count(QStringLiteral("signUp")), 1);

    const sim::SimRequest signUp = f.cloud.lastRequest(QStringLiteral("signUp"));
    QCOMPARE(signUp.method, QByteArray("POST"));
    QCOMPARE(signUp.query, "key=" + f.cloud.apiKey.toUtf8());
    QVERIFY(json::parse(signUp.body) == Json::parse(R"({"returnSecureToken":true})"));

    const sim::SimRequest call = f.cloud.lastRequest(QStringLiteral("getOtaSas"));
    QCOMPARE(call.method, QByteArray("POST"));
    QCOMPARE(call.body, QByteArray(R"({"data":{}})"));
    QCOMPARE(call.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(call.header("Authorization").startsWith("Bearer "));
    // mid(7) drops the seven-character "Bearer " prefix.
    QVERIFY(f.cloud.acceptsIdToken(QString::fromLatin1(call.header("Authorization").mid(7))));

    // A second call within the token's life reuses the cached ID token: no new sign-up, no
    // refresh, and the same Authorization header.
    test::run(f.clock, client.callAuthenticated());
    QCOMPARE(f.cloud.count(QStringLiteral("signUp")), 1);
    QCOMPARE(f.cloud.count(QStringLiteral("token")), 0);
    QCOMPARE(f.cloud.count(QStringLiteral("getOtaSas")), 2);
    QCOMPARE(f.cloud.lastRequest(QStringLiteral("getOtaSas")).header("Authorization"),
             call.header("Authorization"));
}

// Only the refresh token is persisted, and it is stored under a key that must not itself contain
// the token.
void TestFunctionsClient::userKeptAcrossRuns() {
    test::CloudFixture f;
    {
        HttpClient http(f.clock);
        FunctionsClient client(acceptingAll(http), *f.app);
        test::run(f.clock, client.callAuthenticated());
    }
    const QString key = f.app->auth()->storeKey();
    QVERIFY(f.store.entries.value(key).startsWith(QStringLiteral("sim-refresh-")));
    QVERIFY(!key.contains(QStringLiteral("sim-refresh")));

    // makeApp builds a new app on the same store, as the next program run. The new app exchanges
    // the stored refresh token through the token route with a form-encoded grant instead of
    // signing up again.
    auto nextRun = f.makeApp();
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), *nextRun);
    QVERIFY(test::run(f.clock, client.callAuthenticated()));
    QCOMPARE(f.cloud.count(QStringLiteral("signUp")), 1);
    QCOMPARE(f.cloud.count(QStringLiteral("token")), 1);
    const sim::SimRequest refresh = f.cloud.lastRequest(QStringLiteral("token"));
    QCOMPARE(refresh.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(refresh.body.startsWith("grant_type=refresh_token&refresh_token=sim-refresh-"));
}

// With a 600 s token, a call after 4 min still reuses the cached token, so one with 360 s left is
// kept. After a further 1 min 1 s, with 299 s left, the call refreshes it without a new sign-up.
void TestFunctionsClient::tokenRefreshedShortlyBeforeExpiry() {
    test::CloudFixture f;
    f.cloud.idTokenSeconds = 600;
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), *f.app);
    test::run(f.clock, client.callAuthenticated());
    f.clock.advance(4min);
    test::run(f.clock, client.callAuthenticated());
    QCOMPARE(f.cloud.count(QStringLiteral("token")), 0);
    f.clock.advance(1min + 1s);
    test::run(f.clock, client.callAuthenticated());
    QCOMPARE(f.cloud.count(QStringLiteral("token")), 1);
    QCOMPARE(f.cloud.count(QStringLiteral("signUp")), 1);
}

// Revoking the refresh tokens makes the next run's refresh fail with the identity service's code.
// That failure clears the stored entry, so the following call signs up anew, giving two sign-ups
// in all.
void TestFunctionsClient::revokedUserSignsUpAgainNextTime() {
    test::CloudFixture f;
    {
        HttpClient http(f.clock);
        FunctionsClient client(acceptingAll(http), *f.app);
        test::run(f.clock, client.callAuthenticated());
    }
    f.cloud.revokeRefreshTokens();
    auto nextRun = f.makeApp();
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), *nextRun);
    QString message;
    try {
        test::run(f.clock, client.callAuthenticated());
    } catch (const FunctionsException& error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("Firebase ID トークンの取得に失敗しました: identity service: "
                                     "INVALID_REFRESH_TOKEN"));
    // The stored refresh token is gone, which is what lets the retry sign up instead of failing
    // the same way again.
    QVERIFY(!f.store.entries.contains(nextRun->auth()->storeKey()));
    QVERIFY(test::run(f.clock, client.callAuthenticated()));
    QCOMPARE(f.cloud.count(QStringLiteral("signUp")), 2);
}

// Both rows disable anonymous sign-in. The second also changes the key the simulator expects after
// the app was built, so the app sends the old key and the key refusal is the code that must be
// named.
void TestFunctionsClient::signUpRefusedNamesTheCode_data() {
    QTest::addColumn<bool>("wrongKey");
    QTest::addColumn<QString>("code");
    QTest::newRow("anonymous disabled") << false << "ADMIN_ONLY_OPERATION";
    QTest::newRow("key not valid") << true << "API key not valid. Please pass a valid API key.";
}

void TestFunctionsClient::signUpRefusedNamesTheCode() {
    QFETCH(bool, wrongKey);
    QFETCH(QString, code);
    test::CloudFixture f;
    f.cloud.anonymousEnabled = false;
    if (wrongKey)
        f.cloud.apiKey = QStringLiteral("another-key");
    HttpClient http(f.clock);
    const QString message = callError(f, acceptingAll(http));
    QCOMPARE(message, QStringLiteral("匿名サインインに失敗しました（") + code +
                          QStringLiteral("）。Firebase コンソールで Authentication "
                                         "の「匿名」を有効にしてください。"));
    // A refused sign-up must stop before the function is called.
    QCOMPARE(f.cloud.count(QStringLiteral("getOtaSas")), 0);
}

void TestFunctionsClient::hangsAreBounded_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("sign-up") << "signUp"
                             << "サインインに失敗しました: ";
    QTest::newRow("function")
        << "getOtaSas"
        << "Functions への通信がタイムアウトしました（オンライン状態を確認してください）。";
}

// The route never answers, yet the call must fail within 40 s of fake-clock time, with a message
// starting with the row's prefix and free of credentials. A hung sign-up is reported as a sign-in
// failure, a hung function call as a time-out.
void TestFunctionsClient::hangsAreBounded() {
    QFETCH(QString, route);
    QFETCH(QString, prefix);
    test::CloudFixture f;
    f.cloud.script(route, {sim::CloudFault::of(sim::CloudFault::Kind::hang)});
    HttpClient http(f.clock);
    const Duration before = f.clock.elapsed();
    const QString message = callError(f, acceptingAll(http));
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    QVERIFY(f.clock.elapsed() - before <= 40s);
    verifyNoCredentials(f, message);
}

// With the accepting client, each status gives the same sentence that describeCallError_data
// expects for a bad response. A 401 from the function is worded like any other status.
void TestFunctionsClient::errorAnswersOfTheFunction_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("401 of the protocol")
        << 401
        << QByteArray(R"({"error":{"message":"Unauthenticated","status":"UNAUTHENTICATED"}})")
        << "Functions エラー（HTTP 401 / UNAUTHENTICATED）: Unauthenticated";
    QTest::newRow("404 with an error object")
        << 404 << QByteArray(R"({"error":{"message":"x","status":"NOT_FOUND"}})")
        << "Functions「getOtaSas」が見つかりません（404）。関数が未デプロイか、リージョン/"
           "プロジェクトが不一致の可能性があります。";
    QTest::newRow("500 with an error object")
        << 500 << QByteArray(R"({"error":{"message":"INTERNAL","status":"INTERNAL"}})")
        << "Functions エラー（HTTP 500 / INTERNAL）: INTERNAL";
}

void TestFunctionsClient::errorAnswersOfTheFunction() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    test::CloudFixture f;
    f.cloud.script(QStringLiteral("getOtaSas"), {sim::CloudFault::withStatus(status, body)});
    HttpClient http(f.clock);
    QCOMPARE(callError(f, acceptingAll(http)), expected);
    // A client that judges statuses itself loses the body but not the status.
    f.cloud.script(QStringLiteral("getOtaSas"), {sim::CloudFault::withStatus(status, body)});
    HttpClient strict(f.clock);
    // A default HttpClient judges the status itself, yet its message must still carry the number.
    QVERIFY(callError(f, strict).contains(QString::number(status)));
}

// Answers the reader refuses (malformed, or nested past its limit, filling the whole answer cap)
// and error values that are containers: each gives a clear sentence, never a crash.
void TestFunctionsClient::unreadableAnswers_data() {
    // Each deep row fills exactly the maxAnswerBytes of the client that reads it. The body is
    // therefore accepted by size and refused only for its depth.
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QByteArray deepResult =
        nested(R"({"result":{"a":)", "}}", FunctionsClient::maxAnswerBytes);
    QTest::newRow("result nested deep")
        << "getOtaSas" << 200 << deepResult
        << "Functions 呼び出しに失敗しました: the answer is unreadable (JSON nested deeper than 32 "
           "levels)";
    QTest::newRow("not JSON") << "getOtaSas" << 200 << QByteArray("<html>")
                              << "Functions 呼び出しに失敗しました: the answer is unreadable (not "
                                 "valid JSON)";
    // When an error body can't be parsed, the message falls back to the first 200 characters of
    // the raw body followed by an ellipsis.
    const QByteArray deepError =
        nested(R"({"error":{"message":)", "}}", FunctionsClient::maxAnswerBytes);
    QTest::newRow("error message nested deep")
        << "getOtaSas" << 500 << deepError
        << "Functions エラー（HTTP 500）: " + QString::fromLatin1(deepError.left(200)) + "…";
    // Containers inside message or status are shown compactly. Non-empty nested objects become
    // {…}, while scalar members, direct array elements and empty containers are printed as they
    // are.
    QTest::newRow("error values that are containers")
        << "getOtaSas" << 500
        << QByteArray(R"({"error":{"message":{"a":{"b":[1]},"c":"d"},"status":["X",{}]}})")
        << R"(Functions エラー（HTTP 500 / ["X",{}]）: {"a":{…},"c":"d"})";
    // Sign-up answers are limited by CloudAuth's own cap. Their parse failure is reported under
    // the sign-in prefix rather than the Functions one.
    QTest::newRow("sign-up answer nested deep")
        << "signUp" << 200 << nested(R"({"idToken":)", "}", CloudAuth::maxAnswerBytes)
        << "サインインに失敗しました: the identity service's answer is unreadable (JSON nested "
           "deeper than 32 levels)";
}

void TestFunctionsClient::unreadableAnswers() {
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    test::CloudFixture f;
    f.cloud.script(route, {sim::CloudFault::withStatus(status, body)});
    HttpClient http(f.clock);
    QCOMPARE(callError(f, acceptingAll(http)), expected);
}

// The function's host shows a certificate we cannot trust: that is no network or DNS trouble.
void TestFunctionsClient::refusedCertificateIsAnOtherFailure() {
    // The peer listens on loopback with a self-signed certificate. The options are copied from the
    // simulator with functionsBase pointed at the peer, so sign-up still succeeds and only the
    // function call meets the certificate.
    test::TlsPeer function(QStringLiteral("self-signed"));
    QVERIFY(function.listenOnLoopback());
    test::CloudFixture f;
    Json options = json::parse(f.cloud.optionsJson());
    options["functionsBase"] = function.url(QString()).toStdString();
    CloudApp app(f.clock, f.store, QString(), json::dump(options));
    test::run(f.clock, app.initializeDefault());
    HttpClient http(f.clock);
    FunctionsClient client(acceptingAll(http), app);
    QString message;
    try {
        test::run(f.clock, client.callAuthenticated());
    } catch (const FunctionsException& error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("Functions 呼び出しに失敗しました: certificate refused: "
                                     "self-signed"));
    // The handshake is refused, so the peer never receives a request.
    QCOMPARE(function.requests(), 0);
}

ORV_TEST_MAIN(TestFunctionsClient)
#include "tst_functions_client.moc"
