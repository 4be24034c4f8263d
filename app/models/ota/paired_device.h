#pragma once

#include "core/json_fwd.h"

#include <QByteArray>
#include <QString>

namespace orv {

// One pairing with one camera: the key agreed with it and when.
struct PairedDevice {
    QString deviceId;
    QString devIp;
    QByteArray k;
    qint64 pairedAt = 0;

    // Keys in the order "device_id", "dev_ip", "k" (standard base64), "paired_at".
    Json toJson() const;
    QByteArray encode() const;
    // A "paired_at" that is not a number and a "k" that is not base64 are FormatErrors.
    static PairedDevice fromJson(const Json& object);
    static PairedDevice decode(const QByteArray& text);
};

} // namespace orv
