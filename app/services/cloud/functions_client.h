#pragma once

#include "cloud_app.h"
#include "core/errors.h"
#include "core/http_client.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// A failure of the cloud function call; its text is one sentence for the user.
class FunctionsException : public Error {
public:
    using Error::Error;
};

// What went wrong with one call of the HTTP client: the kind and message of a failure without an
// answer, or the answer whose status was outside 200 to 299.
struct FunctionsCallFailure {
    HttpErrorKind kind = HttpErrorKind::unknown;
    QString message;
    std::optional<HttpResponse> response;
};

// Calls the cloud function "getOtaSas" for the signed-in (else anonymously signed-in) user of the
// cloud project, following the callable-function protocol: {"data": ...} in, {"result": ...} out.
class FunctionsClient {
public:
    static constexpr Duration connectTimeout{10000};
    static constexpr Duration sendTimeout{10000};
    static constexpr Duration receiveTimeout{15000};
    static constexpr Duration totalTimeout{40000};
    static constexpr qint64 maxAnswerBytes = 256 * 1024;
    static constexpr const char* functionName = "getOtaSas";

    FunctionsClient(HttpClient& http, CloudApp& cloud);

    // The function's result object, or none when the answer holds no object "result". Fails with
    // FunctionsException.
    QCoro::Task<std::optional<Json>> callAuthenticated();

    static QString _describeCallError(const FunctionsCallFailure& failure);

private:
    CloudAuth* _firebaseAuth() const;
    QCoro::Task<std::optional<Json>> _post(QString idToken);

    HttpClient& _http;
    CloudApp& cloud_;
};

} // namespace orv
