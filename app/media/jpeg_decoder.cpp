#include "jpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>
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

// Why the frame's layout is refused, or empty when it is a baseline frame in one scan. Walks
// the marker segments by their lengths and, after a scan, the entropy-coded data to the next
// marker, so that the scans are counted before any decoding. Anything the walk cannot follow is
// left to the decoder to refuse.
QString layoutRefusalOf(QByteArrayView jpeg) {
    const auto* bytes = reinterpret_cast<const uchar*>(jpeg.data());
    const qsizetype size = jpeg.size();
    if (size < 2 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return {};
    int scans = 0;
    qsizetype at = 2;
    while (at + 1 < size) {
        if (bytes[at] != 0xff) {
            if (scans == 0)
                return {};
            const void* next = std::memchr(bytes + at, 0xff, size_t(size - at));
            if (!next)
                break;
            at = static_cast<const uchar*>(next) - bytes;
            continue;
        }
        const uchar marker = bytes[at + 1];
        // Fill bytes, stuffed zeros and restart markers stand inside or between segments.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || at + 3 >= size)
            break;
        const bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame && marker != 0xc0 && marker != 0xc1)
            return QStringLiteral("not a baseline JPEG frame (progressive, lossless or "
                                  "arithmetic-coded)");
        if (marker == 0xda && ++scans > 1)
            return QStringLiteral("JPEG frame in several scans");
        at += 2 + ((qsizetype(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    return {};
}

// A warm-up step writes at most this much: even where fresh pages fault slowly, as in some
// virtual machines, a frame then waits a few milliseconds for it at worst.
constexpr size_t warmUpSlice = size_t(256) << 10;

// The size of each chroma plane of a frame in the camera's layout, decoded at `decoded`.
QSize chromaOf(QSize decoded) {
    return {tjPlaneWidth(1, decoded.width(), TJSAMP_420),
            tjPlaneHeight(1, decoded.height(), TJSAMP_420)};
}

// Its three planes, Y, Cb and Cr, one after the other.
size_t planeBytesOf(QSize decoded) {
    const QSize chroma = chromaOf(decoded);
    return size_t(decoded.width()) * decoded.height() +
           2 * size_t(chroma.width()) * chroma.height();
}

// Rows in a band of a picture of `size` as scaled from the planes.
int bandRowsOf(QSize size) {
    return std::min(PlaneScaler::band, size.height());
}

// Grows `buffer` by a slice towards `target` bytes, writing only bytes past `ready` that it does
// not hold yet; false once `ready` is there.
bool growBySlice(std::vector<uchar>& buffer, size_t target, size_t& ready) {
    if (ready >= target)
        return false;
    // Reserved whole at once, so that growing never moves what was already faulted in.
    buffer.reserve(target);
    ready = std::min(target, ready + warmUpSlice);
    if (buffer.size() < ready)
        buffer.resize(ready);
    return true;
}

} // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_)
        tjDestroy(static_cast<tjhandle>(handle_));
}

std::optional<JpegDecoder::Header> JpegDecoder::headerOf(const QByteArray& jpeg) {
    if (!handle_) {
        error_ = QStringLiteral("JPEG decoder unavailable");
        return std::nullopt;
    }
    auto* handle = static_cast<tjhandle>(handle_);
    int width = 0;
    int height = 0;
    Header header;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                            static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &header.subsampling, &header.colourspace) != 0 ||
        width <= 0 || height <= 0) {
        error_ =
            QStringLiteral("not a JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return std::nullopt;
    }
    // A header may claim up to 65535 x 65535; no camera of ours sends more than a few megapixels.
    if (qint64(width) * height > maxPixels) {
        error_ = QStringLiteral("frame too large: %1x%2").arg(width).arg(height);
        return std::nullopt;
    }
    if (const QString refusal = layoutRefusalOf(jpeg); !refusal.isEmpty()) {
        error_ = refusal;
        return std::nullopt;
    }
    header.frame = QSize(width, height);
    return header;
}

std::optional<QSize> JpegDecoder::frameSizeOf(const QByteArray& jpeg) {
    const auto header = headerOf(jpeg);
    if (!header)
        return std::nullopt;
    return header->frame;
}

bool JpegDecoder::succeeded(int status) {
    // Warnings (a frame cut short, extra bytes) still leave a picture worth showing.
    auto* handle = static_cast<tjhandle>(handle_);
    if (status != 0 && tjGetErrorCode(handle) == TJERR_FATAL) {
        error_ =
            QStringLiteral("broken JPEG frame: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle)));
        return false;
    }
    error_.clear();
    return true;
}

bool JpegDecoder::decodeRgb(const QByteArray& jpeg, QSize frame, QSize target) {
    const QSize out = decodeSize(frame, target);
    if (image_.size() != out || image_.format() != QImage::Format_RGB32 || !image_.isDetached())
        image_ = QImage(out, QImage::Format_RGB32);
    if (image_.isNull()) {
        error_ = QStringLiteral("frame too large");
        return false;
    }
    // 32-bit RGB is 0xffRRGGBB, in memory order B, G, R, X on the little-endian machines we run
    // on; the decoder writes 0xff into X, so the pixels are opaque in every 32-bit format.
    const int status = tjDecompress2(
        static_cast<tjhandle>(handle_), reinterpret_cast<const unsigned char*>(jpeg.constData()),
        static_cast<unsigned long>(jpeg.size()), image_.bits(), out.width(),
        static_cast<int>(image_.bytesPerLine()), out.height(), TJPF_BGRX, 0);
    if (!succeeded(status))
        return false;
    frameSize_ = frame;
    return true;
}

bool JpegDecoder::decode(const QByteArray& jpeg, QSize target) {
    const auto header = headerOf(jpeg);
    return header && decodeRgb(jpeg, header->frame, target);
}

QImage JpegDecoder::decodePlanesAt(const QByteArray& jpeg, QSize frame, QSize size,
                                   qreal devicePixelRatio) {
    const QSize decoded = decodeSize(frame, size);
    const QSize chroma = chromaOf(decoded);
    const size_t luma = size_t(decoded.width()) * decoded.height();
    planes_.resize(planeBytesOf(decoded));
    uchar* planes[3] = {planes_.data(), planes_.data() + luma,
                        planes_.data() + luma + size_t(chroma.width()) * chroma.height()};
    int strides[3] = {decoded.width(), chroma.width(), chroma.width()};
    const int status = tjDecompressToYUVPlanes(
        static_cast<tjhandle>(handle_), reinterpret_cast<const unsigned char*>(jpeg.constData()),
        static_cast<unsigned long>(jpeg.size()), planes, decoded.width(), strides, decoded.height(),
        0);
    if (!succeeded(status))
        return {};
    QImage& picture = pictureFor(size);
    if (picture.isNull()) {
        error_ = QStringLiteral("frame too large");
        return {};
    }
    auto* bits = picture.bits();
    const int pitch = static_cast<int>(picture.bytesPerLine());
    // Full-range BT.601, as JPEG has it; libyuv writes the alpha byte 0xff.
    if (decoded == size) {
        // The chroma brought up to full size bilinear, as the decoder's own upsampling does.
        libyuv::I420ToARGBMatrixFilter(planes[0], strides[0], planes[1], strides[1], planes[2],
                                       strides[2], bits, pitch, &libyuv::kYuvJPEGConstants,
                                       size.width(), size.height(), libyuv::kFilterBilinear);
    } else {
        // Each plane straight to the size shown, band by band: chroma scaled to half of it and
        // brought up again would lose the detail between the two.
        const int rows = bandRowsOf(size);
        const size_t bandBytes = size_t(rows) * size.width();
        bands_.resize(3 * bandBytes);
        for (int done = 0; done < size.height(); done += rows) {
            // The last band ends at the bottom, over rows already done: libyuv is slow on narrow
            // rows.
            const int top = std::min(done, size.height() - rows);
            for (int c = 0; c < 3; ++c)
                scaler_.scaleBand(planes[c], strides[c], c == 0 ? decoded : chroma, size, top, rows,
                                  bands_.data() + c * bandBytes, size.width());
            libyuv::I444ToARGBMatrix(bands_.data(), size.width(), bands_.data() + bandBytes,
                                     size.width(), bands_.data() + 2 * bandBytes, size.width(),
                                     bits + qsizetype(top) * pitch, pitch,
                                     &libyuv::kYuvJPEGConstants, size.width(), rows);
        }
    }
    // Set while nobody else holds the picture, which a shared one would copy for.
    picture.setDevicePixelRatio(devicePixelRatio);
    frameSize_ = frame;
    return picture;
}

QImage& JpegDecoder::pictureFor(QSize size) {
    // The picture handed out before the last one is normally off screen by now: written again.
    lastPicture_ = 1 - lastPicture_;
    QImage& spare = pictures_[lastPicture_];
    if (spare.size() != size || !spare.isDetached())
        spare = QImage(size, QImage::Format_RGB32);
    picturesReady_[lastPicture_] = size.height();
    return spare;
}

void JpegDecoder::prepare(QSize size) {
    warmUp_.reset();
    if (size.isEmpty() || qint64(size.width()) * size.height() > maxPixels / 4)
        return;
    WarmUp plan;
    plan.size = size;
    // A frame half as large again is decoded at full size and scaled: it needs larger planes than
    // one of the size shown, which goes straight to RGB, and the bands and the scaler besides.
    plan.decoded = size * 3 / 2;
    plan.planeBytes = planeBytesOf(plan.decoded);
    plan.bandBytes = 3 * size_t(bandRowsOf(size)) * size.width();
    warmUp_ = plan;
}

bool JpegDecoder::warmUpStep() {
    if (!warmUp_)
        return false;
    // In the order the first frames need them: the picture the next frame goes into, the planes
    // and bands it is decoded into, then the picture for the frame after it.
    WarmUp& plan = *warmUp_;
    if (warmPicture(1 - lastPicture_) || growBySlice(planes_, plan.planeBytes, plan.planesReady) ||
        growBySlice(bands_, plan.bandBytes, plan.bandsReady) || warmScaler() ||
        warmPicture(lastPicture_))
        return true;
    warmUp_.reset();
    return false;
}

bool JpegDecoder::warmPicture(int index) {
    QImage& picture = pictures_[index];
    const QSize size = warmUp_->size;
    if (picture.size() != size) {
        // One of another size is of no more use here; whoever still holds it keeps their copy.
        picture = QImage(size, QImage::Format_RGB32);
        picturesReady_[index] = 0;
    }
    // One still held is on screen, so written whole already; a write would only copy it.
    const int from = picturesReady_[index];
    if (picture.isNull() || from >= size.height() || !picture.isDetached())
        return false;
    const qsizetype pitch = picture.bytesPerLine();
    const int to = std::min(size.height(), from + std::max(1, int(qsizetype(warmUpSlice) / pitch)));
    std::memset(picture.scanLine(from), 0, size_t(to - from) * size_t(pitch));
    picturesReady_[index] = to;
    return true;
}

bool JpegDecoder::warmScaler() {
    WarmUp& plan = *warmUp_;
    if (plan.scalerReady)
        return false;
    plan.scalerReady = true;
    // A frame decoded since may have left them shorter; their memory is already faulted in.
    planes_.resize(std::max(planes_.size(), plan.planeBytes));
    bands_.resize(std::max(bands_.size(), plan.bandBytes));
    // One band of luma, blank as the planes are, through the scaler makes its buffers.
    scaler_.scaleBand(planes_.data(), plan.decoded.width(), plan.decoded, plan.size, 0,
                      bandRowsOf(plan.size), bands_.data(), plan.size.width());
    return true;
}

QImage JpegDecoder::decodeAt(const QByteArray& jpeg, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty()) {
        error_ = QStringLiteral("no size to decode at");
        return {};
    }
    // The frames are shown at another size than the one planned for.
    if (warmUp_ && warmUp_->size != size)
        warmUp_.reset();
    const auto header = headerOf(jpeg);
    if (!header)
        return {};
    if (header->subsampling == TJSAMP_420 && header->colourspace == TJCS_YCbCr)
        return decodePlanesAt(jpeg, header->frame, size, devicePixelRatio);
    if (!decodeRgb(jpeg, header->frame, size))
        return {};
    QImage picture = image_.size() == size ? image_ : scaledBilinear(image_, size);
    if (picture.isNull()) {
        error_ = QStringLiteral("frame too large");
        return {};
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QImage scaledBilinear(const QImage& picture, QSize size) {
    QImage scaled(size, QImage::Format_RGB32);
    if (scaled.isNull() || picture.depth() != 32)
        return {};
    // As smooth as the painter's smooth scaling, at a fraction of its cost.
    libyuv::ARGBScale(picture.constBits(), static_cast<int>(picture.bytesPerLine()),
                      picture.width(), picture.height(), scaled.bits(),
                      static_cast<int>(scaled.bytesPerLine()), size.width(), size.height(),
                      libyuv::kFilterBilinear);
    // The scaler's rounding can leave the unused byte just short of 0xff, and a copy onto a
    // surface with transparency takes that byte as the alpha: the picture is made opaque again.
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(scaled.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return scaled;
}

} // namespace orv
