#pragma once

#include "screens/settings/settings_widgets.h"
#include "services/ota/ota_controller.h"

class QLabel;
class QProgressBar;

namespace orv {

// The camera's update progress: what it is doing, how far, and how many bytes it has written.
class OtaProgressCard : public SettingsCard {
    Q_OBJECT
public:
    explicit OtaProgressCard(bool animateBusy, QWidget* parent = nullptr);

    void showState(const OtaControllerState& update);

    // The title by the update phase and the camera's reported state.
    static QString progressTitle(const OtaControllerState& update);

private:
    bool animateBusy_;
    QLabel* title_;
    QLabel* percent_;
    QProgressBar* bar_;
    QLabel* bytes_;
};

} // namespace orv
