#pragma once

#include "core/clock.h"
#include "local_ota_client.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orv {

// Asks the camera for its update progress at once and then every 2 s, one request at a time: a
// tick that falls into a running request is dropped. Records and failed polls arrive as signals.
class OtaProgressPoller : public QObject {
    Q_OBJECT
public:
    static constexpr Duration interval{2000};

    OtaProgressPoller(OtaDeviceApi& client, Clock& clock, QObject* parent = nullptr);

    void start();
    void stop();
    // Stops, and nothing is emitted after it, not even by a request still in flight.
    void dispose();
    bool isDisposed() const { return closed_; }

signals:
    void progress(const orv::OtaProgress& progress);
    void pollError(const QString& message);

private:
    QCoro::Task<> _poll();

    OtaDeviceApi& client_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> pollTimer_;
    bool inFlight_ = false;
    bool closed_ = false;
};

} // namespace orv
