#pragma once

#include "models/config_bodies.h"

#include <QString>
#include <optional>

namespace orv {

// A local time of day.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;

    bool operator==(const TimeOfDay&) const = default;
};

// The camera runs its schedules by UTC times of day ("HH:MM"); the user thinks in local ones.
// Offsets are minutes east of UTC; minutes of the day are reckoned modulo one day.
class NightModeTime {
public:
    static constexpr qint64 minutesPerDay = 1440;

    static QString localMinToUtcHhmm(qint64 localMinutes, qint64 offsetMin);
    static QString localTodToUtcHhmm(TimeOfDay local, qint64 offsetMin);
    static std::optional<TimeOfDay> utcHhmmToLocalTod(const std::optional<QString>& utc,
                                                      qint64 offsetMin);
    static NightmodeConfig defaultJst();

    // Hours and minutes are taken as they come (24:00 and 10:75 parse); only the shape is
    // checked: two decimal integers, each with an optional sign, joined by one colon.
    static std::optional<qint64> _parseHhmm(const std::optional<QString>& text);
    static QString _hhmm(qint64 minutes);
};

class SleepTime {
public:
    static SleeptimeConfig defaultJst();
};

} // namespace orv
