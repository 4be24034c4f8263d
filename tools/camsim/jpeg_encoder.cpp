/*
 * Encodes images as JPEG through TurboJPEG and draws a synthetic test picture whose moving block
 * and binary frame counter change on every frame, so consecutive frames of a stream can be told
 * apart.
 */
#include "jpeg_encoder.h"

#include <turbojpeg.h>

namespace orv::sim {

QByteArray encodeJpeg(const QImage& source, int quality) {
    // RGB32 pixels lie in memory as B, G, R and an unused byte on a little-endian host, the layout
    // TJPF_BGRX reads.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, image.constBits(), image.width(),
                               static_cast<int>(image.bytesPerLine()), image.height(), TJPF_BGRX,
                               &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    QByteArray bytes;
    // A failed compression leaves the returned array empty.
    if (rc == 0)
        bytes = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

QImage testPicture(int width, int height, int frame) {
    QImage image(width, height, QImage::Format_RGB32);
    static const QRgb bars[] = {0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000,
                                0xffc000c0, 0xffc00000, 0xff0000c0, 0xff202020};
    // Eight vertical bars of equal width: x*8/width runs from 0 to 7, e.g. at width 640, x = 80
    // falls in bar 1.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = bars[(x * 8) / width];
    }
    // A block that moves one step per frame shows that the picture is live.
    const int block = std::max(8, height / 8);
    // The block steps 8 pixels per frame and wraps; at 640x480 it is 60 pixels wide and frame 100
    // places it at 800 % 580 = 220.
    const int bx = (frame * 8) % std::max(1, width - block);
    for (int y = height / 2; y < std::min(height, height / 2 + block); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = bx; x < bx + block; ++x)
            line[x] = 0xffffffff;
    }
    // The frame number in binary along the bottom edge.
    const int bit = std::max(4, width / 40);
    // Sixteen cells with the lowest bit at the left; at width 640 each is 16 pixels wide, and
    // cells past the right edge are clipped.
    for (int b = 0; b < 16; ++b) {
        const QRgb colour = (frame >> b) & 1 ? 0xffffffff : 0xff000000;
        for (int y = height - bit; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = b * bit; x < std::min(width, (b + 1) * bit); ++x)
                line[x] = colour;
        }
    }
    return image;
}

} // namespace orv::sim
