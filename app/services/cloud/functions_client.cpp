/*
 * Calls one cloud function as the signed-in user and returns its "result" object.
 * callAuthenticated makes sure a user exists, signing in anonymously when there is none, then gets
 * an ID token and hands it to _post. _post sends {"data": {}} with a bearer header and bounded
 * timeouts. Transport errors and non-2xx answers become a FunctionsCallFailure, which
 * _describeCallError turns into a message; it is thrown as FunctionsException with the ID token
 * and API key withheld.
 */
#include "functions_client.h"

#include "cloud_text.h"
#include "core/json.h"

namespace orv {

namespace {

// Long enough for any message of the callable-function protocol; cut again for display.
constexpr qsizetype textLimit = 400;

QString textOf(const Json& value) {
    return json::brief(value, textLimit);
}

// An error answer's body as JSON, or nothing when it is none that we read.
std::optional<Json> errorBodyOf(const QByteArray& body) {
    try {
        // Only a FormatError gives nothing here, and the caller then shows the raw body.
        return json::parse(body);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

} // namespace

FunctionsClient::FunctionsClient(HttpClient& http, CloudApp& cloud) : _http(http), cloud_(cloud) {}

CloudAuth* FunctionsClient::_firebaseAuth() const {
    return cloud_.auth();
}

QCoro::Task<std::optional<Json>> FunctionsClient::callAuthenticated() {
    CloudAuth* auth = _firebaseAuth();
    // No auth object means the cloud initialisation did not succeed.
    if (!auth)
        throw FunctionsException(QStringLiteral(
            "Firebase が初期化されていません（このプラットフォームでは未設定の可能性）。"));

    auto looking = auth->currentUser();
    std::optional<CloudUser> user = co_await looking;
    if (!user) {
        try {
            auto signingIn = auth->signInAnonymously();
            user = co_await signingIn;
        } catch (const CloudAuthException& refused) {
            // A refusal names the service's code, while any other failure carries its own message.
            throw FunctionsException(QStringLiteral("匿名サインインに失敗しました（") +
                                     refused.code() +
                                     QStringLiteral("）。Firebase コンソールで Authentication "
                                                    "の「匿名」を有効にしてください。"));
        } catch (const std::exception& error) {
            throw FunctionsException(QStringLiteral("サインインに失敗しました: ") +
                                     QString::fromUtf8(error.what()));
        }
    }

    std::optional<QString> token;
    try {
        auto asking = auth->getIdToken();
        token = co_await asking;
    } catch (const std::exception& error) {
        throw FunctionsException(QStringLiteral("Firebase ID トークンの取得に失敗しました: ") +
                                 QString::fromUtf8(error.what()));
    }
    // The token is asked for even right after sign-in. An absent or empty one ends the call here.
    if (!user || !token || token->isEmpty())
        throw FunctionsException(QStringLiteral("Firebase ID トークンを取得できません。"));

    const QString idToken = *token;
    auto posting = _post(idToken);
    co_return co_await posting;
}

QCoro::Task<std::optional<Json>> FunctionsClient::_post(QString idToken) {
    // Without options the base is empty and the address is just "/" and the function name.
    QString base = cloud_.options() ? cloud_.options()->functionsBase : QString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    Json body = Json::object();
    body["data"] = Json::object();
    HttpRequest request =
        HttpRequest::postJson(QUrl(base + QLatin1Char('/') + QLatin1String(functionName)), body);
    request.headers.append(
        std::make_pair(QByteArray("Authorization"), QByteArray("Bearer ") + idToken.toUtf8()));
    request.connectTimeout = connectTimeout;
    request.sendTimeout = sendTimeout;
    request.receiveTimeout = receiveTimeout;
    request.totalTimeout = totalTimeout;
    request.maxBodyBytes = maxAnswerBytes;

    // The status is judged here, so that an error answer's body is at hand.
    FunctionsCallFailure failure;
    std::optional<HttpResponse> answer;
    try {
        auto sending = _http.send(request);
        answer = co_await sending;
    } catch (const HttpError& error) {
        failure.kind = error.kind();
        failure.message = error.message();
        // A status carried by the error is kept so that _describeCallError takes its HTTP branch;
        // the body is empty then.
        if (error.status() > 0)
            failure.response = HttpResponse{error.status(), {}, {}};
    }
    // A non-2xx answer is put in the same failure form as a transport error. The answer is dropped
    // so that the next step throws.
    if (answer && (answer->status < 200 || answer->status > 299)) {
        failure.kind = HttpErrorKind::badResponse;
        failure.message = QStringLiteral("HTTP %1").arg(answer->status);
        failure.response = answer;
        answer.reset();
    }
    if (!answer) {
        // The API key is empty without options, and withheld skips empty credentials.
        const QStringList credentials{idToken,
                                      cloud_.options() ? cloud_.options()->apiKey : QString()};
        throw FunctionsException(cloudtext::withheld(_describeCallError(failure), credentials));
    }

    // A JSON answer that does not parse (also one nested beyond the reader's limit) is a failed
    // call, not an empty result: the caller would otherwise report an empty grant.
    if (answer->body.isEmpty())
        co_return std::nullopt;
    // Only a decoded JSON object holding an object "result" yields a value. Any other JSON shape,
    // and any decoded text that is not JSON, gives no result.
    std::variant<Json, QString> decoded;
    try {
        decoded = answer->decoded();
    } catch (const FormatError& error) {
        throw FunctionsException(
            QStringLiteral("Functions 呼び出しに失敗しました: ") +
            QStringLiteral("the answer is unreadable (%1)").arg(error.message()));
    }
    const Json* value = std::get_if<Json>(&decoded);
    if (value && value->is_object()) {
        const auto result = value->find("result");
        if (result != value->end() && result->is_object())
            co_return *result;
    }
    co_return std::nullopt;
}

QString FunctionsClient::_describeCallError(const FunctionsCallFailure& failure) {
    // Without a response the kind alone picks the message; the three time-outs share one.
    if (!failure.response) {
        switch (failure.kind) {
        case HttpErrorKind::connectTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
            return QStringLiteral(
                "Functions への通信がタイムアウトしました（オンライン状態を確認してください）。");
        case HttpErrorKind::connectionError:
            return QStringLiteral(
                       "Functions へ接続できません（ネットワーク/DNS を確認してください）: ") +
                   failure.message;
        default:
            return QStringLiteral("Functions 呼び出しに失敗しました: ") + failure.message;
        }
    }

    const HttpResponse& response = *failure.response;
    const std::optional<Json> body = errorBodyOf(response.body);
    std::optional<QString> message;
    std::optional<QString> status;
    if (body && body->is_object() && body->contains("error") && (*body)["error"].is_object()) {
        const Json& error = (*body)["error"];
        // The message is cut to 200 characters and the status to 60, with control characters
        // escaped.
        if (error.contains("message") && !error["message"].is_null())
            message = cloudtext::fromPeer(textOf(error["message"]));
        if (error.contains("status") && !error["status"].is_null())
            status = cloudtext::fromPeer(textOf(error["status"]), 60);
    }
    const QString code = QString::number(response.status);
    // A 404 gets its own message whatever the body says.
    if (response.status == 404)
        return QStringLiteral("Functions「getOtaSas」が見つかりません（404）。関数が未デプロイか、"
                              "リージョン/プロジェクトが不一致の可能性があります。");
    // Without an error message the raw body is shown, cut to 200 characters.
    if (!message)
        return QStringLiteral("Functions エラー（HTTP ") + code + QStringLiteral("）: ") +
               cloudtext::fromPeer(QString::fromUtf8(response.body));
    return QStringLiteral("Functions エラー（HTTP ") + code +
           (status ? QStringLiteral(" / ") + *status : QString()) + QStringLiteral("）: ") +
           *message;
}

} // namespace orv
