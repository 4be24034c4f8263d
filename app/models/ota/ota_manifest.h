#pragma once

#include "core/json_fwd.h"

#include <QList>
#include <QString>
#include <optional>

namespace orv {

// One firmware image named by an update bundle's "manifest.json".
struct OtaImage {
    QString version;
    QString file;
    qint64 size = 0;
    QString sha256;

    // "size" and "security_counter" must be numbers when present (FormatError otherwise).
    static OtaImage fromJson(const Json& object);
};

struct OtaManifest {
    QList<OtaImage> images;

    // Entries of "images" that are not objects are skipped; an "images" that is neither an array
    // nor null is a FormatError.
    static OtaManifest fromJson(const Json& object);
};

struct ImageValidation {
    OtaImage image;
    bool exists = false;
    bool sizeOk = false;
    bool shaOk = false;
    QString error;
};

struct ManifestValidation {
    QList<ImageValidation> results;

    // A manifest without images is never valid.
    bool isValid() const;
    std::optional<ImageValidation> primary() const;
};

} // namespace orv
