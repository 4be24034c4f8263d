#pragma once

#include "settings_widgets.h"
#include "ui/symbol_icon.h"

class QLabel;
class QHBoxLayout;
class QPushButton;

namespace orv {

// The three actions: reboot the camera, the firmware-update page (with its "更新あり" badge)
// and the open-source licences.
class ActionsCard : public SettingsCard {
    Q_OBJECT
public:
    explicit ActionsCard(QWidget* parent = nullptr);

    void showState(bool rebooting, bool updateAvailable);

signals:
    void rebootRequested();
    void otaRequested();
    void licencesRequested();

private:
    QPushButton* reboot_;
    QLabel* badge_;
};

// "Factory Reset", on the USB-C link only: clears the camera's Wi-Fi credentials.
class FactoryResetCard : public SettingsCard {
    Q_OBJECT
public:
    explicit FactoryResetCard(QWidget* parent = nullptr);

    void showState(bool resetting);

signals:
    void resetRequested();

private:
    QPushButton* row_;
    QProgressBar* spinner_;
    QLabel* chevron_;
    bool resetting_ = false;
};

// An action row of a card: an icon, a title (and a subtitle), and room at the right end.
QPushButton* actionRow(Symbol symbol, const QString& title, const QString& subtitle,
                       QWidget* parent, QHBoxLayout** trailing);

} // namespace orv
