#pragma once

#include <QByteArray>
#include <QImage>

namespace orv::sim {

// Encodes an RGB32/ARGB32 image as a baseline JPEG (4:2:0), the way the camera's encoder does.
QByteArray encodeJpeg(const QImage& image, int quality = 80);

// A test picture: colour bars, a moving block and a frame counter drawn as bars of pixels.
QImage testPicture(int width, int height, int frame);

} // namespace orv::sim
