#pragma once

#include "models/cam_status.h"
#include "settings_widgets.h"

#include <optional>

namespace orv {

class InfoRow;

// "時刻設定": the camera clock's last sync and source, the page's time zone and the manual sync.
class ClockCard : public SettingsCard {
    Q_OBJECT
public:
    explicit ClockCard(QWidget* parent = nullptr);

    void showState(const std::optional<CamStatus>& status, const QString& countryCode,
                   bool syncing);

signals:
    void syncRequested();

private:
    InfoRow* lastSync_;
    InfoRow* source_;
    InfoRow* timeZone_;
    SaveButton* syncButton_;
};

} // namespace orv
