#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace orv {

// `picture` (32-bit RGB) scaled bilinear to `size`, opaque as it came.
QImage scaledBilinear(const QImage& picture, QSize size);

// Decodes JPEG frames with TurboJPEG into one image that is reused from frame to frame, so that a
// stream of same-sized frames allocates nothing per frame. When the picture will be shown much
// smaller than it was sent, the decoder's own scaling (1/2, 1/4, 1/8, the factors it has fast
// code for) skips most of the work.
//
// Only what a camera's stream carries is read: baseline frames in one scan, up to maxPixels.
// Progressive and multi-scan frames make the decoder hold and revisit the whole frame's
// coefficients scan after scan, so a few hundred bytes can cost seconds and hundreds of MB.
class JpegDecoder {
public:
    static constexpr qint64 maxPixels = 4096LL * 4096;

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The frame's size from its header; nullopt (with error() set) when it is no JPEG we read.
    std::optional<QSize> frameSizeOf(const QByteArray& jpeg);

    // Decodes `jpeg` at the smallest fast scale that still covers `target` (device pixels; an
    // empty target decodes at full size). False, with error() set, when the data is not a JPEG
    // the decoder reads.
    bool decode(const QByteArray& jpeg, QSize target = {});
    // The frame at exactly `size`: the fast scale that covers it, then a bilinear scale the rest
    // of the way. A null image, with error() set, when the data is not a JPEG the decoder reads.
    QImage decodeAt(const QByteArray& jpeg, QSize size);

    const QImage& image() const { return image_; }
    // The size of the last frame as sent, before any scaling.
    QSize frameSize() const { return frameSize_; }
    QString error() const { return error_; }

private:
    bool decompress(const QByteArray& jpeg, uchar* bits, qsizetype pitch, QSize size);

    void* handle_;
    QImage image_;
    QSize frameSize_;
    QString error_;
};

} // namespace orv
