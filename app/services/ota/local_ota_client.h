#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "models/ota/local_ota_records.h"
#include "ota_protocol.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orv {

// What the update controller and the poller ask of a camera's update service; the controller's
// tests put a fake behind it.
class OtaDeviceApi {
public:
    virtual ~OtaDeviceApi() = default;
    virtual QCoro::Task<LocalOtaStatus> getStatus() = 0;
    virtual QCoro::Task<PairResult> pair(QString clientNonceBase64) = 0;
    virtual QCoro::Task<StartResult> startOta(QByteArray authorization, QString manifestUrl) = 0;
    virtual QCoro::Task<OtaProgress> getProgress() = 0;
    virtual QCoro::Task<bool> cancelOta(QByteArray authorization) = 0;
};

// The PC's client of one camera's update service. Every status is an answer; time-outs and
// undecodable bodies fail with HttpError. Nothing is retried here.
class LocalOtaClient final : public OtaDeviceApi {
public:
    static constexpr Duration timeout{5000};

    // The port is the camera's update port; tests give their own.
    LocalOtaClient(Clock& clock, QString deviceIp, quint16 port = ota::updatePort);

    const QString& deviceIp() const { return deviceIp_; }

    QCoro::Task<LocalOtaStatus> getStatus() override;
    // A 200 answer without a device nonce is no pairing: the key would rest on our nonce alone.
    QCoro::Task<PairResult> pair(QString clientNonceBase64) override;
    QCoro::Task<StartResult> startOta(QByteArray authorization, QString manifestUrl) override;
    QCoro::Task<OtaProgress> getProgress() override;
    QCoro::Task<bool> cancelOta(QByteArray authorization) override;

private:
    QUrl url(const QString& path) const;
    static Json _asMap(const HttpResponse& response);
    static std::optional<QString> _errorOf(const Json& body);

    QString deviceIp_;
    quint16 port_;
    HttpClient http_;
};

} // namespace orv
