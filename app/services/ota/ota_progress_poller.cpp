/*
 * Drives progress requests from a clock timer and guards them with two flags: inFlight_ lets one
 * request run at a time, and closed_ stops new polls and any emission after dispose.
 */
#include "ota_progress_poller.h"

#include "core/guarded.h"
#include "core/log.h"

#include <QPointer>

namespace orv {

OtaProgressPoller::OtaProgressPoller(OtaDeviceApi& client, Clock& clock, QObject* parent)
    : QObject(parent), client_(client), clock_(clock) {}

void OtaProgressPoller::start() {
    // Drops any earlier timer first, so repeated starts keep a single schedule.
    stop();
    if (closed_)
        return;
    detached(lcOta(), QStringLiteral("[OtaProgressPoller] poll"), _poll());
    pollTimer_ = clock_.createTimer(this);
    connect(pollTimer_.get(), &ClockTimer::timeout, this,
            [this] { detached(lcOta(), QStringLiteral("[OtaProgressPoller] poll"), _poll()); });
    pollTimer_->start(interval, true);
}

void OtaProgressPoller::stop() {
    // Destroying the timer ends its ticks, but a request already running still completes and may
    // emit.
    pollTimer_.reset();
}

void OtaProgressPoller::dispose() {
    stop();
    closed_ = true;
}

QCoro::Task<> OtaProgressPoller::_poll() {
    if (inFlight_ || closed_)
        co_return;
    inFlight_ = true;
    // The object may be destroyed during the await; the QPointer is then null and no member is
    // touched.
    QPointer self(this);
    try {
        const OtaProgress record = co_await client_.getProgress();
        if (!self)
            co_return;
        // Cleared even after dispose, so that nothing stays marked as running.
        inFlight_ = false;
        if (!closed_)
            emit progress(record);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        inFlight_ = false;
        const QString message = QString::fromUtf8(error.what());
        debugLog(lcOta(), QStringLiteral("[OtaProgressPoller] poll error: ") + message);
        if (!closed_)
            emit pollError(message);
    }
}

} // namespace orv
