#pragma once

#include <QByteArray>

namespace orv {

// HKDF-SHA256 (RFC 5869): extract with `salt`, expand with `info` to `length` bytes (at most
// 255 × 32).
QByteArray hkdfSha256(const QByteArray& salt, const QByteArray& inputKey, const QByteArray& info,
                      int length);

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

} // namespace orv
