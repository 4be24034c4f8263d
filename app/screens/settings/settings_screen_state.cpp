/*
 * Converts the settings page's state to and from the camera's configuration sections, and holds
 * the fixed choice lists the page offers. applyConfig folds a configuration read back from the
 * camera into a copy of the state, turning schedule times from the camera's UTC "HHMM" text into
 * local times of day. The four body builders go the other way when a save starts. Both directions
 * use the offset that tzOffsetMin derives from the country code, so a change of country moves
 * every schedule time shown.
 */
#include "settings_screen_state.h"

namespace orv {

namespace {

// Nine hours east of UTC, in minutes.
constexpr qint64 jstOffsetMin = 540;

// An unset time stays absent in the body instead of being converted.
std::optional<QString> utcText(const std::optional<TimeOfDay>& local, qint64 offsetMin) {
    if (!local)
        return std::nullopt;
    return NightModeTime::localTodToUtcHhmm(*local, offsetMin);
}

// On/off and the two times of one schedule section; a time that does not convert keeps the
// field's value.
template <typename Section>
void applySchedule(const Section& section, qint64 offsetMin, bool& on,
                   std::optional<TimeOfDay>& start, std::optional<TimeOfDay>& end) {
    // Only the exact text "On" turns the schedule on, and any other value present turns it off; an
    // absent value leaves the field as it was.
    if (section.onoff)
        on = *section.onoff == QLatin1String("On");
    if (auto local = NightModeTime::utcHhmmToLocalTod(section.start, offsetMin))
        start = local;
    if (auto local = NightModeTime::utcHhmmToLocalTod(section.end, offsetMin))
        end = local;
}

} // namespace

qint64 SettingsScreenState::tzOffsetMin() const {
    return countryCode == QLatin1String("JP") ? jstOffsetMin : 0;
}

// Each list is a function-local static, built once on the first call and then handed out by
// reference.
const QStringList& countryCodes() {
    static const QStringList codes{QStringLiteral("JP"), QStringLiteral("US"), QStringLiteral("DE"),
                                   QStringLiteral("FR"), QStringLiteral("GB"), QStringLiteral("KR"),
                                   QStringLiteral("SG")};
    return codes;
}

const QStringList& resolutions() {
    static const QStringList tokens{QStringLiteral("FullHD"), QStringLiteral("720p")};
    return tokens;
}

const QStringList& captureIntervals() {
    static const QStringList tokens{QStringLiteral("0.5sec"), QStringLiteral("1sec"),
                                    QStringLiteral("5sec"),   QStringLiteral("10sec"),
                                    QStringLiteral("1min"),   QStringLiteral("10min"),
                                    QStringLiteral("60min")};
    return tokens;
}

// Types 1 and 6 get mid(4), which is "1min", "10min" and "60min". Type 3 gets the first four,
// "0.5sec" to "10sec". Any other type gets all seven.
QStringList captureIntervalChoices(qint64 appType) {
    switch (appType) {
    case 1:
    case 6:
        return captureIntervals().mid(4);
    case 3:
        return captureIntervals().mid(0, 4);
    default:
        return captureIntervals();
    }
}

SettingsScreenState applyConfig(SettingsScreenState state, const DeviceConfig& config) {
    // state arrives by value, so the caller's copy stays untouched until it takes the result.
    if (const auto& network = config.network) {
        if (network->wifiSsid)
            state.ssidCtrl = *network->wifiSsid;
        // The camera never gives the passphrase back.
        state.passCtrl.clear();
        // A code outside countryCodes() is dropped, which keeps the field within the list and the
        // offset either Japan's or UTC.
        if (network->countryCode && countryCodes().contains(*network->countryCode))
            state.countryCode = *network->countryCode;
    }
    if (const auto& image = config.image) {
        if (image->imageResolution)
            state.resolution = *image->imageResolution;
        if (image->captureInterval)
            state.captureInterval = *image->captureInterval;
    }
    if (config.nightmode)
        applySchedule(*config.nightmode, state.tzOffsetMin(), state.nightOn, state.nightStart,
                      state.nightEnd);
    if (config.sleeptime)
        applySchedule(*config.sleeptime, state.tzOffsetMin(), state.sleepOn, state.sleepStart,
                      state.sleepEnd);
    return state;
}

NetworkConfig networkBody(const SettingsScreenState& state) {
    // An empty passphrase field is sent as absent, so a save made with it left blank carries no
    // passphrase.
    return NetworkConfig{state.ssidCtrl,
                         state.passCtrl.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(state.passCtrl),
                         state.countryCode};
}

ImageConfig imageBody(const SettingsScreenState& state) {
    return ImageConfig{state.resolution, state.captureInterval};
}

NightmodeConfig nightmodeBody(const SettingsScreenState& state, qint64 offsetMin) {
    return NightmodeConfig{state.nightOn ? QStringLiteral("On") : QStringLiteral("Off"),
                           utcText(state.nightStart, offsetMin),
                           utcText(state.nightEnd, offsetMin)};
}

SleeptimeConfig sleeptimeBody(const SettingsScreenState& state, qint64 offsetMin) {
    return SleeptimeConfig{state.sleepOn ? QStringLiteral("On") : QStringLiteral("Off"),
                           utcText(state.sleepStart, offsetMin),
                           utcText(state.sleepEnd, offsetMin)};
}

} // namespace orv
