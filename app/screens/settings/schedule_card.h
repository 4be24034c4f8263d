#pragma once

#include "settings_screen_state.h"
#include "settings_widgets.h"

class QLabel;

namespace orv {

class SwitchButton;

// A daily schedule of the camera (night mode, sleep time): on or off, a start and an end in
// local time, picked only while the schedule is on.
class ScheduleCard : public SettingsCard {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        // A grey note under the times; none when empty.
        QString note;
        // Whether the card spells the schedule out ("例：毎日 …") while it is on with both times.
        bool example = false;
    };

    explicit ScheduleCard(const Texts& texts, QWidget* parent = nullptr);

    void showState(bool on, const std::optional<TimeOfDay>& start,
                   const std::optional<TimeOfDay>& end, bool saving);

signals:
    void switched(bool on);
    // `start`: the start time (true) or the end time (false).
    void pickRequested(bool start);
    void saveRequested();

private:
    QPushButton* timeRow(const QString& title, bool start, QLabel** value);
    static void showTime(QPushButton* row, const QString& title, QLabel* value,
                         const QString& time);

    bool example_;
    SwitchButton* switch_;
    QPushButton* startRow_;
    QPushButton* endRow_;
    QLabel* startValue_;
    QLabel* endValue_;
    QLabel* exampleLine_ = nullptr;
    SaveButton* save_;
};

} // namespace orv
