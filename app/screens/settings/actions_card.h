#pragma once

#include "settings_widgets.h"
#include "ui/symbol_icon.h"

class QLabel;
class QPushButton;

namespace orv {

class PressableRow;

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
    PressableRow* row_;
    QProgressBar* spinner_;
    bool resetting_ = false;
};

// An action row of a card: an icon, a title (and a subtitle), room at the right end and, for a
// row that opens something, a chevron.
PressableRow* actionRow(Symbol symbol, const QString& title, const QString& subtitle, bool chevron,
                        QWidget* parent);

} // namespace orv
