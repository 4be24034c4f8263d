/*
 * Converts night-mode and sleep times between the local minute of the day and the camera's UTC
 * "HH:MM" text, wrapping through midnight in both directions. It also builds the default schedules
 * for the offset of 540 minutes. Parsing accepts only two optionally signed decimal fields
 * separated by one colon.
 */
#include "night_mode_time.h"

#include <QStringList>

namespace orv {

namespace {

constexpr qint64 jstOffsetMin = 540;

// Into 0 … 1439 also for negative values, where C++'s % keeps the sign.
qint64 dayMinute(qint64 minutes) {
    const qint64 m = minutes % NightModeTime::minutesPerDay;
    return m < 0 ? m + NightModeTime::minutesPerDay : m;
}

std::optional<qint64> parseDecimal(const QString& part) {
    // One leading sign is allowed; a lone sign has no digits and is rejected.
    qsizetype i = 0;
    if (!part.isEmpty() && (part[0] == QLatin1Char('+') || part[0] == QLatin1Char('-')))
        i = 1;
    if (i == part.size())
        return std::nullopt;
    // Every remaining character must be an ASCII digit, so toLongLong then fails only on values
    // too large for 64 bits.
    for (qsizetype j = i; j < part.size(); ++j)
        if (part[j] < QLatin1Char('0') || part[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString NightModeTime::localMinToUtcHhmm(qint64 localMinutes, qint64 offsetMin) {
    // Each term is wrapped first, so the difference lies within one day either side. For 02:00
    // local at +540: 120 - 540 = -420, wrapped to 1020, giving "17:00".
    return _hhmm(dayMinute(dayMinute(localMinutes) - dayMinute(offsetMin)));
}

QString NightModeTime::localTodToUtcHhmm(TimeOfDay local, qint64 offsetMin) {
    return localMinToUtcHhmm(qint64(local.hour) * 60 + local.minute, offsetMin);
}

std::optional<TimeOfDay> NightModeTime::utcHhmmToLocalTod(const std::optional<QString>& utc,
                                                          qint64 offsetMin) {
    const std::optional<qint64> parsed = _parseHhmm(utc);
    if (!parsed)
        return std::nullopt;
    // Adds the offset back. For "20:00" UTC at +540: 1200 + 540 = 1740, wrapped to 300, giving
    // 05:00 local.
    const qint64 m = dayMinute(dayMinute(*parsed) + dayMinute(offsetMin));
    return TimeOfDay{int(m / 60), int(m % 60)};
}

std::optional<qint64> NightModeTime::_parseHhmm(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(':'));
    // "19" and "19:00:00" fail here. Out-of-range fields such as "25:70" still parse to 1570 and
    // later wrap to 130.
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint64> hours = parseDecimal(parts[0]);
    const std::optional<qint64> minutes = parseDecimal(parts[1]);
    if (!hours || !minutes)
        return std::nullopt;
    qint64 total = 0;
    // Absurdly long digit strings are not a time at all.
    if (__builtin_mul_overflow(*hours, qint64(60), &total) ||
        __builtin_add_overflow(total, *minutes, &total))
        return std::nullopt;
    return total;
}

QString NightModeTime::_hhmm(qint64 minutes) {
    const qint64 m = dayMinute(minutes);
    return QStringLiteral("%1:%2")
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

// From local minutes: 1140 - 540 = 600 gives "10:00" UTC, and 300 - 540 = -240 wraps to 1200,
// giving "20:00" UTC.
NightmodeConfig NightModeTime::defaultJst() {
    return NightmodeConfig{QStringLiteral("On"), localMinToUtcHhmm(1140, jstOffsetMin),
                           localMinToUtcHhmm(300, jstOffsetMin)};
}

// Off by default. Its times are 540 - 540 = 0, giving "00:00" UTC, and 1020 - 540 = 480, giving
// "08:00" UTC.
SleeptimeConfig SleepTime::defaultJst() {
    return SleeptimeConfig{QStringLiteral("Off"),
                           NightModeTime::localMinToUtcHhmm(540, jstOffsetMin),
                           NightModeTime::localMinToUtcHhmm(1020, jstOffsetMin)};
}

} // namespace orv
