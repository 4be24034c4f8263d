/*
 * Keeps one pairing record per camera in the secure store, under a key built from the device id,
 * and makes the per-request bearer tokens from the shared key. The key comes from HKDF over both
 * nonces, and each token stamps the clock's seconds, adds fresh random bytes and signs both with
 * HMAC under that key. Storage failures are handled three ways: load turns them into empty, save
 * raises them and remove drops them.
 */
#include "ota_pairing_service.h"

#include "core/errors.h"
#include "core/log.h"
#include "hkdf.h"
#include "ota_protocol.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace orv {

OtaPairingService::OtaPairingService(SecureStore& storage, Clock& clock, RandomByte random)
    : storage_(storage), clock_(clock), random_(std::move(random)) {
    // An empty function from the caller selects the system generator; bounded(256) gives 0 to 255
    // inclusive.
    if (!random_)
        random_ = [] { return static_cast<quint8>(QRandomGenerator::system()->bounded(256)); };
}

QString OtaPairingService::_storageKey(const QString& deviceId) {
    // For device id cam1 the key is ota_pair.cam1.
    return QStringLiteral("ota_pair.") + deviceId;
}

QCoro::Task<std::optional<PairedDevice>> OtaPairingService::load(QString deviceId) {
    const QString key = _storageKey(deviceId);
    try {
        const std::optional<QString> text = co_await storage_.read(key);
        if (!text)
            co_return std::nullopt;
        // A record that fails to decode throws into the catch below, so it is reported as absent,
        // the same as a missing one.
        co_return PairedDevice::decode(text->toUtf8());
    } catch (const std::exception& error) {
        // The readers' errors name keys and types, never the stored text.
        debugLog(lcOta(), QStringLiteral("[OtaPairingService] load failed: ") + errorText(error));
    }
    // Reached only after a caught failure; the key being missing returns earlier.
    co_return std::nullopt;
}

QCoro::Task<> OtaPairingService::save(PairedDevice device) {
    const QString key = _storageKey(device.deviceId);
    const QString text = QString::fromUtf8(device.encode());
    try {
        co_await storage_.write(key, text);
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaPairingService] save failed: ") + errorText(error));
        // Raised again so the caller knows the pairing was not kept.
        throw;
    }
}

QCoro::Task<> OtaPairingService::remove(QString deviceId) {
    const QString key = _storageKey(deviceId);
    try {
        co_await storage_.remove(key);
    } catch (const std::exception& error) {
        debugLog(lcOta(), QStringLiteral("[OtaPairingService] delete failed: ") + errorText(error));
    }
}

QByteArray OtaPairingService::randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // Each byte is one call to random_; a count of zero gives an empty array.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(random_());
    return bytes;
}

QByteArray OtaPairingService::deriveSharedKey(const QByteArray& clientNonce,
                                              const QByteArray& deviceNonce) {
    // sizeof counts the terminating NUL, so the minus one keeps the label to its 16 bytes.
    const QByteArray info(ota::pairInfoLabel, sizeof(ota::pairInfoLabel) - 1);
    return hkdfSha256(QByteArray(32, '\0'), clientNonce + deviceNonce, info, 32);
}

QString OtaPairingService::buildBearerToken(const QByteArray& key) {
    QByteArray token(8, Qt::Uninitialized);
    // The token grows in place, and the HMAC below signs exactly the 24 bytes present before it is
    // appended: timestamp first, then random.
    qToBigEndian(static_cast<quint64>(clock_.nowUnixSeconds()), token.data());
    token += randomBytes(16);
    token += hmacSha256(key, token);
    // 8 + 16 + 32 = 56 bytes, and 56 × 4 / 3 ≈ 74.7 rounds up to 75 characters with no padding.
    return QString::fromLatin1(
        token.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray OtaPairingService::authorizationHeader(const QByteArray& key) {
    return "Bearer " + buildBearerToken(key).toLatin1();
}

} // namespace orv
