#pragma once

#include "models/ota/ota_manifest.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace orv {

// Checks an update bundle's images against its manifest: present, of the stated size, with the
// stated SHA-256. Holds no state.
class OtaManifestValidator {
public:
    // Bytes hashed between two returns to the event loop.
    static constexpr qint64 chunkSize = 1024 * 1024;

    // Fails with the file's, the parser's or the reader's error, unchanged.
    QCoro::Task<OtaManifest> load(QString manifestPath);
    // Images in manifest order, one after another. A read error while hashing ends it, and so
    // does a stop asked for through `stop`: the image being hashed is closed at the request,
    // and the check fails when it resumes.
    QCoro::Task<ManifestValidation> validate(OtaManifest manifest, QString folder,
                                             std::stop_token stop = {});

private:
    QCoro::Task<ImageValidation> _validateImage(OtaImage image, QString folder,
                                                std::stop_token stop);
};

} // namespace orv
