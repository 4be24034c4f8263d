/*
 * Converts a pairing record to and from the JSON text it is stored as, with the key carried as
 * base64.
 */
#include "paired_device.h"

#include "core/json.h"
#include "wire_text.h"

namespace orv {

Json PairedDevice::toJson() const {
    Json o = Json::object();
    o["device_id"] = json::utf8(deviceId);
    o["dev_ip"] = json::utf8(devIp);
    // The raw key bytes become standard base64 text so the record stays valid JSON.
    o["k"] = k.toBase64().toStdString();
    o["paired_at"] = pairedAt;
    return o;
}

QByteArray PairedDevice::encode() const {
    return json::dump(toJson());
}

PairedDevice PairedDevice::fromJson(const Json& object) {
    PairedDevice device;
    device.deviceId = wireText(json::find(object, "device_id"));
    device.devIp = wireText(json::find(object, "dev_ip"));
    // When optString gives no value the key decodes from empty text. Characters outside Latin-1
    // become '?' and so fail the decode below.
    const QByteArray key = json::optString(object, "k").value_or(QString()).toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("\"k\" is not base64"));
    device.k = *decoded;
    device.pairedAt = json::optInt(object, "paired_at").value_or(0);
    return device;
}

PairedDevice PairedDevice::decode(const QByteArray& text) {
    const Json value = json::parse(text);
    // Anything but an object, such as an array or a bare number, is refused before fromJson reads
    // any field.
    if (!value.is_object())
        throw FormatError(QStringLiteral("the pairing record is not a JSON object"));
    return fromJson(value);
}

} // namespace orv
