#pragma once

#include "core/clock.h"
#include "screens/cam_link.h"
#include "services/discovery/camera_finder.h"

namespace orv {

class PrefsStore;

// The current camera for the home, on the camera client: the USB-C link is probed with a status
// read, a wireless discovery goes to the camera finder when there is one, and the last selected
// MAC is kept in the preferences under "last_selected_mac".
class DirectCamLink final : public CamLink {
    Q_OBJECT
public:
    static constexpr Duration usbProbeTimeout{2000};

    DirectCamLink(Clock& clock, PrefsStore& prefs, QString usbHost, CameraFinder* finder = nullptr,
                  QObject* parent = nullptr);

    QCoro::Task<> connectUsb() override;
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll() override;
    void selectEndpoint(const CamEndpoint& endpoint) override;
    void setManualEndpoint(const QString& ip) override;
    void disconnect() override;
    std::optional<QString> lastSelectedMac() const override;

private:
    QCoro::Task<std::optional<CamEndpoint>> probeUsb();
    void publish(CamLinkView next) { setState(std::move(next)); }

    Clock& clock_;
    PrefsStore& prefs_;
    QString usbHost_;
    CameraFinder* finder_;
};

} // namespace orv
