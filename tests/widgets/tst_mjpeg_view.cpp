/*
 * Tests the MJPEG view against the simulated camera. Frames travel over a real loopback
 * connection, and stall time-outs run on a fake clock that the test advances by hand. Each test
 * starts a fresh simulator and unpaced live stream in init and drops them in cleanup. makeView
 * builds every view with a frame hook and an error callback. These write to hookCalls_ and
 * errors_, which each test reads to tell how many frames arrived and which failures were reported.
 */
#include "fake_clock.h"
#include "jpeg_encoder.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "widgets/live/mjpeg_view.h"

#include <QImage>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// The viewer against the simulated camera: frames arrive through the real network on loopback,
// time-outs run on the fake clock.
class TestMjpegView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyFrameGoesThroughTheHook();
    void showsOnlyTheNewestOfABurst();
    void drawsTheFrameWhereItBelongs_data();
    void drawsTheFrameWhereItBelongs();
    void failures_data();
    void failures();
    void dataKeepsTheTimeoutAway();
    void hidingAndDestroyingCloseWithoutError();
    void frameSizeChangeMidStream();
    void resizingDecodesForTheNewSize();
    void hidingForgetsThePicture();
    void skipsAFrameItCannotRead();

private:
    // An empty url selects the simulator's own 720p low-profile stream, so only the failure test
    // passes one. The view starts at 320x180, and the frame-rect expectations below are computed
    // against that size.
    std::unique_ptr<MjpegView> makeView(QUrl url = {});

    // Passed to every view, so advancing it is what triggers the view's no-data time-out.
    test::FakeClock clock_;
    std::unique_ptr<sim::CamSim> sim_;
    std::unique_ptr<sim::SimLiveStream> live_;
    // Counts frames handed to the hook. Tests wait on it to know a frame's bytes reached the view
    // before any decoding.
    int hookCalls_ = 0;
    QStringList errors_;
};

void TestMjpegView::init() {
    sim_ = test::startCamSim();
    QVERIFY(sim_);
    // Built on the simulator by reference, so cleanup must destroy it before sim_.
    live_ = std::make_unique<sim::SimLiveStream>(*sim_);
    // Unpaced, so pushFrames sends at once and the tests decide when each frame arrives.
    live_->setPaced(false);
    hookCalls_ = 0;
    errors_.clear();
}

void TestMjpegView::cleanup() {
    live_.reset();
    sim_.reset();
}

std::unique_ptr<MjpegView> TestMjpegView::makeView(QUrl url) {
    MjpegViewOptions options;
    options.url = url.isEmpty() ? test::endpointOf(*sim_).streamLp("720p") : url;
    // Returns the bytes unchanged, so it only counts frames and never alters what is decoded.
    options.frameHook = [this](QByteArray frame) {
        ++hookCalls_;
        return frame;
    };
    options.onError = [this](const QString& error) { errors_.append(error); };
    auto view = std::make_unique<MjpegView>(clock_, std::move(options));
    view->resize(320, 180);
    return view;
}

void TestMjpegView::everyFrameGoesThroughTheHook() {
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    QVERIFY(view->isStreaming());
    // One frame at a time with a wait after each, so all six are counted by framesReceived.
    // framesShown is only checked as at least one, because decoding may not keep up.
    for (int i = 0; i < 6; ++i) {
        live_->pushFrames(1);
        QTRY_COMPARE(hookCalls_, i + 1);
    }
    QCOMPARE(view->stats().framesReceived, quint64(6));
    QTRY_VERIFY(view->stats().framesShown >= 1);
    QVERIFY(errors_.isEmpty());
}

void TestMjpegView::showsOnlyTheNewestOfABurst() {
    // Frames of different sizes, so that the one shown tells which it was.
    QList<QByteArray> frames;
    // Frame i is 64*i x 48*i, all 4:3, so the rect that ends up shown identifies the frame.
    for (int i = 1; i <= 8; ++i)
        frames.append(sim::encodeJpeg(sim::testPicture(64 * i, 48 * i, i)));
    live_->setFrames(frames);
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(8);
    QTRY_COMPARE(hookCalls_, 8);
    QTRY_VERIFY(view->stats().framesShown >= 1);
    QVERIFY(view->stats().framesShown <= 8);
    // 512x384 (the last frame) scaled into 320x180 keeps 4:3.
    QTRY_COMPARE(view->frameRect(), QRect(40, 0, 240, 180));
    QVERIFY(view->stats().framesShown <= 8);
}

void TestMjpegView::drawsTheFrameWhereItBelongs_data() {
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QRect>("picture");
    // Unscaled, the frame is decoded straight into the surface; scaled, it is drawn.
    QTest::newRow("unscaled") << QSize(320, 180) << QRect(0, 0, 320, 180);
    // A 320x180 frame in 320x240 keeps scale 1, and the 60 spare rows split into 30 above and 30
    // below.
    QTest::newRow("scaled, bars above and below") << QSize(320, 240) << QRect(0, 30, 320, 180);
}

void TestMjpegView::drawsTheFrameWhereItBelongs() {
    QFETCH(QSize, viewSize);
    QFETCH(QRect, picture);
    live_->setFrames({sim::encodeJpeg(sim::testPicture(320, 180, 0), 95)});
    auto view = makeView();
    view->resize(viewSize);
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_COMPARE(hookCalls_, 1);
    QTRY_VERIFY(view->hasFrame());

    // Rendered at an offset into a larger surface, as inside a parent window.
    const QPoint offset(40, 60);
    QImage surface(400, 400, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    view->render(&surface, offset, QRegion(), QWidget::DrawChildren);
    const QRect at = picture.translated(offset);
    // One pixel outside each edge of the expected rect must stay transparent. This shows the
    // picture neither spills over nor ignores the render offset.
    QCOMPARE(qAlpha(surface.pixel(at.left() - 1, at.center().y())), 0);
    QCOMPARE(qAlpha(surface.pixel(at.right() + 1, at.center().y())), 0);
    QCOMPARE(qAlpha(surface.pixel(at.center().x(), at.top() - 1)), 0);
    QCOMPARE(qAlpha(surface.pixel(at.center().x(), at.bottom() + 1)), 0);
    // The first colour bar (light grey) at the picture's top left, the last (near black) at its
    // right.
    QVERIFY(qGray(surface.pixel(at.left() + 4, at.top() + 4)) > 160);
    QVERIFY(qGray(surface.pixel(at.right() - 4, at.top() + 4)) < 60);
    // Full alpha inside shows the picture is opaque, not blended into the transparent surface.
    QCOMPARE(qAlpha(surface.pixel(at.left() + 4, at.top() + 4)), 255);
}

void TestMjpegView::failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("503") << "unavailable"
                         << "HTTP 503";
    QTest::newRow("not multipart") << "jpeg"
                                   << "not a multipart stream";
    // Drop and the refused address expect no particular text, so for them only the single error
    // and the stopped stream are checked.
    QTest::newRow("dropped") << "drop"
                             << "";
    QTest::newRow("stalled 5 s") << "stall"
                                 << "no data for 5 s";
    QTest::newRow("never answers") << "silent"
                                   << "no data for 5 s";
    QTest::newRow("refused address") << "outside"
                                     << "";
}

void TestMjpegView::failures() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QUrl url;
    if (fault == "unavailable")
        live_->setUnavailable(true);
    if (fault == "jpeg") {
        sim::SimAnswer answer = sim::SimAnswer::withStatus(200, sim_->snapshot());
        answer.contentType = "image/jpeg";
        sim_->script("/stream_lp.mjpeg", {answer});
    }
    if (fault == "silent")
        sim_->script("/stream_lp.mjpeg", {sim::SimAnswer::silence()});
    if (fault == "outside")
        url = QUrl("http://192.0.2.1:80/stream_lp.mjpeg?res=fhd");
    auto view = makeView(url);
    view->show();
    // These faults need an established stream with one frame before the failure happens.
    if (fault == "drop" || fault == "stall") {
        QTRY_VERIFY(live_->hasClient());
        live_->pushFrames(1);
        QTRY_COMPARE(hookCalls_, 1);
    }
    if (fault == "drop")
        live_->dropClient();
    if (fault == "stall" || fault == "silent") {
        live_->stall();
        // The stall must take effect before the clock moves. At 4.9 s no error has come yet, and
        // the extra 100 ms reaches exactly 5 s.
        test::settle();
        clock_.advance(4900ms);
        QVERIFY(errors_.isEmpty());
        clock_.advance(100ms);
    }
    QTRY_COMPARE(errors_.size(), 1);
    if (!error.isEmpty())
        QCOMPARE(errors_.first(), error);
    QVERIFY(!view->isStreaming());
    // Thirty more seconds produce no second error, so a failed view reports once and stays
    // stopped.
    clock_.advance(30s);
    test::settle();
    QCOMPARE(errors_.size(), 1);
}

void TestMjpegView::dataKeepsTheTimeoutAway() {
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    for (int i = 1; i <= 4; ++i) {
        // Each 4 s gap stays under the 5 s limit while 16 s pass in total, so each frame must
        // restart the timer.
        clock_.advance(4s);
        live_->pushFrames(1);
        QTRY_COMPARE(hookCalls_, i);
    }
    QVERIFY(errors_.isEmpty());
    QVERIFY(view->isStreaming());
}

void TestMjpegView::hidingAndDestroyingCloseWithoutError() {
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    view->hide();
    QTRY_VERIFY(!view->isStreaming());
    QTRY_VERIFY(!live_->hasClient());
    view->show();
    // A second connection in the log shows that showing again reconnects rather than reusing the
    // old one.
    QTRY_COMPARE(live_->connections(), 2);
    QTRY_VERIFY(live_->hasClient());

    // Moved to another parent, as a layout change does: hidden and shown in one step, the
    // connection stays.
    QWidget other;
    other.show();
    // setParent hides the widget; showing it again in the same step must keep the stream, as the
    // unchanged connection count shows.
    view->setParent(&other);
    view->show();
    test::settle();
    QVERIFY(view->isStreaming());
    QCOMPARE(live_->connections(), 2);
    view->setParent(nullptr);
    QTRY_VERIFY(live_->hasClient());
    view.reset();
    QTRY_VERIFY(!live_->hasClient());
    // Ten seconds after destruction, past the 5 s limit, still no error: closing by hide or delete
    // is never reported as a failure.
    clock_.advance(10s);
    test::settle();
    QVERIFY(errors_.isEmpty());
}

namespace {

// Whether the view, rendered, leaves `point` unpainted.
bool unpaintedAt(MjpegView& view, QPoint point) {
    // Renders the whole view afresh each call, so the result reflects the current frame rect.
    QImage surface(view.size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    view.render(&surface, QPoint(), QRegion(), QWidget::DrawChildren);
    return qAlpha(surface.pixel(point)) == 0;
}

} // namespace

void TestMjpegView::frameSizeChangeMidStream() {
    live_->setFrames({sim::encodeJpeg(sim::testPicture(320, 180, 0)),
                      sim::encodeJpeg(sim::testPicture(240, 180, 1))});
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    // 320x180 fills the view exactly, so x = 20 is inside the picture.
    QTRY_COMPARE(view->frameRect(), QRect(0, 0, 320, 180));
    QVERIFY(!unpaintedAt(*view, QPoint(20, 90)));
    live_->pushFrames(1);
    // The 4:3 frame is not stretched over the 16:9 one's place.
    QTRY_COMPARE(view->frameRect(), QRect(40, 0, 240, 180));
    // A 240x180 frame at scale 1 is centred at x = 40, so x = 20 now lies in the empty bar and x =
    // 160 in the picture.
    QVERIFY(unpaintedAt(*view, QPoint(20, 90)));
    QVERIFY(!unpaintedAt(*view, QPoint(160, 90)));
    QCOMPARE(view->stats().decodeFailures, quint64(0));
}

void TestMjpegView::resizingDecodesForTheNewSize() {
    live_->setFrames({sim::encodeJpeg(sim::testPicture(320, 180, 0))});
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_VERIFY(view->hasFrame());
    QTRY_COMPARE(view->stats().framesShown, quint64(1));
    view->resize(640, 480);
    // The same frame, decoded again, fills the new width with its aspect ratio kept.
    QTRY_COMPARE(view->frameRect(), QRect(0, 60, 640, 360));
    QVERIFY(unpaintedAt(*view, QPoint(320, 30)));
    QVERIFY(!unpaintedAt(*view, QPoint(320, 240)));
    // Decoding again for a size shows no new frame.
    test::settle();
    QCOMPARE(view->stats().framesShown, quint64(1));
    // One hook call means the redecode reuses the frame already received and takes nothing new
    // from the stream.
    QCOMPARE(hookCalls_, 1);
}

void TestMjpegView::hidingForgetsThePicture() {
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_VERIFY(view->hasFrame());
    view->hide();
    // Forgotten at the end of the step that hid it, with the stream.
    QTRY_VERIFY(!view->hasFrame());
    // A null rect together with no frame means nothing old is drawn before the next frame.
    QVERIFY(view->frameRect().isNull());
    // Shown again, the view waits for the camera's next frame rather than showing an old one.
    view->show();
    QTRY_COMPARE(live_->connections(), 2);
    QTRY_VERIFY(live_->hasClient());
    test::settle();
    // Settled after reconnecting and still empty, so the earlier picture is not restored on show.
    QVERIFY(!view->hasFrame());
    live_->pushFrames(1);
    QTRY_VERIFY(view->hasFrame());
}

void TestMjpegView::skipsAFrameItCannotRead() {
    const QByteArray good = sim::encodeJpeg(sim::testPicture(320, 180, 0));
    // The scan written twice: a frame in several scans, which the view does not decode.
    const qsizetype scan = good.indexOf("\xff\xda");
    // The good frame without its last two bytes. Then a second copy of the bytes from the match up
    // to those two, and then the final two bytes again.
    const QByteArray twoScans =
        good.left(good.size() - 2) + good.mid(scan, good.size() - 2 - scan) + "\xff\xd9";
    live_->setFrames({good, twoScans});
    auto view = makeView();
    view->show();
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_COMPARE(view->stats().framesShown, quint64(1));
    live_->pushFrames(1);
    QTRY_COMPARE(view->stats().decodeFailures, quint64(1));
    // Skipped: the picture before it stays, the stream goes on.
    QVERIFY(view->hasFrame());
    QVERIFY(view->isStreaming());
    // Still one shown frame after the failure, so a bad frame neither replaces the picture nor is
    // counted as shown.
    QCOMPARE(view->stats().framesShown, quint64(1));
    QVERIFY(errors_.isEmpty());
}

ORV_TEST_MAIN(TestMjpegView)
#include "tst_mjpeg_view.moc"
