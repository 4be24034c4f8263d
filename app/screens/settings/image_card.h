#pragma once

#include "settings_screen_state.h"
#include "settings_widgets.h"

class QComboBox;
class QLabel;

namespace orv {

// Resolution and capture interval. The intervals offered depend on the camera's application
// type; a value from the camera outside them is shown, marked, and cannot be saved.
class ImageCard : public SettingsCard {
    Q_OBJECT
public:
    explicit ImageCard(QWidget* parent = nullptr);

    void showState(const SettingsScreenState& state);

signals:
    void resolutionChosen(const QString& token);
    void intervalChosen(const QString& token);
    void saveRequested();

private:
    void showIntervals(qint64 appType, const QString& value);

    QList<QPushButton*> segments_;
    QComboBox* interval_;
    QLabel* outOfList_;
    SaveButton* save_;
};

} // namespace orv
