#pragma once

#include "screens/settings/settings_widgets.h"
#include "services/ota/ota_controller.h"

namespace orv {

class OtaInfoRow;

// "対象デバイス": the camera the update controller is bound to and whether it is paired.
class OtaDeviceCard : public SettingsCard {
    Q_OBJECT
public:
    explicit OtaDeviceCard(QWidget* parent = nullptr);

    // `running` is the version of the camera's current status, empty when it has none.
    void showState(const OtaControllerState& update, const QString& running);

private:
    OtaInfoRow* deviceId_;
    OtaInfoRow* ip_;
    OtaInfoRow* fwVersion_;
    OtaInfoRow* pairing_;
};

} // namespace orv
