/*
 * Keeps a cloud user signed in and hands out its ID token. currentUser reads the stored refresh
 * token once per object. getIdToken reuses a token with more than the refresh margin left, or else
 * exchanges the refresh token at the token endpoint; signInAnonymously makes a new user. Both
 * requests go through _post, which bounds each request and turns refusals into CloudAuthException.
 * _remember and _forget keep user_ and the secure store in step, and a store failure only costs
 * persistence across runs.
 */
#include "cloud_auth.h"

#include "cloud_text.h"
#include "core/json.h"
#include "core/log.h"

#include <QUrlQuery>

namespace orv {

namespace {

// Codes with which the token endpoint says the stored user is gone for good.
bool userIsGone(const QString& code) {
    // A refusal with any of these codes makes getIdToken drop the stored user. Other codes, such
    // as rate limits, leave it in place.
    return code == QLatin1String("INVALID_REFRESH_TOKEN") ||
           code == QLatin1String("USER_NOT_FOUND") || code == QLatin1String("TOKEN_EXPIRED") ||
           code == QLatin1String("USER_DISABLED") || code == QLatin1String("INVALID_GRANT_TYPE");
}

QString member(const Json& object, const char* key) {
    const auto it = object.find(key);
    // An absent or non-string member gives a null string, which callers treat as missing.
    return it != object.end() && it->is_string() ? json::text(it->get<std::string>()) : QString();
}

// "3600" as the service writes it; a number is taken as well.
qint64 seconds(const Json& object, const char* key) {
    // An absent, non-numeric or non-integer value gives 0, so the token counts as expiring at once
    // and the next getIdToken refreshes it.
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_string())
        return json::text(it->get<std::string>()).toLongLong();
    if (it->is_number_integer())
        return it->get<qint64>();
    return 0;
}

} // namespace

CloudAuth::CloudAuth(Clock& clock, SecureStore& store, CloudOptions options)
    : clock_(clock), store_(store), options_(std::move(options)), http_(clock) {
    http_.setConnectTimeout(connectTimeout);
    http_.setSendTimeout(sendTimeout);
    http_.setReceiveTimeout(receiveTimeout);
    // Refusals come with an error object: every status is read here.
    http_.setAcceptStatus([](int) { return true; });
}

QString CloudAuth::storeKey() const {
    // The key includes the project, so users of different projects don't overwrite each other's
    // refresh tokens.
    return QStringLiteral("cloud_auth.refresh_token.") + options_.projectId;
}

QUrl CloudAuth::_endpoint(const QString& base, const QString& path) const {
    QString address = base;
    // Trailing slashes are stripped, so a base ending in "/v1/" and the path "/token" join with
    // one slash. The API key goes in the "key" query item.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    QUrl url(address + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), options_.apiKey);
    url.setQuery(query);
    return url;
}

bool CloudAuth::_isFresh(const CloudUser& user) const {
    // An empty ID token, as after loading from the store, is never fresh. Otherwise the token must
    // outlive now by more than five minutes, so one that expires in four minutes is refreshed.
    return !user.idToken.isEmpty() && clock_.now() + refreshMargin < user.idTokenExpiresAt;
}

CloudAuthException CloudAuth::_serviceError(const HttpError& error, const Json& body) const {
    QString message;
    if (body.is_object() && body.contains("error") && body["error"].is_object())
        message = member(body["error"], "message");
    // "TOO_MANY_ATTEMPTS_TRY_LATER : detail": the code stands before the colon.
    QString code = message.section(QStringLiteral(" : "), 0, 0).trimmed();
    // The code is cleared of the API key and cut to 80 characters. With no usable code the status
    // stands in, for example "HTTP 400".
    code = cloudtext::fromPeer(cloudtext::withheld(code, {options_.apiKey}), 80);
    if (code.isEmpty())
        code = QStringLiteral("HTTP %1").arg(error.status());
    return CloudAuthException(code, QStringLiteral("identity service: ") + code);
}

QCoro::Task<Json> CloudAuth::_post(QUrl url, QByteArray contentType, QByteArray body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.append(std::make_pair(QByteArray("Content-Type"), contentType));
    request.body = body;
    request.totalTimeout = totalTimeout;
    request.maxBodyBytes = maxAnswerBytes;
    auto sending = http_.send(request);
    const HttpResponse response = co_await sending;
    Json parsed;
    std::optional<QString> unreadable;
    try {
        // The body is parsed before the status is judged, so a refusal's error object can be read.
        // A parse failure is held back until the status is known to be 2xx.
        parsed = json::parse(response.body);
    } catch (const FormatError& error) {
        unreadable = error.message();
    }
    // A non-2xx answer with an error message becomes CloudAuthException; one without becomes a
    // plain HttpError carrying the status.
    if (response.status < 200 || response.status > 299) {
        const HttpError error(HttpErrorKind::badResponse,
                              QStringLiteral("HTTP %1").arg(response.status), response.status);
        const bool serviceError = parsed.is_object() && parsed.contains("error") &&
                                  parsed["error"].is_object() &&
                                  !member(parsed["error"], "message").isEmpty();
        if (serviceError)
            throw _serviceError(error, parsed);
        throw error;
    }
    if (unreadable)
        throw FormatError(
            QStringLiteral("the identity service's answer is unreadable (%1)").arg(*unreadable));
    if (!parsed.is_object())
        throw FormatError(QStringLiteral("the identity service's answer is not a JSON object"));
    co_return parsed;
}

QCoro::Task<std::optional<CloudUser>> CloudAuth::currentUser() {
    if (!loaded_) {
        loaded_ = true;
        try {
            const QString key = storeKey();
            auto reading = store_.read(key);
            const std::optional<QString> token = co_await reading;
            // user_ is filled only if nothing set it while the read was pending. The loaded user
            // has only its refresh token, with an empty ID token and a zero expiry, so its first
            // getIdToken always refreshes.
            if (token && !token->isEmpty() && !user_)
                user_ = CloudUser{QString(), *token, QString(), WallTime{}};
        } catch (const std::exception& error) {
            // loaded_ is already true, so a failed read is not retried in this run.
            debugLog(lcOta(), QStringLiteral("[CloudAuth] stored user unreadable: ") +
                                  QString::fromUtf8(error.what()));
        }
    }
    // A member named in co_return would be moved from: hand out a copy.
    std::optional<CloudUser> current = user_;
    co_return current;
}

QCoro::Task<CloudUser> CloudAuth::signInAnonymously() {
    const QUrl url = _endpoint(options_.signInBase, QStringLiteral("/accounts:signUp"));
    Json body = Json::object();
    body["returnSecureToken"] = true;
    auto posting = _post(url, "application/json", json::dump(body));
    const Json answer = co_await posting;
    CloudUser user{member(answer, "localId"), member(answer, "refreshToken"),
                   member(answer, "idToken"),
                   clock_.now() + std::chrono::seconds(seconds(answer, "expiresIn"))};
    // Sign-up needs both tokens, unlike a refresh, where missing ones are taken from the old user.
    if (user.idToken.isEmpty() || user.refreshToken.isEmpty())
        throw FormatError(QStringLiteral("the identity service's answer holds no tokens"));
    auto remembering = _remember(user);
    co_await remembering;
    co_return user;
}

QCoro::Task<std::optional<QString>> CloudAuth::getIdToken() {
    std::optional<CloudUser> user = co_await currentUser();
    if (!user)
        co_return std::nullopt;
    if (_isFresh(*user))
        co_return user->idToken;

    const QUrl url = _endpoint(options_.tokenBase, QStringLiteral("/token"));
    const QByteArray form =
        "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(user->refreshToken);
    Json answer;
    std::optional<CloudAuthException> refused;
    // Only service refusals are caught. HttpError and FormatError reach the caller unchanged, and
    // the stored user is kept.
    try {
        auto posting = _post(url, "application/x-www-form-urlencoded", form);
        answer = co_await posting;
    } catch (const CloudAuthException& error) {
        refused = error;
    }
    if (refused) {
        // The next call signs up afresh instead of failing for ever on a dead user.
        if (userIsGone(refused->code()) && user_ && user_->refreshToken == user->refreshToken) {
            auto forgetting = _forget();
            co_await forgetting;
        }
        throw *refused;
    }
    CloudUser fresh{member(answer, "user_id"), member(answer, "refresh_token"),
                    member(answer, "id_token"),
                    clock_.now() + std::chrono::seconds(seconds(answer, "expires_in"))};
    if (fresh.idToken.isEmpty())
        throw FormatError(QStringLiteral("the token endpoint's answer holds no ID token"));
    if (fresh.refreshToken.isEmpty())
        fresh.refreshToken = user->refreshToken;
    if (fresh.uid.isEmpty())
        fresh.uid = user->uid;
    auto remembering = _remember(fresh);
    co_await remembering;
    co_return fresh.idToken;
}

QCoro::Task<> CloudAuth::_remember(CloudUser user) {
    // user_ is set before the store write, so a failing write still leaves the user usable for
    // this run. An unchanged refresh token skips the write.
    const bool stored = user_ && user_->refreshToken == user.refreshToken;
    user_ = user;
    loaded_ = true;
    if (stored)
        co_return;
    try {
        const QString key = storeKey();
        auto writing = store_.write(key, user.refreshToken);
        co_await writing;
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[CloudAuth] user not stored (kept for this run): ") +
                              QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> CloudAuth::_forget() {
    // The in-memory user goes first. loaded_ stays true, so the store is not read again and a
    // failed removal does not bring the user back in this run.
    user_.reset();
    try {
        const QString key = storeKey();
        auto removing = store_.remove(key);
        co_await removing;
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[CloudAuth] stale user not removed: ") +
                              QString::fromUtf8(error.what()));
    }
}

} // namespace orv
