#pragma once

#include "settings_screen_state.h"
#include "settings_widgets.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace orv {

// The network form of a camera on the USB-C link: SSID, passphrase and the radio's country
// code. The form is checked only when it is saved.
class NetworkCard : public SettingsCard {
    Q_OBJECT
public:
    explicit NetworkCard(QWidget* parent = nullptr);

    void showState(const SettingsScreenState& state);
    // Shows the SSID's message under its field when the SSID is empty; true when the form passes.
    bool validate();

signals:
    void ssidEdited(const QString& text);
    void passEdited(const QString& text);
    void countryChosen(const QString& code);
    void saveRequested();

private:
    QLineEdit* ssid_;
    QLabel* ssidError_;
    QLineEdit* pass_;
    QComboBox* country_;
    SaveButton* save_;
};

// What stands in for the network form on every other link: the form cannot reach the camera
// there.
class NetworkNotice : public SettingsCard {
    Q_OBJECT
public:
    explicit NetworkNotice(QWidget* parent = nullptr);

protected:
    QColor background() const override { return palette().color(QPalette::AlternateBase); }
    bool bordered() const override { return false; }

signals:
    void helpRequested();
};

} // namespace orv
