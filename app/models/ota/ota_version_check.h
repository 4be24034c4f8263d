#pragma once

#include "latest_firmware.h"

#include <QString>
#include <array>
#include <optional>

namespace orv {

enum class OtaUpdateStatus { available, upToDate, blocked, unknownRunning };

// "OtaUpdateStatus." followed by the value's name.
QString toString(OtaUpdateStatus status);

// Whether a release applies to the camera and is newer, with the sentence for the user.
struct OtaUpdateDecision {
    OtaUpdateStatus status = OtaUpdateStatus::unknownRunning;
    QString message;

    static OtaUpdateDecision available(const LatestFirmware& release);
    static OtaUpdateDecision upToDate(const QString& running);
    static OtaUpdateDecision unknownRunning(const LatestFirmware& release);
    static OtaUpdateDecision blocked(const QString& message);
};

// The release rules for this camera and this application; pure.
class OtaVersionCheck {
public:
    static constexpr const char* expectedProduct = "ORV-Cam-QX";
    static constexpr const char* expectedHwRev = "orvaiot_mm8108";
    static constexpr const char* expectedSlot = "ns";
    // The application's own version for a release's minimum, not the host's resource version.
    static constexpr const char* appVersion = "2.5.20";

    // `running` is empty when the camera's version is not at hand.
    OtaUpdateDecision evaluate(const LatestFirmware& release, const QString& running) const;

    // -1, 0 or 1 by major, minor and patch; nullopt when either text does not read.
    static std::optional<int> compareSemver(const QString& a, const QString& b);

    // Public for the tables of the tests.
    static std::optional<std::array<qint64, 3>> _parse(const QString& text);
};

} // namespace orv
