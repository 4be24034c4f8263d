#include "jpeg_encoder.h"
#include "media/jpeg_decoder.h"
#include "test_main.h"

#include <QTest>

using namespace orv;

class TestJpegDecoder : public QObject {
    Q_OBJECT

private slots:
    void scales_data();
    void scales();
    void reusesItsImage();
    void refusesWhatIsNoJpeg();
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

ORV_TEST_MAIN(TestJpegDecoder)
#include "tst_jpeg_decoder.moc"
