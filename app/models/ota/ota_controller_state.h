/*
 * Holds what the update screen shows of one local update: the phase, the device and firmware
 * versions, the manifest check, the serving address, progress and a log. isBusy and canStart are
 * worked out from the phase and the validation alone, so a screen changes what it allows just by
 * setting those fields in a copy.
 */
#pragma once

#include "local_ota_records.h"
#include "ota_manifest.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orv {

enum class OtaPhase {
    selecting,
    validating,
    serving,
    pairing,
    starting,
    monitoring,
    rebootWait,
    success,
    failed,
    cancelled,
};

// What the update screen shows of one local update. A change is a copy with fields set.
struct OtaControllerState {
    OtaPhase phase = OtaPhase::selecting;
    QString deviceIp;
    QString deviceId;
    QString currentFwVersion;
    std::optional<QString> newFwVersion;
    std::optional<QString> manifestFile;
    std::optional<ManifestValidation> validation;
    std::optional<QString> appIp;
    std::optional<QString> manifestUrl;
    std::optional<OtaProgress> progress;
    bool paired = false;
    std::optional<QString> errorMessage;
    QStringList log;

    // True for the six phases from validating to rebootWait; selecting, success, failed and
    // cancelled give false.
    bool isBusy() const {
        switch (phase) {
        case OtaPhase::validating:
        case OtaPhase::serving:
        case OtaPhase::pairing:
        case OtaPhase::starting:
        case OtaPhase::monitoring:
        case OtaPhase::rebootWait:
            return true;
        default:
            return false;
        }
    }
    // Needs phase selecting, a validation present with at least one result and every check
    // passing, and a non-empty device IP; after failed, start stays off until the phase is set
    // back to selecting.
    bool canStart() const {
        return phase == OtaPhase::selecting && validation && validation->isValid() &&
               !deviceIp.isEmpty();
    }
};

} // namespace orv
