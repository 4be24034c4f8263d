#include "core/clock.h"
#include "core/log.h"
#include "core/url.h"
#include "fake_clock.h"
#include "fake_wake_lock.h"
#include "jpeg_encoder.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "ui/live/mjpeg_lp_source.h"
#include "widgets/live/mjpeg_view.h"

#include <QCoreApplication>
#include <QImage>
#include <QShowEvent>
#include <QTest>
#include <QWidget>

using namespace orv;
using namespace std::chrono_literals;

class TestMjpegLpSource : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void streamUrl_data();
    void streamUrl();
    void noSourceWithoutAStreamUrl_data();
    void noSourceWithoutAStreamUrl();
    void wakeLock_data();
    void wakeLock();
    void framesStampTheMonotonicClock();
    void stallGivesOneDeferredStreamError();
    void clearedCallbackGetsNothing();
    void destroyingTheViewClosesWithoutError();
    void visibility();
    void viewBuiltOffScreen();
    void captureFrame();
    void captureAfterAStreamError();

private:
    std::shared_ptr<MjpegLpSource> makeSource(const QString& res = QStringLiteral("720p"));
    // Builds and shows a view, and waits until the camera streams to it.
    std::unique_ptr<MjpegView> showView(MjpegLpSource& source);

    test::FakeClock clock_;
    test::FakeWakeLock wakeLock_;
    std::unique_ptr<sim::CamSim> sim_;
    std::unique_ptr<sim::SimLiveStream> live_;
};

void TestMjpegLpSource::init() {
    sim_ = test::startCamSim();
    QVERIFY(sim_);
    live_ = std::make_unique<sim::SimLiveStream>(*sim_);
    live_->setPaced(false);
    wakeLock_ = test::FakeWakeLock();
}

void TestMjpegLpSource::cleanup() {
    live_.reset();
    sim_.reset();
}

std::shared_ptr<MjpegLpSource> TestMjpegLpSource::makeSource(const QString& res) {
    return std::make_shared<MjpegLpSource>(test::endpointOf(*sim_), res, clock_, wakeLock_);
}

std::unique_ptr<MjpegView> TestMjpegLpSource::showView(MjpegLpSource& source) {
    std::unique_ptr<MjpegView> view(static_cast<MjpegView*>(source.buildView()));
    view->resize(320, 180);
    view->show();
    return view;
}

void TestMjpegLpSource::streamUrl_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("res");
    QTest::addColumn<QString>("url");
    QTest::newRow("720p") << "192.168.7.1"
                          << "720p"
                          << "http://192.168.7.1:%1/stream_lp.mjpeg?res=720p";
    QTest::newRow("fhd") << "10.0.0.5"
                         << "fhd"
                         << "http://10.0.0.5:%1/stream_lp.mjpeg?res=fhd";
    QTest::newRow("host name") << "cam-1.local"
                               << "fhd"
                               << "http://cam-1.local:%1/stream_lp.mjpeg?res=fhd";
}

void TestMjpegLpSource::streamUrl() {
    QFETCH(QString, ip);
    QFETCH(QString, res);
    QFETCH(QString, url);
    CamEndpoint endpoint;
    endpoint.ip = ip;
    const auto source = std::make_shared<MjpegLpSource>(endpoint, res, clock_, wakeLock_);
    // The simulated cameras of this test listen on a camera port of their own.
    QCOMPARE(source->streamUrl(), url.arg(cameraHttpPort()));
}

void TestMjpegLpSource::noSourceWithoutAStreamUrl_data() {
    QTest::addColumn<QString>("ip");
    QTest::newRow("with a port") << "127.0.0.1:8080";
    QTest::newRow("a path") << "127.0.0.1/status";
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("300 characters") << QString(300, u'a');
}

// The URL is made with the source: an address that cannot make one makes no source, so no view
// can later fail to open the stream inside the event loop.
void TestMjpegLpSource::noSourceWithoutAStreamUrl() {
    QFETCH(QString, ip);
    CamEndpoint endpoint;
    endpoint.ip = ip;
    QVERIFY_THROWS_EXCEPTION(
        InvalidAddressError,
        std::make_shared<MjpegLpSource>(endpoint, QStringLiteral("fhd"), clock_, wakeLock_));
    QVERIFY(wakeLock_.calls.isEmpty());
}

void TestMjpegLpSource::wakeLock_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("calls");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("failureLines");
    QTest::newRow("start twice: one enable")
        << QStringList{"start", "start"} << QList<bool>{true} << true << 0;
    QTest::newRow("stop without start: no call")
        << QStringList{"stop"} << QList<bool>{} << false << 0;
    QTest::newRow("failed enable, then start: a second enable")
        << QStringList{"fail", "start", "start"} << QList<bool>{true, true} << true << 1;
    QTest::newRow("start, stop, stop")
        << QStringList{"start", "stop", "stop"} << QList<bool>{true, false} << false << 0;
    QTest::newRow("failed disable keeps the lock")
        << QStringList{"start", "fail", "stop"} << QList<bool>{true, false} << true << 1;
}

void TestMjpegLpSource::wakeLock() {
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, calls);
    QFETCH(bool, on);
    QFETCH(int, failureLines);
    LogCapture log;
    const auto source = makeSource();
    for (const QString& step : steps) {
        if (step == "fail")
            wakeLock_.failNext = true;
        else
            test::run(clock_, step == "start" ? source->start() : source->stop());
    }
    QCOMPARE(wakeLock_.calls, calls);
    QCOMPARE(source->wakelockOn(), on);
    const QStringList lines = log.linesStartingWith("[MjpegLpSource] wakelock ");
    QCOMPARE(lines.size(), failureLines);
    if (failureLines)
        QVERIFY(lines.first().endsWith(" failed: denied"));
    // Nothing of this touches the network.
    QVERIFY(sim_->requests().isEmpty());
}

void TestMjpegLpSource::framesStampTheMonotonicClock() {
    const auto source = makeSource();
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    QVERIFY(!source->lastFrameAt());
    for (int n = 1; n <= 5; ++n) {
        clock_.advance(1s);
        // A wall clock that jumps must not move the stamps.
        clock_.jumpWall(-1h);
        live_->pushFrames(1);
        QTRY_COMPARE(view->stats().framesReceived, quint64(n));
        QCOMPARE(source->lastFrameAt(), clock_.monotonicNow());
    }
}

void TestMjpegLpSource::stallGivesOneDeferredStreamError() {
    LogCapture log;
    const auto source = makeSource();
    int errors = 0;
    source->onStreamError = [&] { ++errors; };
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(2);
    QTRY_COMPARE(view->stats().framesReceived, quint64(2));
    live_->stall();
    test::settle();

    // The callback runs after the step that reported the error, never inside it.
    int errorsInsideTheStep = -1;
    clock_.afterTimeout = [&] {
        if (errorsInsideTheStep < 0 && log.contains(QStringLiteral("stream error")))
            errorsInsideTheStep = errors;
    };
    clock_.advance(5s);
    clock_.afterTimeout = nullptr;
    test::settle();
    QCOMPARE(errorsInsideTheStep, 0);
    QCOMPARE(errors, 1);
    QCOMPARE(log.linesStartingWith("[MjpegLpSource] stream error: "),
             QStringList{"[MjpegLpSource] stream error: no data for 5 s"});
    clock_.advance(20s);
    test::settle();
    QCOMPARE(errors, 1);
}

void TestMjpegLpSource::clearedCallbackGetsNothing() {
    LogCapture log;
    const auto source = makeSource();
    int errors = 0;
    source->onStreamError = [&] { ++errors; };
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    live_->stall();
    // Runs right after the viewer's error, before the deferred step.
    clock_.afterTimeout = [&] {
        if (log.contains(QStringLiteral("stream error")))
            source->onStreamError = nullptr;
    };
    clock_.advance(5s);
    clock_.afterTimeout = nullptr;
    test::settle();
    QCOMPARE(errors, 0);
    QCOMPARE(log.linesStartingWith("[MjpegLpSource] stream error: ").size(), 1);
}

void TestMjpegLpSource::destroyingTheViewClosesWithoutError() {
    LogCapture log;
    const auto source = makeSource();
    int errors = 0;
    source->onStreamError = [&] { ++errors; };
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_COMPARE(view->stats().framesReceived, quint64(1));
    view.reset();
    QTRY_VERIFY(!live_->hasClient());
    clock_.advance(10s);
    test::settle();
    QCOMPARE(errors, 0);
    QVERIFY(log.linesStartingWith("[MjpegLpSource]").isEmpty());
}

void TestMjpegLpSource::visibility() {
    const auto source = makeSource();
    QVERIFY(source->visible());
    auto panel = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    QVERIFY(source->visible());
    QVERIFY(!source->lastFrameAt());

    // Reported visible while already visible: nothing changes. A show() on a shown widget
    // sends no event, so the report is sent as the toolkit would on a re-show.
    QShowEvent shownAgain;
    QCoreApplication::sendEvent(panel.get(), &shownAgain);
    QVERIFY(source->visible());
    QVERIFY(!source->lastFrameAt());

    panel->hide();
    QVERIFY(!source->visible());
    clock_.advance(30s);
    panel->show();
    QVERIFY(source->visible());
    const MonoTime shownAt = clock_.monotonicNow();
    QCOMPARE(source->lastFrameAt(), shownAt);
    clock_.advance(2s);
    QCoreApplication::sendEvent(panel.get(), &shownAgain);
    QCOMPARE(source->lastFrameAt(), shownAt);

    // Hand-over to the full-screen view: the panel's late "hidden" does not count.
    clock_.advance(1s);
    auto fullscreen = showView(*source);
    panel->hide();
    QVERIFY(source->visible());
    // The view on screen leaving does count, also when it is destroyed without a hide.
    fullscreen.reset();
    QVERIFY(!source->visible());
}

// A view placed on a page hidden behind another one is told no show: right after the step that
// built it, it counts as off screen, opens no stream, and once it is shown the silence is counted
// from then on.
void TestMjpegLpSource::viewBuiltOffScreen() {
    const auto source = makeSource();
    QWidget window;
    auto* home = new QWidget(&window);
    auto* page = new QWidget(&window);
    window.resize(320, 180);
    home->resize(320, 180);
    window.show();
    home->hide();
    page->show();
    QWidget* view = source->buildView();
    view->setParent(home);
    view->resize(320, 180);
    view->show();
    test::settle();
    QVERIFY(!source->visible());
    QVERIFY(!source->lastFrameAt());

    clock_.advance(60s);
    test::settle();
    QVERIFY(!live_->hasClient());
    page->hide();
    home->show();
    QVERIFY(source->visible());
    QCOMPARE(source->lastFrameAt(), clock_.monotonicNow());
    QTRY_VERIFY(live_->hasClient());

    // A view built off screen while another one of the source is on screen (a hand-over) leaves
    // the visibility to the one on screen.
    auto* later = source->buildView();
    later->setParent(page);
    later->show();
    test::settle();
    QVERIFY(source->visible());
}

void TestMjpegLpSource::captureFrame() {
    LogCapture log;
    const auto source = makeSource();
    QVERIFY(source->captureFrame().isEmpty());

    live_->setFrames({sim::encodeJpeg(sim::testPicture(640, 480, 1))});
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    // On screen without a frame yet: nothing to capture, not a blank picture.
    view->repaint();
    QVERIFY(source->captureFrame().isEmpty());
    live_->pushFrames(1);
    QTRY_COMPARE(view->stats().framesReceived, quint64(1));
    // Decoded off the UI thread: on screen a moment later.
    QTRY_VERIFY(view->hasFrame());

    const QByteArray png = source->captureFrame();
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(320, 180));
    QVERIFY(image.hasAlphaChannel());
    // 4:3 in 16:9: a 240x180 picture between two 40 pixel bars.
    QCOMPARE(qAlpha(image.pixel(5, 90)), 0);
    QCOMPARE(qAlpha(image.pixel(38, 90)), 0);
    QCOMPARE(qAlpha(image.pixel(42, 90)), 255);
    QCOMPARE(qAlpha(image.pixel(160, 90)), 255);
    QCOMPARE(qAlpha(image.pixel(277, 90)), 255);
    QCOMPARE(qAlpha(image.pixel(282, 90)), 0);

    view->hide();
    QVERIFY(source->captureFrame().isEmpty());
    view->show();
    view.reset();
    QVERIFY(source->captureFrame().isEmpty());
    QVERIFY(log.linesStartingWith("[MjpegLpSource] captureFrame").isEmpty());
}

// A stream error clears the view's frame: the capture after it is empty, not the blank view.
void TestMjpegLpSource::captureAfterAStreamError() {
    const auto source = makeSource();
    auto view = showView(*source);
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_COMPARE(view->stats().framesReceived, quint64(1));
    QTRY_VERIFY(view->hasFrame());
    QVERIFY(source->captureFrame().startsWith("\x89PNG"));
    live_->stall();
    test::settle();
    clock_.advance(5s);
    test::settle();
    QVERIFY(view->isVisible());
    QVERIFY(source->captureFrame().isEmpty());
}

ORV_TEST_MAIN(TestMjpegLpSource)
#include "tst_mjpeg_lp_source.moc"
