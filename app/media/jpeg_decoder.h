#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace orv {

// Decodes JPEG frames with TurboJPEG into one image that is reused from frame to frame, so that a
// stream of same-sized frames allocates nothing per frame. When the picture will be shown much
// smaller than it was sent, the decoder's own scaling (1/2, 1/4, 1/8, the factors it has fast
// code for) skips most of the work.
class JpegDecoder {
public:
    static constexpr qint64 maxPixels = 8192LL * 8192;

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The frame's size from its header; nullopt (with error() set) when it is no JPEG we read.
    std::optional<QSize> frameSizeOf(const QByteArray& jpeg);

    // Decodes `jpeg` at the smallest fast scale that still covers `target` (device pixels; an
    // empty target decodes at full size). False, with error() set, when the data is not a JPEG
    // the decoder can read or is larger than maxPixels.
    bool decode(const QByteArray& jpeg, QSize target = {});
    // Decodes at full size straight into `out` at `at` (32-bit RGB, the frame must fit), so
    // that a frame shown unscaled is written once, where it is shown.
    bool decodeInto(const QByteArray& jpeg, QImage& out, QPoint at);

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
