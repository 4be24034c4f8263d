/*
 * HMAC-SHA256 key derivation: extract mixes salt and input key into one pseudorandom key, and
 * expand chains hashed blocks up to the requested length.
 */
#include "hkdf.h"

#include <QMessageAuthenticationCode>

namespace orv {

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray hkdfSha256(const QByteArray& salt, const QByteArray& inputKey, const QByteArray& info,
                      int length) {
    Q_ASSERT(length >= 0 && length <= 255 * 32);
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(32, '\0') : salt, inputKey);
    QByteArray okm;
    QByteArray block;
    for (int i = 1; okm.size() < length; ++i) {
        // Block i hashes block i-1, info and the byte i. For example, 40 bytes needs two 32-byte
        // blocks, which are then cut back to 40.
        block = hmacSha256(prk, block + info + char(i));
        okm += block;
    }
    return okm.left(length);
}

} // namespace orv
