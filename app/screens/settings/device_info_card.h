#pragma once

#include "models/cam_status.h"
#include "settings_widgets.h"

#include <optional>

namespace orv {

class InfoRow;

// "デバイス情報": what the camera's last status says about it; it follows every new status.
class DeviceInfoCard : public SettingsCard {
    Q_OBJECT
public:
    explicit DeviceInfoCard(QWidget* parent = nullptr);

    void showState(const std::optional<CamStatus>& status);

private:
    QLabel* offline_;
    InfoRow* deviceId_;
    InfoRow* fwVersion_;
    InfoRow* wifi_;
    InfoRow* charging_;
};

} // namespace orv
