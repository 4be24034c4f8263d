/*
 * Sets the selected camera's clock. It tries the configured time servers in order and keeps the
 * first answer as a correction to the PC clock. It then posts a body that is rebuilt on every
 * retry and finally rereads the camera's status without starting another sync. The QPointer checks
 * end the coroutine quietly when the service, or before the reread the camera holder, is gone
 * after an await.
 */
#include "clock_sync_service.h"

#include "services/cam/cam_notifier.h"
#include "services/cam_http_client.h"

#include <QDateTime>

namespace orv {

// Splits microseconds into milliseconds for QDateTime plus a remainder of 0 to 999. For example,
// -1500 µs gives ms -2 and remainder 500, so the text ends in 59.998500Z.
QString utcIso8601(WallTime time) {
    const qint64 us = time.time_since_epoch().count();
    qint64 ms = us / 1000;
    qint64 micros = us % 1000;
    if (micros < 0) {
        micros += 1000;
        --ms;
    }
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

ClockSyncService::ClockSyncService(Clock& clock, CamNotifier& cam, QStringList sntpServers,
                                   QObject* parent)
    : QObject(parent), clock_(clock), cam_(&cam), servers_(std::move(sntpServers)), sntp_(clock) {}

QCoro::Task<> ClockSyncService::syncClock(bool manual, std::optional<qint64> manualTzOffsetMin) {
    // self turns null if the service is destroyed during an await; each resumption that touches
    // members checks it first.
    QPointer self(this);
    // A sync with nothing to send it to has not set any clock: saying so keeps a caller from
    // reporting a success.
    const std::optional<CamEndpoint> endpoint =
        cam_ ? cam_->state().endpoint : std::optional<CamEndpoint>();
    if (!endpoint)
        throw ClockSyncError(QStringLiteral("Failed to sync clock: Camera not connected"));

    // The correction of the PC clock, so that a retried post carries the time of its own sending.
    std::optional<std::chrono::microseconds> correction;
    std::optional<QString> server;
    // The loop walks a local copy, so it never reads servers_ after a suspension.
    const QStringList servers = servers_;
    for (const QString& name : servers) {
        try {
            auto query = sntp_.query(name);
            const WallTime serverNow = co_await query;
            if (!self)
                co_return;
            // Server time minus PC time. It is added to every later clock reading inside the body
            // factory, and it counts as zero when no server answered.
            correction = serverNow - clock_.now();
            server = name;
            break;
        } catch (const Error&) {
            if (!self)
                co_return;
        }
    }
    // Records where the time came from: a server if one answered, else manual or device as the
    // caller asked.
    const QString source = server   ? QStringLiteral("sntp")
                           : manual ? QStringLiteral("manual")
                                    : QStringLiteral("device");
    // Minutes east of UTC: the caller's value, else the PC's local offset at this instant, for
    // example 32400 s / 60 = 540.
    const qint64 offset =
        manualTzOffsetMin ? *manualTzOffsetMin
                          : QDateTime::fromMSecsSinceEpoch(clock_.nowUnixMillis(), Qt::LocalTime)
                                    .offsetFromUtc() /
                                60;
    // The body factory captures only values and a pointer to the clock, because the client calls
    // it later, on each attempt.
    Clock* clock = &clock_;
    const std::chrono::microseconds shift = correction.value_or(std::chrono::microseconds(0));
    std::function<ClockSyncConfig()> makeBody = [clock, shift, offset, server, source] {
        const WallTime now = clock->now() + shift;
        const qint64 us = now.time_since_epoch().count();
        // Rounds down for instants before the epoch: -1 µs gives (-1 - 999999) / 1000000 = -1 s,
        // where plain division would give 0.
        const qint64 seconds = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
        return ClockSyncConfig{seconds, utcIso8601(now), offset, server, source};
    };
    try {
        CamHttpClient client(clock_, *endpoint);
        auto post = client.postClockSync(std::move(makeBody));
        co_await post;
    } catch (const std::exception& e) {
        throw ClockSyncError(QStringLiteral("Failed to sync clock: ") +
                             QString::fromUtf8(e.what()));
    }
    if (!self || !cam_)
        co_return;
    // false keeps this read from starting another automatic clock sync.
    auto refresh = cam_->refreshStatus(false);
    co_await refresh;
}

} // namespace orv
