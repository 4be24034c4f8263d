#pragma once

#include <QString>
#include <optional>

namespace orv {

// One charging event of the camera's event stream.
struct SolarChargingUpdate {
    QString solarChargingState = QStringLiteral("No");
    bool solarCharging = false;

    // The update an event carries: only events without a name or named "solar_charging" count,
    // and their data must be a JSON object with keys of the right types. Anything else gives
    // none, so that one odd event never stops the stream.
    static std::optional<SolarChargingUpdate> fromEvent(const std::optional<QString>& event,
                                                        const QString& data);

    bool operator==(const SolarChargingUpdate&) const = default;
};

} // namespace orv
