#include "jpeg_decoder.h"

#include <turbojpeg.h>

namespace orv {

namespace {

// The scaled size of `size` by the factor, rounded up as the decoder does.
QSize scaled(QSize size, const tjscalingfactor& factor) {
    return {TJSCALED(size.width(), factor), TJSCALED(size.height(), factor)};
}

QSize decodeSize(QSize frame, QSize target) {
    if (target.isEmpty() || target.width() >= frame.width() || target.height() >= frame.height())
        return frame;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    QSize best = frame;
    for (int i = 0; i < count; ++i) {
        const QSize candidate = scaled(frame, factors[i]);
        if (candidate.width() >= target.width() && candidate.height() >= target.height() &&
            candidate.width() * candidate.height() < best.width() * best.height())
            best = candidate;
    }
    return best;
}

} // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_)
        tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegDecoder::decode(const QByteArray& jpeg, QSize target) {
    if (!handle_) {
        error_ = QStringLiteral("JPEG decoder unavailable");
        return false;
    }
    auto* handle = static_cast<tjhandle>(handle_);
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourspace) != 0 ||
        width <= 0 || height <= 0) {
        error_ =
            QStringLiteral("not a JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return false;
    }
    // A header may claim up to 65535 x 65535; no camera of ours sends more than a few megapixels.
    if (qint64(width) * height > maxPixels) {
        error_ = QStringLiteral("frame too large");
        return false;
    }
    const QSize out = decodeSize({width, height}, target);
    if (image_.size() != out || image_.format() != QImage::Format_RGB32 || !image_.isDetached())
        image_ = QImage(out, QImage::Format_RGB32);
    if (image_.isNull()) {
        error_ = QStringLiteral("frame too large");
        return false;
    }
    // RGB32 is 0xffRRGGBB in memory order B, G, R, X on the little-endian machines we run on.
    if (tjDecompress2(handle, data, size, image_.bits(), out.width(),
                      static_cast<int>(image_.bytesPerLine()), out.height(), TJPF_BGRX, 0) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL) {
        error_ =
            QStringLiteral("broken JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return false;
    }
    frameSize_ = {width, height};
    error_.clear();
    return true;
}

} // namespace orv
