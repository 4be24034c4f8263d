#pragma once

#include "core/clock.h"
#include "core/secure_store.h"
#include "models/ota/paired_device.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// The key agreed with each camera, kept in the secure store, and the bearer tokens made from it.
class OtaPairingService {
public:
    // One uniform byte 0 to 255 per call; the system's secure generator unless a test gives one.
    using RandomByte = std::function<quint8()>;

    OtaPairingService(SecureStore& storage, Clock& clock, RandomByte random = {});

    // Empty when absent; a failure is logged (never with the key) and also gives empty.
    QCoro::Task<std::optional<PairedDevice>> load(QString deviceId);
    // Logged and raised again.
    QCoro::Task<> save(PairedDevice device);
    // Logged and swallowed.
    QCoro::Task<> remove(QString deviceId);

    QByteArray randomBytes(int count);
    // HKDF-SHA256 of client nonce ‖ device nonce, zero salt, the protocol's info label, 32 bytes.
    static QByteArray deriveSharedKey(const QByteArray& clientNonce, const QByteArray& deviceNonce);
    // base64url without padding of unix seconds (8 bytes big-endian) ‖ 16 random bytes ‖
    // HMAC-SHA256(key, the first 24 bytes): 75 characters, made anew for every request.
    QString buildBearerToken(const QByteArray& key);
    QByteArray authorizationHeader(const QByteArray& key);

    static QString _storageKey(const QString& deviceId);

private:
    SecureStore& storage_;
    Clock& clock_;
    RandomByte random_;
};

} // namespace orv
