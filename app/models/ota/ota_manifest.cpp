/*
 * Reads a local update manifest's image list and judges the results of checking its images.
 * OtaManifest::fromJson accepts a missing or null list as empty and skips entries that are not
 * objects. ManifestValidation::isValid needs at least one result, with every check passing, and
 * primary picks the first result.
 */
#include "ota_manifest.h"

#include "core/json.h"
#include "wire_text.h"

namespace orv {

OtaImage OtaImage::fromJson(const Json& object) {
    OtaImage image;
    image.version = wireText(json::find(object, "version"));
    image.file = wireText(json::find(object, "file"));
    // A missing size reads as 0.
    image.size = json::optInt(object, "size").value_or(0);
    // Read only for its type: a manifest with a counter that is not a number is malformed.
    json::optInt(object, "security_counter");
    image.sha256 = wireText(json::find(object, "sha256"));
    return image;
}

OtaManifest OtaManifest::fromJson(const Json& object) {
    OtaManifest manifest;
    const Json* images = json::find(object, "images");
    // A missing or null "images" gives an empty manifest rather than an error.
    if (!images || images->is_null())
        return manifest;
    if (!images->is_array())
        throw FormatError(QStringLiteral("\"images\" is not a list"));
    // Entries that are not objects are skipped, so [1, {...}] yields one image.
    for (const Json& entry : *images)
        if (entry.is_object())
            manifest.images.append(OtaImage::fromJson(entry));
    return manifest;
}

bool ManifestValidation::isValid() const {
    // No results counts as invalid, which keeps OtaControllerState::canStart false.
    if (results.isEmpty())
        return false;
    for (const ImageValidation& result : results)
        if (!result.exists || !result.sizeOk || !result.shaOk)
            return false;
    return true;
}

std::optional<ImageValidation> ManifestValidation::primary() const {
    if (results.isEmpty())
        return std::nullopt;
    // The first result stands for the manifest; an empty list gives nullopt.
    return results.first();
}

} // namespace orv
