#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "models/cam_endpoint.h"
#include "models/cam_status.h"
#include "models/config_bodies.h"
#include "models/device_config.h"

#include <QByteArray>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orv {

// A short-lived client of one camera's port-80 API. Every request goes out once on a connection
// of its own, which is closed after the answer, so nothing outlives the operation. A receive
// time-out bounds the whole answer, and an answer is at most HttpClient's default size (status,
// configuration, the posts) or maxSnapshotBytes.
class CamHttpClient {
public:
    // Bounds of the reads that carry none of their own: a camera that accepts and never answers
    // must not hold a status read or a snapshot for ever. A snapshot is a larger body on a slow
    // radio link, so it gets longer.
    static constexpr Duration statusConnectTimeout{5000};
    static constexpr Duration statusReceiveTimeout{10000};
    static constexpr Duration snapshotConnectTimeout{5000};
    static constexpr Duration snapshotReceiveTimeout{20000};
    static constexpr Duration postSendTimeout{5000};
    static constexpr Duration postReceiveTimeout{8000};
    // A full-resolution JPEG picture is well under this.
    static constexpr qint64 maxSnapshotBytes = 8 * 1024 * 1024;

    CamHttpClient(Clock& clock, CamEndpoint endpoint);

    // Time-outs for every request of this client; a request's own send and receive time-outs
    // still take precedence.
    void setTimeouts(Duration connect, Duration send, Duration receive);

    const CamEndpoint& endpoint() const { return endpoint_; }

    QCoro::Task<CamStatus> getStatus();
    QCoro::Task<QByteArray> getSnapshot();
    QCoro::Task<DeviceConfig> getConfig(Duration timeout);

    QCoro::Task<> postConfigNetwork(NetworkConfig config);
    QCoro::Task<> postConfigImage(ImageConfig config);
    QCoro::Task<> postConfigNightmode(NightmodeConfig config);
    QCoro::Task<> postConfigSleeptime(SleeptimeConfig config);
    // The body is made again for each attempt, so that a retried post carries the time of its
    // own sending rather than a time that is seconds old.
    QCoro::Task<> postClockSync(std::function<ClockSyncConfig()> makeBody);
    QCoro::Task<> postFactoryReset();
    QCoro::Task<> postReboot();

    static bool _isTransient(const std::exception_ptr& error);

private:
    QCoro::Task<> _postConfig(QString path, std::function<Json()> makeBody);
    QCoro::Task<HttpResponse> post(const QString& path, const Json& body);

    Clock& clock_;
    HttpClient http_;
    CamEndpoint endpoint_;
    bool timeoutsSet_ = false;
};

} // namespace orv
