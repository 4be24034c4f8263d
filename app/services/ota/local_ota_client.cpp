/*
 * Talks to one camera's update service over HTTP. Each method builds a request on the camera's
 * address and port, awaits the client's HttpClient, and turns the answer into a record or result.
 * Every status reaches the methods as an answer, so each method sorts statuses itself. Bodies are
 * read as JSON objects.
 */
#include "local_ota_client.h"

#include "core/json.h"
#include "core/url.h"
#include "models/ota/wire_text.h"

namespace orv {

LocalOtaClient::LocalOtaClient(Clock& clock, QString deviceIp, quint16 port)
    : deviceIp_(std::move(deviceIp)), port_(port), http_(clock) {
    http_.setTimeouts(timeout);
    // Every status is accepted, so the methods below see 401, 409 and the like as answers to sort
    // rather than as failures.
    http_.setAcceptStatus([](int) { return true; });
}

// The address was typed, found or read back from a camera: one that cannot be a URL host is
// refused here, as for the camera's other interface, before anything is sent.
QUrl LocalOtaClient::url(const QString& path) const {
    return makeHttpUrl(deviceIp_, port_, path);
}

Json LocalOtaClient::_asMap(const HttpResponse& response) {
    // The camera answers some statuses with a JSON content type and no body at all.
    if (response.body.isEmpty())
        return Json::object();
    // A decoded value that is not a JSON object, such as an array, also yields an empty object, so
    // the record parsers find no fields.
    const auto decoded = response.decoded();
    if (const Json* value = std::get_if<Json>(&decoded); value && value->is_object())
        return *value;
    return Json::object();
}

std::optional<QString> LocalOtaClient::_errorOf(const Json& body) {
    const Json* error = json::find(body, "error");
    // A missing or null error field gives no text, so the caller's error carries only the status.
    if (!error || error->is_null())
        return std::nullopt;
    return wireText(error);
}

QCoro::Task<LocalOtaStatus> LocalOtaClient::getStatus() {
    const HttpRequest request = HttpRequest::get(url(QStringLiteral("/api/v1/status")));
    const HttpResponse response = co_await http_.send(request);
    co_return LocalOtaStatus::fromJson(_asMap(response));
}

QCoro::Task<PairResult> LocalOtaClient::pair(QString clientNonceBase64) {
    Json body = Json::object();
    body["client_nonce"] = json::utf8(clientNonceBase64);
    const HttpRequest request = HttpRequest::postJson(url(QStringLiteral("/api/v1/pair")), body);
    const HttpResponse response = co_await http_.send(request);
    const Json answer = _asMap(response);
    // Any status but 200 is a refusal; the body's error text, if present, travels with the status.
    if (response.status != 200)
        co_return PairResult::error(response.status, _errorOf(answer));
    const QString deviceNonce = wireText(json::find(answer, "device_nonce"));
    if (deviceNonce.isEmpty())
        co_return PairResult::error(response.status, QStringLiteral("no device nonce"));
    co_return PairResult::ok(deviceNonce, wireText(json::find(answer, "device_id")));
}

QCoro::Task<StartResult> LocalOtaClient::startOta(QByteArray authorization, QString manifestUrl) {
    Json body = Json::object();
    body["manifest_url"] = json::utf8(manifestUrl);
    HttpRequest request = HttpRequest::postJson(url(QStringLiteral("/api/v1/ota/start")), body);
    // The caller builds the authorization value from the paired key; the client only forwards it.
    request.headers.append({"Authorization", authorization});
    const HttpResponse response = co_await http_.send(request);
    // 202 starts the update, 409 means one is already running, and 401 is a rejected key. Every
    // other status, including 200 or 500, counts as a bad request.
    switch (response.status) {
    case 202:
        co_return StartResult::accepted;
    case 409:
        co_return StartResult::busy;
    case 401:
        co_return StartResult::unauthorized;
    default:
        co_return StartResult::badRequest;
    }
}

QCoro::Task<OtaProgress> LocalOtaClient::getProgress() {
    const HttpRequest request = HttpRequest::get(url(QStringLiteral("/api/v1/ota/progress")));
    const HttpResponse response = co_await http_.send(request);
    co_return OtaProgress::fromJson(_asMap(response));
}

QCoro::Task<bool> LocalOtaClient::cancelOta(QByteArray authorization) {
    // The cancel order is a POST with no body, and success is judged by status 200 alone.
    HttpRequest request;
    request.method = "POST";
    request.url = url(QStringLiteral("/api/v1/ota/cancel"));
    request.headers.append({"Authorization", authorization});
    const HttpResponse response = co_await http_.send(request);
    co_return response.status == 200;
}

} // namespace orv
