#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <optional>

namespace orv {

// The release description "latest.json" of the firmware store: the newest firmware for the
// camera.
struct LatestFirmware {
    QString product;
    QString hwRev;
    QString slot;
    QString version;
    std::optional<qint64> securityCounter;
    // The image's path inside the store's container, folders separated by "/" or a backslash.
    QString file;
    qint64 size = 0;
    QString sha256;
    std::optional<QString> releasedAt;
    std::optional<QString> minAppVersion;
    std::optional<QString> releaseNotesUrl;

    // Unknown members are ignored; "size" and "security_counter" must be numbers when present
    // (FormatError otherwise).
    static LatestFirmware fromJson(const Json& object);

    // The image's last name: the part of `file` after its last "/" or backslash.
    QString fileBaseName() const;
    // The bundle's "manifest.json" object, members in the manifest's order.
    Json toLocalManifestJson() const;
};

} // namespace orv
