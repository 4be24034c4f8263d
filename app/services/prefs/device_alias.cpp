/*
 * Converts one camera name record to and from a JSON object, prints it for logs and hashes it to
 * match its defaulted equality. fromJson and toJson use the same four keys, so the stored name map
 * can hold records that toJson wrote.
 */
#include "device_alias.h"

#include "core/errors.h"
#include "core/json.h"

#include <QHashFunctions>

namespace orv {

DeviceAlias DeviceAlias::fromJson(const Json& value) {
    if (!value.is_object())
        throw FormatError(QStringLiteral("a name record is not an object"));
    DeviceAlias alias;
    alias.mac = json::reqString(value, "mac");
    alias.name = json::reqString(value, "name");
    alias.deviceId = json::optString(value, "deviceId");
    alias.lastSeenUnix = json::reqInt(value, "lastSeenUnix");
    return alias;
}

Json DeviceAlias::toJson() const {
    Json out = Json::object();
    out["mac"] = json::utf8(mac);
    out["name"] = json::utf8(name);
    out["deviceId"] = json::orNull(deviceId);
    out["lastSeenUnix"] = lastSeenUnix;
    return out;
}

QString DeviceAlias::toString() const {
    return QStringLiteral("DeviceAlias(mac: ") + mac + QStringLiteral(", name: ") + name +
           QStringLiteral(", deviceId: ") + deviceId.value_or(QStringLiteral("null")) +
           QStringLiteral(", lastSeenUnix: ") + QString::number(lastSeenUnix) + QLatin1Char(')');
}

// has_value() is hashed beside the text, so an absent id and an empty id, which compare unequal,
// need not hash alike.
size_t qHash(const DeviceAlias& alias, size_t seed) {
    return qHashMulti(seed, alias.mac, alias.name, alias.deviceId.value_or(QString()),
                      alias.deviceId.has_value(), alias.lastSeenUnix);
}

} // namespace orv
