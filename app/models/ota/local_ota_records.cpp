/*
 * Parses the camera's local update records: status, pairing result and progress. It also maps the
 * update state between the wire and DeviceOtaState. stateNames is indexed by the enum's value, so
 * its order must match the first eight enumerators. Missing integers read as 0, and a missing or
 * unreadable state reads as unknown.
 */
#include "local_ota_records.h"

#include "core/json.h"
#include "wire_text.h"

#include <array>
#include <cmath>

namespace orv {

namespace {
// unknown, value 8, has no entry; deviceOtaStateName returns its name before indexing.
constexpr std::array<const char*, 8> stateNames = {
    "IDLE", "NEGOTIATE", "DOWNLOADING", "VERIFYING", "STAGED", "COMMIT", "ROLLBACKED", "FAILED"};
}

DeviceOtaState deviceOtaStateFromWire(const Json* value) {
    if (!value || value->is_null())
        return DeviceOtaState::unknown;
    if (value->is_number()) {
        // Truncation maps 2.9 to 2, downloading; -0.5 becomes -0, which passes the >= 0 test and
        // gives idle; 8 or 7.5 after truncation to 7 gives failed only for the latter, 8 gives
        // unknown.
        const double number = std::trunc(value->get<double>());
        if (number >= 0 && number <= 7)
            return static_cast<DeviceOtaState>(static_cast<int>(number));
        return DeviceOtaState::unknown;
    }
    // Any other type is turned to text and uppercased before matching, so "staged" and "Staged"
    // both give staged.
    const QString name = wireText(value).toUpper();
    for (std::size_t i = 0; i < stateNames.size(); ++i)
        if (name == QLatin1String(stateNames[i]))
            return static_cast<DeviceOtaState>(i);
    return DeviceOtaState::unknown;
}

QString deviceOtaStateName(DeviceOtaState state) {
    if (state == DeviceOtaState::unknown)
        return QStringLiteral("UNKNOWN");
    return QLatin1String(stateNames[static_cast<std::size_t>(state)]);
}

LocalOtaStatus LocalOtaStatus::fromJson(const Json& object) {
    LocalOtaStatus status;
    status.fwVersion = wireText(json::find(object, "fw_version"));
    status.deviceId = wireText(json::find(object, "device_id"));
    status.otaState = deviceOtaStateFromWire(json::find(object, "ota_state"));
    const Json* paired = json::find(object, "paired");
    // paired is true only for a JSON boolean true; a missing key, null, the string "true" or the
    // number 1 all give false.
    status.paired = paired && paired->is_boolean() && paired->get<bool>();
    return status;
}

PairResult PairResult::ok(QString deviceNonce, QString deviceId) {
    // A success always carries status 200 and no error text.
    return PairResult{true, std::move(deviceNonce), std::move(deviceId), 200, std::nullopt};
}

PairResult PairResult::error(int statusCode, std::optional<QString> errorText) {
    // A failure leaves nonce and device id empty.
    return PairResult{false, {}, {}, statusCode, std::move(errorText)};
}

OtaProgress OtaProgress::fromJson(const Json& object) {
    OtaProgress progress;
    progress.state = deviceOtaStateFromWire(json::find(object, "state"));
    // Each of the four integers reads as 0 when its key is missing.
    progress.percent = json::optInt(object, "percent").value_or(0);
    progress.writtenBytes = json::optInt(object, "written_bytes").value_or(0);
    progress.totalBytes = json::optInt(object, "total_bytes").value_or(0);
    progress.error = json::optInt(object, "error").value_or(0);
    progress.slot = wireText(json::find(object, "slot"));
    return progress;
}

} // namespace orv
