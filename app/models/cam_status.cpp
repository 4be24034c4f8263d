/*
 * Converts the camera's "/status" reply to and from CamStatus, with a text form and a hash.
 * fromJson reads required keys with the req helpers and optional ones with the opt helpers. Where
 * a key may be missing, the fallback is the same value the struct declares ("No", false, 3), so a
 * missing key reads like a default-made struct. toJson writes every field back under its wire key,
 * including absent optionals as null. The hash is taken over toString, so the two must change
 * together.
 */
#include "cam_status.h"

#include "core/json.h"
#include "value_text.h"

#include <QHashFunctions>

namespace orv {

CamStatus CamStatus::fromJson(const Json& o) {
    CamStatus s;
    s.deviceId = json::reqString(o, "device_id");
    s.macAddress = json::optString(o, "mac_address");
    s.fwVersion = json::reqString(o, "fw_version");
    s.camIp = json::reqString(o, "cam_ip");
    s.rtspPort = json::reqInt(o, "rtsp_port");
    s.wifiSsid = json::reqString(o, "wifi_ssid");
    s.wifiState = json::reqString(o, "wifi_state");
    s.solarCharging = json::reqBool(o, "solar_charging");
    // A reply without this key reads as "No", the same as the member's default, so a default-built
    // status and a parsed one compare equal here.
    s.solarChargingState =
        json::optString(o, "solar_charging_state").value_or(QStringLiteral("No"));
    s.nightMode = json::reqBool(o, "night_mode");
    // sleep_mode falls back to false, but the four rtc and country fields that follow stay absent
    // when missing, because they are kept as optionals.
    s.sleepMode = json::optBool(o, "sleep_mode").value_or(false);
    s.uptimeSec = json::reqInt(o, "uptime_sec");
    s.rtcSet = json::optBool(o, "rtc_set");
    s.rtcSource = json::optString(o, "rtc_source");
    s.rtcLastSyncUnix = json::optInt(o, "rtc_last_sync_unix");
    s.countryCode = json::optString(o, "country_code");
    // The fallback 3 matches the member's default.
    s.appType = json::optInt(o, "app_type").value_or(3);
    return s;
}

// Always writes all seventeen keys; absent optionals become null instead of being left out.
Json CamStatus::toJson() const {
    Json o = Json::object();
    o["device_id"] = json::utf8(deviceId);
    o["mac_address"] = json::orNull(macAddress);
    o["fw_version"] = json::utf8(fwVersion);
    o["cam_ip"] = json::utf8(camIp);
    o["rtsp_port"] = rtspPort;
    o["wifi_ssid"] = json::utf8(wifiSsid);
    o["wifi_state"] = json::utf8(wifiState);
    o["solar_charging"] = solarCharging;
    o["solar_charging_state"] = json::utf8(solarChargingState);
    o["night_mode"] = nightMode;
    o["sleep_mode"] = sleepMode;
    o["uptime_sec"] = uptimeSec;
    o["rtc_set"] = json::orNull(rtcSet);
    o["rtc_source"] = json::orNull(rtcSource);
    o["rtc_last_sync_unix"] = json::orNull(rtcLastSyncUnix);
    o["country_code"] = json::orNull(countryCode);
    o["app_type"] = appType;
    return o;
}

// Returns a changed copy; only the two charging fields differ, and this object is left as it was.
CamStatus CamStatus::withCharging(bool charging, const QString& chargingState) const {
    CamStatus next = *this;
    next.solarCharging = charging;
    next.solarChargingState = chargingState;
    return next;
}

// Fields are listed in declaration order, and qHash hashes this text, so adding a field here also
// changes every status hash.
QString CamStatus::toString() const {
    return ValueText(QStringLiteral("CamStatus"))
        .field(QStringLiteral("deviceId"), deviceId)
        .field(QStringLiteral("macAddress"), macAddress)
        .field(QStringLiteral("fwVersion"), fwVersion)
        .field(QStringLiteral("camIp"), camIp)
        .field(QStringLiteral("rtspPort"), rtspPort)
        .field(QStringLiteral("wifiSsid"), wifiSsid)
        .field(QStringLiteral("wifiState"), wifiState)
        .field(QStringLiteral("solarCharging"), solarCharging)
        .field(QStringLiteral("solarChargingState"), solarChargingState)
        .field(QStringLiteral("nightMode"), nightMode)
        .field(QStringLiteral("sleepMode"), sleepMode)
        .field(QStringLiteral("uptimeSec"), uptimeSec)
        .field(QStringLiteral("rtcSet"), rtcSet)
        .field(QStringLiteral("rtcSource"), rtcSource)
        .field(QStringLiteral("rtcLastSyncUnix"), rtcLastSyncUnix)
        .field(QStringLiteral("countryCode"), countryCode)
        .field(QStringLiteral("appType"), appType)
        .text();
}

size_t qHash(const CamStatus& s, size_t seed) {
    // The text form holds every field in declaration order, absent ones as "null".
    return qHashMulti(seed, QStringLiteral("CamStatus"), s.toString());
}

} // namespace orv
