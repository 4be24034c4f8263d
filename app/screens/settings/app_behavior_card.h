#pragma once

#include "services/prefs/app_settings.h"
#include "settings_widgets.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace orv {

class InfoRow;

// "アプリ動作": the application's own preferences, never sent to the camera. Each control
// reports its one changed field; the subnet field reports its text on Enter.
class AppBehaviorCard : public SettingsCard {
    Q_OBJECT
public:
    explicit AppBehaviorCard(QWidget* parent = nullptr);

    // The subnet field is filled once, when the page opens, and not refilled afterwards.
    void setSubnetText(const QString& text);
    void showState(const AppSettings& settings);

signals:
    void changed(AppSettingsChanges change);
    void subnetSubmitted(QString text);

private:
    QComboBox* preferredConnect_;
    QComboBox* defaultQuality_;
    QCheckBox* autostartLive_;
    QComboBox* darkMode_;
    QLineEdit* subnet_;
    InfoRow* lastMac_;
};

} // namespace orv
