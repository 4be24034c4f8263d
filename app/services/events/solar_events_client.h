#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "models/cam_endpoint.h"
#include "solar_charging_update.h"

#include <QObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// Holds one connection's request to the camera's event stream GET "/events": reads it, turns
// charging events into updates, and reconnects with a back-off after every end or failure.
// Failures never reach the owner; it learns of a loss through `onLost` only. Not reused after
// `close`: the owner makes a new client for every connection.
class SolarEventsClient : public QObject {
    Q_OBJECT
public:
    // Silence that ends a connection, counted from the request on.
    static constexpr Duration silenceLimit{45000};
    static constexpr Duration minBackoff{1000};
    static constexpr Duration maxBackoff{30000};

    SolarEventsClient(Clock& clock, CamEndpoint endpoint, std::function<void()> onLost,
                      QObject* parent = nullptr);
    ~SolarEventsClient() override;

    // Starts the connection loop without waiting for it; updates arrive through `update`.
    // Called once per client.
    void subscribe();
    // Ends the loop and aborts the open request; no `onLost` follows. Idempotent.
    void close();

    bool isClosed() const { return closed_; }
    const CamEndpoint& endpoint() const { return endpoint_; }
    std::optional<qint64> lastEventId() const { return lastEventId_; }

signals:
    void update(const SolarChargingUpdate& update);

private:
    QCoro::Task<> _run();
    // Ends when the body ends or the client is closed; fails when the body fails, falls silent
    // or exceeds the parser's caps.
    QCoro::Task<> _readStream(HttpStream* body);
    void _dispatch(const std::optional<QString>& event, const QString& data);
    void _notifyLost();
    struct Pause;
    // Waits on the clock; `close` ends the wait at once, resuming the loop inside `close`.
    Pause pause(Duration delay);
    void endPause();
    bool gone(const std::shared_ptr<bool>& alive) const { return !*alive || closed_; }

    Clock& clock_;
    CamEndpoint endpoint_;
    std::function<void()> onLost_;
    HttpClient httpClient_;
    std::unique_ptr<ClockTimer> backoffTimer_;
    std::coroutine_handle<> paused_;
    bool closed_ = false;
    bool subscribed_ = false;
    std::optional<qint64> lastEventId_;
    // Cleared when the client is destroyed, so that a loop resumed by that very destruction
    // ends without touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv
