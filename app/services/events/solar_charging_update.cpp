/*
 * Turns one event-stream event into a charging update, filling in defaults for missing keys.
 */
#include "solar_charging_update.h"

#include "core/errors.h"
#include "core/json.h"

namespace orv {

std::optional<SolarChargingUpdate>
SolarChargingUpdate::fromEvent(const std::optional<QString>& event, const QString& data) {
    if (event && *event != QLatin1String("solar_charging"))
        return std::nullopt;
    try {
        const Json object = json::parse(data.toUtf8());
        if (!object.is_object())
            return std::nullopt;
        SolarChargingUpdate update;
        // With both keys absent, the state is "No" and charging is false.
        update.solarChargingState =
            json::optString(object, "solar_charging_state").value_or(QStringLiteral("No"));
        // Without "solar_charging", the flag follows the state: {"solar_charging_state":"Yes"}
        // gives true.
        update.solarCharging = json::optBool(object, "solar_charging")
                                   .value_or(update.solarChargingState != QLatin1String("No"));
        return update;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

} // namespace orv
