/*
 * Reads and writes the configuration the camera reports on GET "/config". The top level must be a
 * JSON object. Each of the five sections is then read through section, which skips a missing
 * section or one that is not an object, and every key inside a section is optional. Failure texts
 * under "_partial_failures" are kept as text. toJson writes back only the sections that are
 * present, but inside a section it writes every key, null when absent.
 */
#include "device_config.h"

#include "core/errors.h"
#include "core/json.h"

namespace orv {

namespace {

// Returns nullopt when the key is missing or its value is, for example, a string or an array; only
// an object is parsed, and an error thrown by the section's fromJson passes through.
template <typename Section>
std::optional<Section> section(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    if (!value || !value->is_object())
        return std::nullopt;
    return Section::fromJson(*value);
}

// Unlike the request body's schedule, onoff may be absent here and is then written as null.
Json schedule(const std::optional<QString>& onoff, const std::optional<QString>& start,
              const std::optional<QString>& end) {
    Json o = Json::object();
    o["onoff"] = json::orNull(onoff);
    o["start"] = json::orNull(start);
    o["end"] = json::orNull(end);
    return o;
}

// A string element is kept as its text; any other element becomes its JSON text, so the number 3
// becomes "3".
QString elementText(const Json& element) {
    if (element.is_string())
        return json::text(element.get_ref<const std::string&>());
    return json::text(element.dump());
}

} // namespace

DeviceNetworkConfig DeviceNetworkConfig::fromJson(const Json& o) {
    // Brace initialisation fills fields in declaration order, so these reads must stay in the
    // header's field order.
    return {json::optString(o, "wifi_ssid"), json::optBool(o, "wifi_passphrase_set"),
            json::optString(o, "country_code")};
}

Json DeviceNetworkConfig::toJson() const {
    Json o = Json::object();
    o["wifi_ssid"] = json::orNull(wifiSsid);
    o["wifi_passphrase_set"] = json::orNull(wifiPassphraseSet);
    o["country_code"] = json::orNull(countryCode);
    return o;
}

DeviceImageConfig DeviceImageConfig::fromJson(const Json& o) {
    return {json::optString(o, "image_resolution"), json::optString(o, "capture_interval")};
}

Json DeviceImageConfig::toJson() const {
    Json o = Json::object();
    o["image_resolution"] = json::orNull(imageResolution);
    o["capture_interval"] = json::orNull(captureInterval);
    return o;
}

DeviceNightmodeConfig DeviceNightmodeConfig::fromJson(const Json& o) {
    return {json::optString(o, "onoff"), json::optString(o, "start"), json::optString(o, "end")};
}

Json DeviceNightmodeConfig::toJson() const {
    return schedule(onoff, start, end);
}

DeviceSleeptimeConfig DeviceSleeptimeConfig::fromJson(const Json& o) {
    return {json::optString(o, "onoff"), json::optString(o, "start"), json::optString(o, "end")};
}

Json DeviceSleeptimeConfig::toJson() const {
    return schedule(onoff, start, end);
}

DeviceClockSyncConfig DeviceClockSyncConfig::fromJson(const Json& o) {
    return {json::optInt(o, "tz_offset_min"), json::optBool(o, "rtc_set"),
            json::optString(o, "rtc_source"), json::optInt(o, "rtc_last_sync_unix")};
}

Json DeviceClockSyncConfig::toJson() const {
    Json o = Json::object();
    o["tz_offset_min"] = json::orNull(tzOffsetMin);
    o["rtc_set"] = json::orNull(rtcSet);
    o["rtc_source"] = json::orNull(rtcSource);
    o["rtc_last_sync_unix"] = json::orNull(rtcLastSyncUnix);
    return o;
}

DeviceConfig DeviceConfig::fromJson(const Json& object) {
    // Only the top level is checked this strictly; a bad section is skipped, not thrown.
    if (!object.is_object())
        throw FormatError(QStringLiteral("not a JSON object"));
    DeviceConfig c;
    c.network = section<DeviceNetworkConfig>(object, "network");
    c.image = section<DeviceImageConfig>(object, "image");
    c.nightmode = section<DeviceNightmodeConfig>(object, "nightmode");
    c.sleeptime = section<DeviceSleeptimeConfig>(object, "sleeptime");
    c.clockSync = section<DeviceClockSyncConfig>(object, "clock_sync");
    // A missing or non-array value leaves the list empty.
    if (const Json* failures = json::find(object, "_partial_failures");
        failures && failures->is_array())
        for (const Json& element : *failures)
            c.partialFailures.append(elementText(element));
    return c;
}

Json DeviceConfig::toJson() const {
    Json o = Json::object();
    // An absent section is left out of the output, not written as null, unlike absent keys inside
    // a section.
    if (network)
        o["network"] = network->toJson();
    if (image)
        o["image"] = image->toJson();
    if (nightmode)
        o["nightmode"] = nightmode->toJson();
    if (sleeptime)
        o["sleeptime"] = sleeptime->toJson();
    if (clockSync)
        o["clock_sync"] = clockSync->toJson();
    // An empty list is left out, so a config read with "_partial_failures": [] is written back
    // without that key.
    if (!partialFailures.isEmpty()) {
        Json list = Json::array();
        for (const QString& text : partialFailures)
            list.push_back(json::utf8(text));
        o["_partial_failures"] = list;
    }
    return o;
}

} // namespace orv
