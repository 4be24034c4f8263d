#pragma once

#include "screens/settings/settings_widgets.h"
#include "services/ota/ota_controller.h"
#include "ui/symbol_icon.h"
#include "ui/theme/color_scheme.h"

#include <optional>

class QLabel;

namespace orv {

class OtaInfoRow;

// The end of an update: success, failure or cancel, tinted with its status colour at 8 %; after a
// success the reboot that follows and the version found afterwards.
class OtaResultCard : public SettingsCard {
    Q_OBJECT
public:
    explicit OtaResultCard(bool animateBusy, QWidget* parent = nullptr);

    // For a finished update phase only.
    void showState(const OtaControllerState& state, bool rebooting,
                   const std::optional<QString>& newFwAfterReboot);

protected:
    QColor background() const override;

private:
    RoleOf tint_ = &ColorScheme::outline;
    std::optional<OtaPhase> shownPhase_;
    SymbolView* icon_;
    QLabel* title_;
    QWidget* rebootLine_;
    OtaInfoRow* newFw_;
    QLabel* error_;
};

} // namespace orv
