#include "jpeg_decoder.h"

#include <turbojpeg.h>

namespace orv {

namespace {

QSize decodeSize(QSize frame, QSize target) {
    QSize best = frame;
    if (target.isEmpty())
        return best;
    // Only the reductions with SIMD code pay: other factors decode slower than full size.
    for (const int denominator : {2, 4, 8}) {
        const tjscalingfactor factor{1, denominator};
        const QSize candidate(TJSCALED(frame.width(), factor), TJSCALED(frame.height(), factor));
        if (candidate.width() < target.width() || candidate.height() < target.height())
            break;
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

std::optional<QSize> JpegDecoder::frameSizeOf(const QByteArray& jpeg) {
    if (!handle_) {
        error_ = QStringLiteral("JPEG decoder unavailable");
        return std::nullopt;
    }
    auto* handle = static_cast<tjhandle>(handle_);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                            static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colourspace) != 0 ||
        width <= 0 || height <= 0) {
        error_ =
            QStringLiteral("not a JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return std::nullopt;
    }
    // A header may claim up to 65535 x 65535; no camera of ours sends more than a few megapixels.
    if (qint64(width) * height > maxPixels) {
        error_ = QStringLiteral("frame too large");
        return std::nullopt;
    }
    return QSize(width, height);
}

bool JpegDecoder::decompress(const QByteArray& jpeg, uchar* bits, qsizetype pitch, QSize size) {
    auto* handle = static_cast<tjhandle>(handle_);
    // 32-bit RGB is 0xffRRGGBB, in memory order B, G, R, X on the little-endian machines we run
    // on; the decoder writes 0xff into X, so the pixels are opaque in every 32-bit format.
    if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                      static_cast<unsigned long>(jpeg.size()), bits, size.width(),
                      static_cast<int>(pitch), size.height(), TJPF_BGRX, 0) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL) {
        error_ =
            QStringLiteral("broken JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return false;
    }
    error_.clear();
    return true;
}

bool JpegDecoder::decode(const QByteArray& jpeg, QSize target) {
    const auto frame = frameSizeOf(jpeg);
    if (!frame)
        return false;
    const QSize out = decodeSize(*frame, target);
    if (image_.size() != out || image_.format() != QImage::Format_RGB32 || !image_.isDetached())
        image_ = QImage(out, QImage::Format_RGB32);
    if (image_.isNull()) {
        error_ = QStringLiteral("frame too large");
        return false;
    }
    if (!decompress(jpeg, image_.bits(), image_.bytesPerLine(), out))
        return false;
    frameSize_ = *frame;
    return true;
}

bool JpegDecoder::decodeInto(const QByteArray& jpeg, QImage& out, QPoint at) {
    const auto frame = frameSizeOf(jpeg);
    if (!frame)
        return false;
    if (out.depth() != 32 || !out.rect().contains(QRect(at, *frame))) {
        error_ = QStringLiteral("frame does not fit");
        return false;
    }
    uchar* bits = out.bits() + at.y() * out.bytesPerLine() + at.x() * 4;
    if (!decompress(jpeg, bits, out.bytesPerLine(), *frame))
        return false;
    frameSize_ = *frame;
    return true;
}

} // namespace orv
