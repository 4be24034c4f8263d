/*
 * Builds the JSON request bodies for the camera's configuration posts, with log text and hashes.
 * Night mode and sleep time have the same three fields, so both use one JSON helper and one text
 * helper. Every key is always written, and an absent optional becomes null. NetworkConfig's text
 * masks the passphrase, but its JSON and hash use the real value.
 */
#include "config_bodies.h"

#include "core/json.h"
#include "value_text.h"

#include <QHashFunctions>

namespace orv {

namespace {

// For example, onoff "on" with no times gives {"onoff":"on","start":null,"end":null}; no key is
// ever left out.
Json schedule(const QString& onoff, const std::optional<QString>& start,
              const std::optional<QString>& end) {
    Json o = Json::object();
    o["onoff"] = json::utf8(onoff);
    o["start"] = json::orNull(start);
    o["end"] = json::orNull(end);
    return o;
}

// Takes the type name as a parameter so night mode and sleep time lines stay apart in logs even
// when their values are equal.
QString scheduleText(const QString& name, const QString& onoff, const std::optional<QString>& start,
                     const std::optional<QString>& end) {
    return ValueText(name)
        .field(QStringLiteral("onoff"), onoff)
        .field(QStringLiteral("start"), start)
        .field(QStringLiteral("end"), end)
        .text();
}

} // namespace

Json NetworkConfig::toJson() const {
    Json o = Json::object();
    o["wifi_ssid"] = json::utf8(wifiSsid);
    // The body carries the passphrase itself; only toString masks it.
    o["wifi_passphrase"] = json::orNull(wifiPassphrase);
    o["country_code"] = json::orNull(countryCode);
    return o;
}

// A set passphrase shows as "***" whatever its length, and an absent one shows as null, so a log
// tells whether one was sent but never its text.
QString NetworkConfig::toString() const {
    return ValueText(QStringLiteral("NetworkConfig"))
        .field(QStringLiteral("wifiSsid"), wifiSsid)
        .field(QStringLiteral("wifiPassphrase"),
               wifiPassphrase ? std::optional<QString>(QStringLiteral("***")) : std::nullopt)
        .field(QStringLiteral("countryCode"), countryCode)
        .text();
}

Json ImageConfig::toJson() const {
    Json o = Json::object();
    o["image_resolution"] = json::utf8(imageResolution);
    o["capture_interval"] = json::utf8(captureInterval);
    return o;
}

QString ImageConfig::toString() const {
    return ValueText(QStringLiteral("ImageConfig"))
        .field(QStringLiteral("imageResolution"), imageResolution)
        .field(QStringLiteral("captureInterval"), captureInterval)
        .text();
}

Json NightmodeConfig::toJson() const {
    // Same keys as SleeptimeConfig::toJson; only the post it is sent with tells them apart.
    return schedule(onoff, start, end);
}

QString NightmodeConfig::toString() const {
    return scheduleText(QStringLiteral("NightmodeConfig"), onoff, start, end);
}

Json SleeptimeConfig::toJson() const {
    return schedule(onoff, start, end);
}

QString SleeptimeConfig::toString() const {
    return scheduleText(QStringLiteral("SleeptimeConfig"), onoff, start, end);
}

Json ClockSyncConfig::toJson() const {
    Json o = Json::object();
    // All five keys are written; a missing sntpServer goes out as null, while the two integers
    // always have a value, 0 by default.
    o["utc_unix"] = utcUnix;
    o["utc_iso8601"] = json::utf8(utcIso8601);
    o["tz_offset_min"] = tzOffsetMin;
    o["sntp_server"] = json::orNull(sntpServer);
    o["source"] = json::utf8(source);
    return o;
}

QString ClockSyncConfig::toString() const {
    return ValueText(QStringLiteral("ClockSyncConfig"))
        .field(QStringLiteral("utcUnix"), utcUnix)
        .field(QStringLiteral("utcIso8601"), utcIso8601)
        .field(QStringLiteral("tzOffsetMin"), tzOffsetMin)
        .field(QStringLiteral("sntpServer"), sntpServer)
        .field(QStringLiteral("source"), source)
        .text();
}

// Hashes the real passphrase, not the masked text, so two configs that differ only in passphrase
// hash differently; the has_value flags keep an absent value apart from an empty one.
size_t qHash(const NetworkConfig& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("NetworkConfig"), v.wifiSsid,
                      v.wifiPassphrase.value_or(QString()), v.wifiPassphrase.has_value(),
                      v.countryCode.value_or(QString()), v.countryCode.has_value());
}
size_t qHash(const ImageConfig& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("ImageConfig"), v.imageResolution, v.captureInterval);
}
// These three hash their text form, which holds every field unmasked, so equal values give equal
// text and equal hashes.
size_t qHash(const NightmodeConfig& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("NightmodeConfig"), v.toString());
}
size_t qHash(const SleeptimeConfig& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("SleeptimeConfig"), v.toString());
}
size_t qHash(const ClockSyncConfig& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("ClockSyncConfig"), v.toString());
}

} // namespace orv
