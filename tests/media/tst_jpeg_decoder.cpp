#include "jpeg_encoder.h"
#include "media/jpeg_decoder.h"
#include "test_main.h"

#include <QTest>
#include <cmath>
#include <turbojpeg.h>

using namespace orv;

namespace {

// A picture without hard edges, so that two bilinear scales of it may differ only by rounding.
QImage smoothPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(255 * x / width, 255 * y / height,
                                int(127.5 + 127.5 * std::sin(x / 10.0) * std::cos(y / 8.0))));
    return image;
}

// Bilinear with pixel centres aligned, in floating point, at pixel (x, y) of `to`, from a picture
// of `from` read through `sample`: the reference for the decoder's scale.
template <typename Sample> double bilinearAt(Sample sample, QSize from, QSize to, int x, int y) {
    const double fx =
        std::clamp((x + 0.5) * from.width() / to.width() - 0.5, 0.0, from.width() - 1.0);
    const double fy =
        std::clamp((y + 0.5) * from.height() / to.height() - 0.5, 0.0, from.height() - 1.0);
    const int x0 = int(fx);
    const int y0 = int(fy);
    const int x1 = std::min(x0 + 1, from.width() - 1);
    const int y1 = std::min(y0 + 1, from.height() - 1);
    const double wx = fx - x0;
    const double wy = fy - y0;
    const double top = sample(x0, y0) * (1 - wx) + sample(x1, y0) * wx;
    const double bottom = sample(x0, y1) * (1 - wx) + sample(x1, y1) * wx;
    return top * (1 - wy) + bottom * wy;
}

int rounded(double value) {
    return std::clamp(int(std::lround(value)), 0, 255);
}

// The picture decoded to RGB at full size, then scaled.
QImage bilinear(const QImage& source, QSize size) {
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const auto channel = [&](auto pick) {
                return rounded(
                    bilinearAt([&](int sx, int sy) { return pick(source.pixel(sx, sy)); },
                               source.size(), size, x, y));
            };
            out.setPixel(x, y,
                         qRgb(channel([](QRgb p) { return qRed(p); }),
                              channel([](QRgb p) { return qGreen(p); }),
                              channel([](QRgb p) { return qBlue(p); })));
        }
    return out;
}

// The frame's Y, Cb and Cr planes as decoded at 1/`reduction` of its size, each scaled to `size`
// on its own grid, then turned into RGB with JPEG's full-range BT.601 equations.
QImage bilinearFromPlanes(const QByteArray& jpeg, QSize size, int reduction) {
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    tjDecompressHeader3(handle, reinterpret_cast<const uchar*>(jpeg.constData()),
                        static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                        &colourspace);
    const tjscalingfactor factor{1, reduction};
    width = TJSCALED(width, factor);
    height = TJSCALED(height, factor);
    QSize planeSizes[3];
    std::vector<uchar> planes[3];
    uchar* pointers[3];
    int strides[3];
    for (int c = 0; c < 3; ++c) {
        planeSizes[c] =
            QSize(tjPlaneWidth(c, width, subsampling), tjPlaneHeight(c, height, subsampling));
        planes[c].resize(size_t(planeSizes[c].width()) * planeSizes[c].height());
        pointers[c] = planes[c].data();
        strides[c] = planeSizes[c].width();
    }
    tjDecompressToYUVPlanes(handle, reinterpret_cast<const uchar*>(jpeg.constData()),
                            static_cast<unsigned long>(jpeg.size()), pointers, width, strides,
                            height, 0);
    tjDestroy(handle);
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            double value[3];
            for (int c = 0; c < 3; ++c)
                value[c] =
                    bilinearAt([&](int sx, int sy) { return planes[c][sy * strides[c] + sx]; },
                               planeSizes[c], size, x, y);
            const double cb = value[1] - 128;
            const double cr = value[2] - 128;
            out.setPixel(x, y,
                         qRgb(rounded(value[0] + 1.402 * cr),
                              rounded(value[0] - 0.344136 * cb - 0.714136 * cr),
                              rounded(value[0] + 1.772 * cb)));
        }
    return out;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

QByteArray encoded(const QImage& picture, int subsampling, int quality, int flags) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                TJPF_BGRX, &data, &size, subsampling, quality, flags);
    const QByteArray jpeg(reinterpret_cast<const char*>(data), qsizetype(size));
    tjFree(data);
    tjDestroy(handle);
    return jpeg;
}

// The frame with its scan written twice, as a frame sent in several scans has more than one.
QByteArray twoScans(const QByteArray& jpeg) {
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    return jpeg.left(jpeg.size() - 2) + jpeg.mid(scan, jpeg.size() - 2 - scan) + "\xff\xd9";
}

// The frame with the size in its header replaced: the decoder must refuse before allocating.
QByteArray claimingSize(QByteArray jpeg, int width, int height) {
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

} // namespace

class TestJpegDecoder : public QObject {
    Q_OBJECT

private slots:
    void scales_data();
    void scales();
    void reusesItsImage();
    void refusesWhatIsNoJpeg();
    void neverWritesIntoAPictureStillHeld();
    void preparedDecoderShowsTheSameFrames_data();
    void preparedDecoderShowsTheSameFrames();
    void scalesBilinearToTheExactSize_data();
    void scalesBilinearToTheExactSize();
    void refusesWhatNoCameraStreamCarries_data();
    void refusesWhatNoCameraStreamCarries();
};

void TestJpegDecoder::scales_data() {
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("no target") << QSize() << QSize(1920, 1080);
    QTest::newRow("larger view") << QSize(2560, 1440) << QSize(1920, 1080);
    QTest::newRow("720p view: full size") << QSize(1280, 720) << QSize(1920, 1080);
    QTest::newRow("half") << QSize(960, 540) << QSize(960, 540);
    QTest::newRow("small view: 1/4") << QSize(320, 180) << QSize(480, 270);
    QTest::newRow("tall view keeps height") << QSize(200, 1000) << QSize(1920, 1080);
}

void TestJpegDecoder::scales() {
    QFETCH(QSize, target);
    QFETCH(QSize, decoded);
    static const QByteArray jpeg = sim::encodeJpeg(sim::testPicture(1920, 1080, 3));
    JpegDecoder decoder;
    QVERIFY(decoder.decode(jpeg, target));
    QCOMPARE(decoder.image().size(), decoded);
    QCOMPARE(decoder.frameSize(), QSize(1920, 1080));
}

void TestJpegDecoder::reusesItsImage() {
    const QByteArray a = sim::encodeJpeg(sim::testPicture(640, 360, 1));
    const QByteArray b = sim::encodeJpeg(sim::testPicture(640, 360, 2));
    JpegDecoder decoder;
    QVERIFY(decoder.decode(a));
    const uchar* bits = decoder.image().constBits();
    QVERIFY(decoder.decode(b));
    QCOMPARE(decoder.image().constBits(), bits);
    // The counter bits along the bottom edge: frame 2 has bit 1 set, bit 0 clear.
    QVERIFY(qGray(decoder.image().pixel(16 * 1 + 8, 355)) > 200);
    QVERIFY(qGray(decoder.image().pixel(8, 355)) < 50);
}

void TestJpegDecoder::refusesWhatIsNoJpeg() {
    JpegDecoder decoder;
    QVERIFY(!decoder.decode(QByteArray("not a jpeg at all")));
    QVERIFY(!decoder.error().isEmpty());
    QVERIFY(!decoder.decode(QByteArray()));
}

// The frame number in the low counter bits along the bottom edge of a 640x360 test picture,
// however large it is shown.
int counterOf(const QImage& picture) {
    int counter = 0;
    for (int bit = 0; bit < 4; ++bit) {
        const QPoint at((16 * bit + 8) * picture.width() / 640, 355 * picture.height() / 360);
        if (qGray(picture.pixel(at)) > 128)
            counter |= 1 << bit;
    }
    return counter;
}

void TestJpegDecoder::neverWritesIntoAPictureStillHeld() {
    QList<QByteArray> frames;
    for (int frame = 1; frame <= 4; ++frame)
        frames.append(sim::encodeJpeg(sim::testPicture(640, 360, frame)));
    for (const QSize size : {QSize(640, 360), QSize(480, 270)}) {
        JpegDecoder decoder;
        // Held as a view holds the picture on screen and the one on its way to it.
        const QImage onScreen = decoder.decodeAt(frames[0], size);
        QImage onItsWay = decoder.decodeAt(frames[1], size);
        const QImage next = decoder.decodeAt(frames[2], size);
        QCOMPARE(next.size(), size);
        QCOMPARE(counterOf(onScreen), 1);
        QCOMPARE(counterOf(onItsWay), 2);
        QCOMPARE(counterOf(next), 3);
        // A picture let go is written again rather than a new one allocated; the others stay.
        const uchar* const letGo = onItsWay.constBits();
        onItsWay = QImage();
        const QImage last = decoder.decodeAt(frames[3], size);
        QCOMPARE(last.constBits(), letGo);
        QCOMPARE(counterOf(last), 4);
        QCOMPARE(counterOf(onScreen), 1);
        QCOMPARE(counterOf(next), 3);
    }
}

void TestJpegDecoder::preparedDecoderShowsTheSameFrames_data() {
    QTest::addColumn<QSize>("preparedFor");
    QTest::addColumn<QSize>("size");
    // Warm-up steps taken before the first frame; -1 for all of them.
    QTest::addColumn<int>("stepsFirst");
    QTest::newRow("as sent") << QSize(640, 360) << QSize(640, 360) << -1;
    QTest::newRow("as sent, first frame mid-way") << QSize(640, 360) << QSize(640, 360) << 1;
    QTest::newRow("scaled") << QSize(480, 270) << QSize(480, 270) << -1;
    QTest::newRow("scaled, first frame at once") << QSize(480, 270) << QSize(480, 270) << 0;
    QTest::newRow("scaled, first frame mid-way") << QSize(480, 270) << QSize(480, 270) << 3;
    QTest::newRow("reduced and scaled") << QSize(200, 112) << QSize(200, 112) << -1;
    QTest::newRow("another shape") << QSize(300, 300) << QSize(300, 300) << -1;
    QTest::newRow("shown at another size") << QSize(1280, 720) << QSize(480, 270) << 2;
}

void TestJpegDecoder::preparedDecoderShowsTheSameFrames() {
    QFETCH(QSize, preparedFor);
    QFETCH(QSize, size);
    QFETCH(int, stepsFirst);
    JpegDecoder prepared;
    prepared.prepare(preparedFor);
    const auto warmUp = [&](int steps) {
        for (int step = 0; step != steps && prepared.warmUpStep(); ++step) {
        }
    };
    warmUp(stepsFirst);
    QVERIFY(prepared.error().isEmpty());
    // Held as a view holds what it shows, with warm-up steps between the frames as the worker
    // takes them while no frame waits.
    JpegDecoder fresh;
    QList<QImage> shown;
    QList<QImage> expected;
    for (int frame = 1; frame <= 4; ++frame) {
        const QByteArray jpeg = sim::encodeJpeg(sim::testPicture(640, 360, frame));
        expected.append(fresh.decodeAt(jpeg, size));
        shown.append(prepared.decodeAt(jpeg, size));
        QCOMPARE(shown.last().size(), size);
        QCOMPARE(shown.last(), expected.last());
        if (preparedFor != size)
            QVERIFY(!prepared.warmUpStep());
        warmUp(3);
    }
    warmUp(-1);
    // The warm-up wrote into none of the pictures handed out.
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i], expected[i]);
        QCOMPARE(counterOf(shown[i]), i + 1);
    }
}

void TestJpegDecoder::scalesBilinearToTheExactSize_data() {
    QTest::addColumn<int>("subsampling");
    QTest::addColumn<int>("reduction");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tolerance");
    // The camera's layout is scaled in its planes: the reference scales each plane, as decoded at
    // the decoder's fast scale, on its own grid. Against floating point, the fixed-point weights
    // are off by up to 1 and libyuv's colour equations, with 6-bit fractions, by up to 3.
    QTest::newRow("as sent") << int(TJSAMP_420) << 1 << QSize(960, 540) << 4;
    QTest::newRow("2/3, from the full decode") << int(TJSAMP_420) << 1 << QSize(640, 360) << 4;
    QTest::newRow("odd size") << int(TJSAMP_420) << 1 << QSize(517, 291) << 4;
    QTest::newRow("1/3, from the half decode") << int(TJSAMP_420) << 2 << QSize(320, 180) << 4;
    QTest::newRow("larger than sent") << int(TJSAMP_420) << 1 << QSize(1280, 720) << 4;
    // Any other layout is decoded to RGB and scaled there: the reference scales the RGB picture
    // as decoded at full size.
    QTest::newRow("4:4:4 as sent") << int(TJSAMP_444) << 1 << QSize(960, 540) << 0;
    QTest::newRow("4:4:4 at 2/3") << int(TJSAMP_444) << 1 << QSize(640, 360) << 3;
    QTest::newRow("4:4:4 odd size") << int(TJSAMP_444) << 1 << QSize(517, 291) << 3;
    // The decoder's 1/2 first: its own scale differs from bilinear by a little more.
    QTest::newRow("4:4:4 at 1/3, from the half decode")
        << int(TJSAMP_444) << 2 << QSize(320, 180) << 8;
    // Scaling up, libyuv aligns the pixel grid at the edges rather than at the centres.
    QTest::newRow("4:4:4 larger than sent") << int(TJSAMP_444) << 1 << QSize(1280, 720) << 6;
}

void TestJpegDecoder::scalesBilinearToTheExactSize() {
    QFETCH(int, subsampling);
    QFETCH(int, reduction);
    QFETCH(QSize, size);
    QFETCH(int, tolerance);
    const QByteArray jpeg = encoded(smoothPicture(960, 540), subsampling, 95, 0);
    JpegDecoder decoder;
    QVERIFY(decoder.decode(jpeg));
    const QImage reference = subsampling == TJSAMP_420 ? bilinearFromPlanes(jpeg, size, reduction)
                                                       : bilinear(decoder.image(), size);
    const QImage scaled = decoder.decodeAt(jpeg, size);
    QCOMPARE(scaled.size(), size);
    QCOMPARE(scaled.format(), QImage::Format_RGB32);
    QVERIFY2(largestDifference(scaled, reference) <= tolerance,
             qPrintable(QString::number(largestDifference(scaled, reference))));
    // The tolerance tells bilinear from nearest-neighbour.
    if (size != decoder.image().size())
        QVERIFY2(largestDifference(decoder.image().scaled(size), reference) > tolerance,
                 qPrintable(
                     QString::number(largestDifference(decoder.image().scaled(size), reference))));
}

void TestJpegDecoder::refusesWhatNoCameraStreamCarries_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QString>("error");
    const QByteArray baseline = sim::encodeJpeg(sim::testPicture(320, 180, 1));
    QTest::newRow("progressive") << encoded(sim::testPicture(320, 180, 1), TJSAMP_420, 80,
                                            TJFLAG_PROGRESSIVE)
                                 << "not a baseline JPEG frame (progressive, lossless or "
                                    "arithmetic-coded)";
    QTest::newRow("several scans") << twoScans(baseline) << "JPEG frame in several scans";
    QTest::newRow("larger than 4096x4096")
        << claimingSize(baseline, 4096, 4097) << "frame too large: 4096x4097";
    QTest::newRow("8192x8192") << claimingSize(baseline, 8192, 8192)
                               << "frame too large: 8192x8192";
}

void TestJpegDecoder::refusesWhatNoCameraStreamCarries() {
    QFETCH(QByteArray, jpeg);
    QFETCH(QString, error);
    JpegDecoder decoder;
    QVERIFY(!decoder.decode(jpeg));
    QCOMPARE(decoder.error(), error);
    QVERIFY(decoder.decodeAt(jpeg, QSize(160, 90)).isNull());
    // What the camera does send still reads after a refusal.
    QVERIFY(decoder.decode(sim::encodeJpeg(sim::testPicture(320, 180, 2))));
    // The largest frame allowed passes the header check.
    QCOMPARE(decoder.frameSizeOf(
                 claimingSize(sim::encodeJpeg(sim::testPicture(320, 180, 2)), 4096, 4096)),
             QSize(4096, 4096));
}

ORV_TEST_MAIN(TestJpegDecoder)
#include "tst_jpeg_decoder.moc"
