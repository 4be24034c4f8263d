#pragma once

#include <QtGlobal>

// Constants of the camera's local update protocol, shared with the simulated camera.
namespace orv::ota {

// The HKDF info label of the pairing key derivation: 16 ASCII bytes, byte for byte the camera
// firmware's.
inline constexpr char pairInfoLabel[] = "ORVQX-OTA-PAIR-1";
static_assert(sizeof(pairInfoLabel) == 17, "the label is 16 bytes");

inline constexpr quint16 updatePort = 8081;

} // namespace orv::ota
