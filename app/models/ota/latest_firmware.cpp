/*
 * Reads the firmware store's "latest.json" release description and turns it into a local bundle
 * manifest. Text fields go through wireText. The three optional ones go through optionalText, so
 * null or a missing key stays absent. toLocalManifestJson names the image by fileBaseName, without
 * the store's folders, and writes only a part of the release fields.
 */
#include "latest_firmware.h"

#include "core/json.h"
#include "wire_text.h"

namespace orv {

namespace {

// A missing key and a JSON null both give nullopt; any other value is turned to text by wireText.
std::optional<QString> optionalText(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return wireText(value);
}

} // namespace

LatestFirmware LatestFirmware::fromJson(const Json& object) {
    LatestFirmware release;
    release.product = wireText(json::find(object, "product"));
    release.hwRev = wireText(json::find(object, "hw_rev"));
    release.slot = wireText(json::find(object, "slot"));
    release.version = wireText(json::find(object, "version"));
    release.securityCounter = json::optInt(object, "security_counter");
    release.file = wireText(json::find(object, "file"));
    // A missing size reads as 0.
    release.size = json::optInt(object, "size").value_or(0);
    release.sha256 = wireText(json::find(object, "sha256"));
    release.releasedAt = optionalText(object, "released_at");
    release.minAppVersion = optionalText(object, "min_app_version");
    release.releaseNotesUrl = optionalText(object, "release_notes_url");
    return release;
}

QString LatestFirmware::fileBaseName() const {
    QString path = file;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "fw\\cam\\app.bin" becomes "fw/cam/app.bin" and then "app.bin"; a name with no separator
    // gives index -1, and mid(0) returns it whole.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

Json LatestFirmware::toLocalManifestJson() const {
    Json image = Json::object();
    image["slot"] = json::utf8(slot);
    image["version"] = json::utf8(version);
    image["file"] = json::utf8(fileBaseName());
    image["size"] = size;
    image["sha256"] = json::utf8(sha256);
    // security_counter is written only when present, never as null; released_at below follows the
    // same rule.
    if (securityCounter)
        image["security_counter"] = *securityCounter;

    Json manifest = Json::object();
    // The manifest version is the string "1", not a number. minAppVersion and releaseNotesUrl are
    // not carried into the manifest.
    manifest["manifest_version"] = "1";
    manifest["product"] = json::utf8(product);
    manifest["hw_rev"] = json::utf8(hwRev);
    if (releasedAt)
        manifest["released_at"] = json::utf8(*releasedAt);
    // The manifest always lists exactly one image.
    manifest["images"] = Json::array({image});
    return manifest;
}

} // namespace orv
