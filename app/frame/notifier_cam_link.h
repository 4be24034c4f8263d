#pragma once

#include "services/cam/cam_link.h"

namespace orv {

class AppPrefsNotifier;
class CamNotifier;

// The home's connect actions on the application's current-camera holder: every operation goes
// to CamNotifier, and every state it publishes is passed on as it is.
class NotifierCamLink final : public CamLink {
    Q_OBJECT
public:
    NotifierCamLink(CamNotifier& cam, AppPrefsNotifier& appPrefs, QObject* parent = nullptr);

    QCoro::Task<> connectUsb() override;
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll() override;
    void selectEndpoint(const CamEndpoint& endpoint) override;
    void setManualEndpoint(const QString& ip) override;
    void disconnect() override;
    QCoro::Task<> refreshStatus() override;
    QCoro::Task<> resyncClockAfterRecovery() override;
    std::optional<QString> lastSelectedMac() const override;

private:
    CamNotifier& cam_;
    AppPrefsNotifier& appPrefs_;
};

} // namespace orv
