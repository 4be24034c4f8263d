#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace orv {

// Decodes JPEG frames with TurboJPEG into one image that is reused from frame to frame, so that a
// stream of same-sized frames allocates nothing per frame. When the picture will be shown much
// smaller than it was sent, the decoder's own scaling (n/8) skips most of the work.
class JpegDecoder {
public:
    static constexpr qint64 maxPixels = 8192LL * 8192;

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes `jpeg` at the smallest supported scale that still covers `target` (device pixels;
    // an empty target decodes at full size). False, with error() set, when the data is not a
    // JPEG the decoder can read or is larger than maxPixels.
    bool decode(const QByteArray& jpeg, QSize target = {});

    const QImage& image() const { return image_; }
    // The frame's size as sent, before any scaling.
    QSize frameSize() const { return frameSize_; }
    QString error() const { return error_; }

private:
    void* handle_;
    QImage image_;
    QSize frameSize_;
    QString error_;
};

} // namespace orv
