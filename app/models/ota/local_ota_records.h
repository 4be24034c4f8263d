#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <optional>

namespace orv {

// The camera's update state; the order is the number on the wire.
enum class DeviceOtaState {
    idle,
    negotiate,
    downloading,
    verifying,
    staged,
    commit,
    rollbacked,
    failed,
    unknown,
};

// A number 0 to 7 (truncated) or one of the eight names in any letter case; anything else is
// `unknown`.
DeviceOtaState deviceOtaStateFromWire(const Json* value);
QString deviceOtaStateName(DeviceOtaState state);

struct LocalOtaStatus {
    QString fwVersion;
    QString deviceId;
    DeviceOtaState otaState = DeviceOtaState::unknown;
    bool paired = false;

    static LocalOtaStatus fromJson(const Json& object);
};

struct PairResult {
    bool succeeded = false;
    QString deviceNonce;
    QString deviceId;
    std::optional<int> statusCode;
    std::optional<QString> errorText;

    static PairResult ok(QString deviceNonce, QString deviceId);
    static PairResult error(int statusCode, std::optional<QString> errorText);
};

enum class StartResult {
    accepted,
    busy,
    unauthorized,
    badRequest,
};

struct OtaProgress {
    DeviceOtaState state = DeviceOtaState::unknown;
    qint64 percent = 0;
    qint64 writtenBytes = 0;
    qint64 totalBytes = 0;
    qint64 error = 0;
    QString slot;

    // The four integers take any JSON number; another type is a FormatError.
    static OtaProgress fromJson(const Json& object);
};

} // namespace orv
