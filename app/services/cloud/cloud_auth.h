#pragma once

#include "cloud_options.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/secure_store.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// The identity service refused a request; `code` is its error code ("ADMIN_ONLY_OPERATION",
// "INVALID_REFRESH_TOKEN", ...), kept for the messages.
class CloudAuthException : public Error {
public:
    CloudAuthException(QString code, const QString& message)
        : Error(message), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// The signed-in user of the cloud project. The tokens are credentials: they never reach a message
// or a log line.
struct CloudUser {
    QString uid;
    QString refreshToken;
    QString idToken;
    WallTime idTokenExpiresAt;
};

// Authentication of the default cloud app over the identity service's public REST interface:
// anonymous sign-up, the current user kept across runs (its refresh token in the secure store),
// the ID token reused until shortly before it expires and then refreshed through the token
// endpoint. Every request is bounded in time and size.
class CloudAuth {
public:
    static constexpr Duration connectTimeout{10000};
    static constexpr Duration sendTimeout{10000};
    static constexpr Duration receiveTimeout{15000};
    static constexpr Duration totalTimeout{30000};
    static constexpr qint64 maxAnswerBytes = 64 * 1024;
    // An ID token is refreshed this long before it expires.
    static constexpr Duration refreshMargin{5 * 60 * 1000};

    CloudAuth(Clock& clock, SecureStore& store, CloudOptions options);

    // The user signed in now or in an earlier run, or none.
    QCoro::Task<std::optional<CloudUser>> currentUser();
    // A new anonymous user, made the current one. Fails with CloudAuthException when the service
    // refuses, with HttpError when no answer came.
    QCoro::Task<CloudUser> signInAnonymously();
    // The current user's ID token (refreshed when it is about to expire); none without a user.
    QCoro::Task<std::optional<QString>> getIdToken();

    // The key of the current user's refresh token in the secure store.
    QString storeKey() const;

private:
    QCoro::Task<Json> _post(QUrl url, QByteArray contentType, QByteArray body);
    QCoro::Task<> _remember(CloudUser user);
    QCoro::Task<> _forget();
    QUrl _endpoint(const QString& base, const QString& path) const;
    bool _isFresh(const CloudUser& user) const;
    CloudAuthException _serviceError(const HttpError& error, const Json& body) const;

    Clock& clock_;
    SecureStore& store_;
    CloudOptions options_;
    HttpClient http_;
    std::optional<CloudUser> user_;
    bool loaded_ = false;
};

} // namespace orv
