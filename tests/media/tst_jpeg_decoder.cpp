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

// Bilinear with pixel centres aligned, in floating point: the reference for the decoder's scale.
QImage bilinear(const QImage& source, QSize size) {
    QImage out(size, QImage::Format_RGB32);
    const double sx = double(source.width()) / size.width();
    const double sy = double(source.height()) / size.height();
    for (int y = 0; y < size.height(); ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, source.height() - 1.0);
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, source.height() - 1);
        for (int x = 0; x < size.width(); ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, source.width() - 1.0);
            const int x0 = int(fx);
            const int x1 = std::min(x0 + 1, source.width() - 1);
            const double wx = fx - x0;
            const double wy = fy - y0;
            const auto channel = [&](auto pick) {
                const double top =
                    pick(source.pixel(x0, y0)) * (1 - wx) + pick(source.pixel(x1, y0)) * wx;
                const double bottom =
                    pick(source.pixel(x0, y1)) * (1 - wx) + pick(source.pixel(x1, y1)) * wx;
                return int(std::lround(top * (1 - wy) + bottom * wy));
            };
            out.setPixel(x, y,
                         qRgb(channel([](QRgb p) { return qRed(p); }),
                              channel([](QRgb p) { return qGreen(p); }),
                              channel([](QRgb p) { return qBlue(p); })));
        }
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

QByteArray progressiveJpeg(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                TJPF_BGRX, &data, &size, TJSAMP_420, 80, TJFLAG_PROGRESSIVE);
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

void TestJpegDecoder::scalesBilinearToTheExactSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("as sent") << QSize(960, 540) << 0;
    // Fixed-point weights against floating point: off by a little rounding.
    QTest::newRow("2/3, from the full decode") << QSize(640, 360) << 3;
    QTest::newRow("odd size") << QSize(517, 291) << 3;
    // The decoder's 1/2 first: its own scale differs from bilinear by a little more.
    QTest::newRow("1/3, from the half decode") << QSize(320, 180) << 8;
    // Scaling up, the pixel grid is aligned at the edges rather than at the centres.
    QTest::newRow("larger than sent") << QSize(1280, 720) << 6;
}

void TestJpegDecoder::scalesBilinearToTheExactSize() {
    QFETCH(QSize, size);
    QFETCH(int, tolerance);
    static const QByteArray jpeg = sim::encodeJpeg(smoothPicture(960, 540), 95);
    JpegDecoder decoder;
    QVERIFY(decoder.decode(jpeg));
    const QImage reference = bilinear(decoder.image(), size);
    const QImage scaled = decoder.decodeAt(jpeg, size);
    QCOMPARE(scaled.size(), size);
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
    QTest::newRow("progressive") << progressiveJpeg(sim::testPicture(320, 180, 1))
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
