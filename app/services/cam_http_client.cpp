/*
 * Sends one camera's HTTP requests through an HttpClient bound to its endpoint. Reads get default
 * time-outs unless setTimeouts ran, and every post gets fixed send and receive bounds.
 * Configuration posts go through a retry loop that builds the body anew for each attempt and waits
 * between tries. Only errors judged transient are retried; any other failure, or the last
 * attempt's, reaches the caller. The reboot is sent once.
 */
#include "cam_http_client.h"

#include "core/json.h"

#include <array>

namespace orv {

namespace {
// Adapts a fixed body to the factory that _postConfig wants; the lambda captures its own copy of
// the JSON, so it stays valid across every retry.
std::function<Json()> constant(const Json& body) {
    return [body] { return body; };
}
} // namespace

CamHttpClient::CamHttpClient(Clock& clock, CamEndpoint endpoint)
    : clock_(clock), http_(clock), endpoint_(std::move(endpoint)) {}

void CamHttpClient::setTimeouts(Duration connect, Duration send, Duration receive) {
    http_.setConnectTimeout(connect);
    http_.setSendTimeout(send);
    http_.setReceiveTimeout(receive);
    timeoutsSet_ = true;
}

QCoro::Task<CamStatus> CamHttpClient::getStatus() {
    HttpRequest request = HttpRequest::get(endpoint_.http(QStringLiteral("/status")));
    // These defaults apply only while setTimeouts has never run. The total is connect plus
    // receive, so a status read is bounded by 5000 + 10000 = 15000 ms.
    if (!timeoutsSet_) {
        request.connectTimeout = statusConnectTimeout;
        request.receiveTimeout = statusReceiveTimeout;
        request.totalTimeout = statusConnectTimeout + statusReceiveTimeout;
    }
    const HttpResponse response = co_await http_.send(request);
    co_return CamStatus::fromJson(response.jsonObject());
}

QCoro::Task<QByteArray> CamHttpClient::getSnapshot() {
    HttpRequest request = HttpRequest::get(endpoint_.http(QStringLiteral("/snapshot")));
    if (!timeoutsSet_) {
        request.connectTimeout = snapshotConnectTimeout;
        request.receiveTimeout = snapshotReceiveTimeout;
        request.totalTimeout = snapshotConnectTimeout + snapshotReceiveTimeout;
    }
    // The size bound holds whether or not client-wide time-outs were set.
    request.maxBodyBytes = maxSnapshotBytes;
    const HttpResponse response = co_await http_.send(request);
    co_return response.body;
}

QCoro::Task<DeviceConfig> CamHttpClient::getConfig(Duration timeout) {
    HttpRequest request = HttpRequest::get(endpoint_.http(QStringLiteral("/config")));
    // Only send and receive are bounded by the caller's value; the connect time-out stays whatever
    // the HttpClient has.
    request.sendTimeout = timeout;
    request.receiveTimeout = timeout;
    const HttpResponse response = co_await http_.send(request);
    co_return DeviceConfig::fromJson(response.jsonObject());
}

// The bodies are bound to named values before each co_await: g++ 12 destroys temporaries of a
// co_await expression twice.

QCoro::Task<> CamHttpClient::postConfigNetwork(NetworkConfig config) {
    const Json body = config.toJson();
    co_await _postConfig(QStringLiteral("/config/network"), constant(body));
}

QCoro::Task<> CamHttpClient::postConfigImage(ImageConfig config) {
    const Json body = config.toJson();
    co_await _postConfig(QStringLiteral("/config/image"), constant(body));
}

QCoro::Task<> CamHttpClient::postConfigNightmode(NightmodeConfig config) {
    const Json body = config.toJson();
    co_await _postConfig(QStringLiteral("/config/nightmode"), constant(body));
}

QCoro::Task<> CamHttpClient::postConfigSleeptime(SleeptimeConfig config) {
    const Json body = config.toJson();
    co_await _postConfig(QStringLiteral("/config/sleeptime"), constant(body));
}

QCoro::Task<> CamHttpClient::postClockSync(std::function<ClockSyncConfig()> makeBody) {
    // Each attempt calls the caller's factory again and converts its result to JSON at that
    // moment.
    std::function<Json()> factory = [makeBody] { return makeBody().toJson(); };
    co_await _postConfig(QStringLiteral("/config/clock_sync"), std::move(factory));
}

QCoro::Task<> CamHttpClient::postFactoryReset() {
    // Goes to the network path and is retried like any other configuration post.
    const Json body{{"wifi_ssid", ""}, {"wifi_passphrase", ""}};
    co_await _postConfig(QStringLiteral("/config/network"), constant(body));
}

QCoro::Task<> CamHttpClient::postReboot() {
    const Json body = Json::object();
    // Goes through post directly, not _postConfig, so a reboot is never retried.
    co_await post(QStringLiteral("/config/reboot"), body);
}

QCoro::Task<HttpResponse> CamHttpClient::post(const QString& path, const Json& body) {
    HttpRequest request = HttpRequest::postJson(endpoint_.http(path), body);
    request.sendTimeout = postSendTimeout;
    request.receiveTimeout = postReceiveTimeout;
    co_return co_await http_.send(request);
}

QCoro::Task<> CamHttpClient::_postConfig(QString path, std::function<Json()> makeBody) {
    // Three attempts: the first at once, the second after 1.2 s and the third after a further 2.6
    // s, so at most 3.8 s of waiting before the last try.
    static constexpr std::array<Duration, 3> waits{Duration(0), Duration(1200), Duration(2600)};
    for (std::size_t attempt = 0; attempt < waits.size(); ++attempt) {
        if (waits[attempt] > Duration::zero())
            co_await clock_.sleep(waits[attempt]);
        // The failure is stored and judged outside the handler, so the next iteration's co_await
        // sleep never runs inside a catch block, where C++ forbids co_await.
        std::exception_ptr failure;
        try {
            // A failure while building the body is caught too; it is not an HttpError, so it
            // counts as permanent and is rethrown at once.
            const Json body = makeBody();
            co_await post(path, body);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Example: a receive time-out on attempt 0 loops on, but the same error on attempt 2 (2 +
        // 1 == 3) is rethrown. A 404 answer is rethrown after the first attempt.
        if (!_isTransient(failure) || attempt + 1 == waits.size())
            std::rethrow_exception(failure);
    }
}

// Classifies by rethrowing the stored exception: only an HttpError can be transient, and anything
// else lands in catch (...) as permanent.
bool CamHttpClient::_isTransient(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        switch (e.kind()) {
        case HttpErrorKind::connectTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
        case HttpErrorKind::connectionError:
            return true;
        // The connection was made and then lost: the camera may have acted on the post.
        case HttpErrorKind::connectionClosed:
            return false;
        case HttpErrorKind::badResponse:
            // Request time-out, too many requests and every server error are retried; any other
            // status is not.
            return e.status() == 408 || e.status() == 429 || e.status() >= 500;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace orv
