/*
 * Reads a camera's configuration with up to three GET attempts, pausing longer before each retry.
 * Each attempt's time-out depends on how the camera was found. load() passes the endpoint by value
 * into a free coroutine, so the task does not point into the service. The clock is held by
 * reference and must outlive the read.
 */
#include "settings_sync_service.h"

#include "core/log.h"
#include "services/cam_http_client.h"

#include <array>
#include <exception>

namespace orv {

namespace {

QCoro::Task<DeviceConfig> readBack(Clock& clock, CamEndpoint endpoint) {
    // waits[i] is the pause before attempt i+1: the first attempt runs at once, the second after 1
    // s, the third after 3 s more.
    static constexpr std::array<Duration, SettingsSyncService::attempts> waits{
        Duration{0}, Duration{1000}, Duration{3000}};
    CamHttpClient client(clock, endpoint);
    const Duration timeout = SettingsSyncService::timeoutFor(endpoint.method);
    std::exception_ptr failure;
    for (int attempt = 1; attempt <= SettingsSyncService::attempts; ++attempt) {
        const Duration wait = waits[attempt - 1];
        if (wait > Duration::zero()) {
            auto pause = clock.sleep(wait);
            co_await pause;
        }
        try {
            auto read = client.getConfig(timeout);
            // The first success ends the loop. A failure is logged and kept, so only the last
            // attempt's failure is rethrown.
            co_return co_await read;
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("[SettingsSync] GET /config attempt ") +
                     QString::number(attempt) + QStringLiteral(" failed: ") +
                     QString::fromStdString(error.what()));
            failure = std::current_exception();
        }
    }
    // attempts is 3, so at least one failure was stored by the time the loop ends here.
    std::rethrow_exception(failure);
}

} // namespace

Duration SettingsSyncService::timeoutFor(DiscoveryMethod method) {
    return method == DiscoveryMethod::usbDirect ? usbTimeout : otherTimeout;
}

QCoro::Task<DeviceConfig> SettingsSyncService::load() const {
    return readBack(clock_, endpoint_);
}

} // namespace orv
