/*
 * Runs one coroutine loop that requests "/events", reads the body through `_readStream` with an
 * `EventStreamParser`, and emits an update for each charging event. After each end or failure it
 * waits on `backoffTimer_` before asking again. The wait is a `Pause` awaitable whose handle sits
 * in `paused_` until `endPause` resumes it, from the timer or from `close`. Because `close` and
 * the destructor can resume the loop synchronously, every resume point checks `gone` against a
 * copied alive flag.
 */
#include "solar_events_client.h"

#include "core/guarded.h"
#include "event_stream_parser.h"

#include <algorithm>

namespace orv {

// Always suspends. Only one handle is held, which matches the single loop that waits.
struct SolarEventsClient::Pause {
    SolarEventsClient* client;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { client->paused_ = waiter; }
    void await_resume() const noexcept {}
};

SolarEventsClient::SolarEventsClient(Clock& clock, CamEndpoint endpoint,
                                     std::function<void()> onLost, QObject* parent)
    : QObject(parent), clock_(clock), endpoint_(std::move(endpoint)), onLost_(std::move(onLost)),
      httpClient_(clock), backoffTimer_(clock.createTimer()) {
    connect(backoffTimer_.get(), &ClockTimer::timeout, this, &SolarEventsClient::endPause);
}

// The flag is cleared before `close`, so a loop resumed inside `close` sees it is gone and returns
// without touching the client.
SolarEventsClient::~SolarEventsClient() {
    *alive_ = false;
    close();
}

void SolarEventsClient::subscribe() {
    if (subscribed_ || closed_)
        return;
    subscribed_ = true;
    // `_run` starts now, and `subscribe` does not wait for it.
    detached(lcServices(), QStringLiteral("[SolarEventsClient] event stream"), _run());
}

void SolarEventsClient::close() {
    if (closed_)
        return;
    closed_ = true;
    // Both wake the loop at once, inside this call; it sees `closed_` and ends.
    httpClient_.close();
    backoffTimer_->stop();
    endPause();
}

QCoro::Task<> SolarEventsClient::_run() {
    // The local copy keeps the flag readable after the client itself is destroyed.
    const std::shared_ptr<bool> alive = alive_;
    Duration backoff = minBackoff;
    while (!gone(alive)) {
        Duration delay = backoff;
        bool lost = true;
        try {
            HttpRequest request = HttpRequest::get(endpoint_.http(QStringLiteral("/events")));
            request.headers.append(
                std::make_pair(QByteArray("Accept"), QByteArray("text/event-stream")));
            if (lastEventId_)
                request.headers.append(
                    std::make_pair(QByteArray("Last-Event-ID"), QByteArray::number(*lastEventId_)));
            const std::optional<Duration> limit = silenceLimit;
            auto open = httpClient_.openStream(request, limit);
            std::unique_ptr<HttpStream> body = co_await open;
            if (gone(alive))
                co_return;
            // A successful open resets the back-off, so the next wait is one second.
            backoff = minBackoff;
            delay = minBackoff;
            auto reading = _readStream(body.get());
            co_await reading;
        } catch (const HttpError& error) {
            // A camera that answers with an unsuccessful status is there; it is asked again
            // quietly.
            lost = !(error.kind() == HttpErrorKind::badResponse && error.status() > 0);
        } catch (const std::exception&) {
            lost = true;
        }
        if (gone(alive))
            co_return;
        if (lost)
            _notifyLost();
        // The owner may close, or drop, the client from its callback.
        if (gone(alive))
            co_return;
        // A clean end waits too, so a camera that closes at once is asked again no faster than the
        // back-off.
        co_await pause(delay);
        if (gone(alive))
            co_return;
        // Failures wait 1 s, 2 s, 4 s and so on, doubling up to the 30 s cap.
        backoff = std::clamp(2 * delay, minBackoff, maxBackoff);
    }
}

QCoro::Task<> SolarEventsClient::_readStream(HttpStream* body) {
    const std::shared_ptr<bool> alive = alive_;
    // Each connection gets a new parser that starts from the last id seen.
    EventStreamParser parser(lastEventId_);
    while (true) {
        auto read = body->read();
        const std::optional<QByteArray> chunk = co_await read;
        if (gone(alive) || !chunk)
            co_return;
        const QList<StreamEvent> events = parser.feed(*chunk);
        // Saved after every chunk, so the next request's Last-Event-ID reflects what was read
        // before a drop.
        lastEventId_ = parser.lastEventId();
        for (const StreamEvent& event : events) {
            _dispatch(event.name, event.data);
            // A listener may close the client on an update.
            if (gone(alive))
                co_return;
        }
        if (parser.failed())
            throw FormatError(*parser.failure());
    }
}

void SolarEventsClient::_dispatch(const std::optional<QString>& event, const QString& data) {
    if (const auto parsed = SolarChargingUpdate::fromEvent(event, data))
        emit update(*parsed);
}

void SolarEventsClient::_notifyLost() {
    // After `close`, no loss is reported, even when `_run` reaches this point.
    if (onLost_ && !closed_)
        onLost_();
}

SolarEventsClient::Pause SolarEventsClient::pause(Duration delay) {
    // The timer starts before the loop suspends; its timeout calls `endPause`.
    backoffTimer_->start(delay);
    return Pause{this};
}

void SolarEventsClient::endPause() {
    // Clearing `paused_` before resuming makes a second call, such as `close` after the timer
    // fired, do nothing.
    if (const auto waiter = std::exchange(paused_, nullptr))
        waiter.resume();
}

} // namespace orv
