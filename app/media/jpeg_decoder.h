#pragma once

#include "media/plane_scaler.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace orv {

// `picture` (32-bit RGB) scaled bilinear to `size`, opaque as it came.
QImage scaledBilinear(const QImage& picture, QSize size);

// Decodes JPEG frames with TurboJPEG into images that are reused from frame to frame, so that a
// stream of same-sized frames allocates nothing per frame. When the picture will be shown much
// smaller than it was sent, the decoder's own scaling (1/2, 1/4, 1/8, the factors it has fast
// code for) skips most of the work. Frames in the camera's layout (YCbCr, chroma halved both
// ways) are decoded to their planes (1.5 bytes a pixel against 4 for RGB), scaled there, and
// turned into RGB only at the size shown.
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
    // The frame at exactly `size` (device pixels), for a surface of `devicePixelRatio`: the fast
    // scale that covers it, then a bilinear scale the rest of the way. The image is written again
    // two calls later if the caller let it go by then. A null image, with error() set, when the
    // data is not a JPEG the decoder reads.
    QImage decodeAt(const QByteArray& jpeg, QSize size, qreal devicePixelRatio = 1.0);

    // Plans the buffers for frames shown at `size` (device pixels): both pictures, and the planes,
    // bands and scaler of a frame as large as that or half as large again (a 1080p stream shown
    // at 720p). Fresh memory costs its pages' faults, on some machines more than the decoding
    // itself, so the first frames of a stream would be late. Nothing is done yet: each
    // warmUpStep() faults in the next slice, so that a frame arriving meanwhile waits for one
    // slice at most. A frame decoded at another size ends the plan.
    void prepare(QSize size);
    // Readies the next slice (256 KiB) of what prepare() planned; false when nothing is left.
    // A picture someone holds is never written.
    bool warmUpStep();

    const QImage& image() const { return image_; }
    // The size of the last frame as sent, before any scaling.
    QSize frameSize() const { return frameSize_; }
    QString error() const { return error_; }

private:
    struct Header {
        QSize frame;
        int subsampling = 0;
        int colourspace = 0;
    };

    std::optional<Header> headerOf(const QByteArray& jpeg);
    bool decodeRgb(const QByteArray& jpeg, QSize frame, QSize target);
    QImage decodePlanesAt(const QByteArray& jpeg, QSize frame, QSize size, qreal devicePixelRatio);
    QImage& pictureFor(QSize size);
    bool warmPicture(int index);
    bool warmScaler();
    bool succeeded(int status);

    struct WarmUp {
        QSize size;
        // The frame the planes, bands and scaler are readied for, as decoded.
        QSize decoded;
        size_t planeBytes = 0;
        size_t bandBytes = 0;
        // How far each buffer is known to be written.
        size_t planesReady = 0;
        size_t bandsReady = 0;
        bool scalerReady = false;
    };

    void* handle_;
    QImage image_;
    // The planes as decoded, and a band of them as scaled, each Y, Cb, Cr one after the other.
    std::vector<uchar> planes_;
    std::vector<uchar> bands_;
    PlaneScaler scaler_;
    // The last pictures handed out, written again once their holders let them go: a new picture
    // per frame costs its pages' faults, as much as a third of the decoding.
    QImage pictures_[2];
    int lastPicture_ = 0;
    // Rows of each picture known to be written; a picture is written whole when a frame is
    // decoded into it.
    int picturesReady_[2] = {0, 0};
    std::optional<WarmUp> warmUp_;
    QSize frameSize_;
    QString error_;
};

} // namespace orv
