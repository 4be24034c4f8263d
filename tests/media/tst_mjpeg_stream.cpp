/*
 * Exercises MjpegStream against the simulated camera's live stream on loopback, with the stream's
 * no-data limit driven by the fake clock. Each case builds a stream on clock_, sets a frame
 * handler that counts into frames_ and an error handler that appends to errors_, and opens
 * streamUrl() with a 5 s limit. It then drives the simulator with pushFrames, dropClient, stall or
 * setUnavailable. init starts a fresh simulator and live stream for each case and clears the
 * counters; cleanup restores the application proxy and then tears both down, live_ before sim_.
 * The checks cover what the handlers saw, whether the stream is open, and that no HTTP exchange is
 * left in flight.
 */
#include "fake_clock.h"
#include "media/mjpeg_stream.h"
#include "raw_peer.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"

#include <QNetworkProxy>

using namespace orv;
using namespace std::chrono_literals;

// The stream on the program's own exchange, against the simulated camera on loopback; its
// limit runs on the fake clock.
class TestMjpegStream : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneRequestPerOpenEvenWhenTheStreamEnds();
    void closingFromTheFrameHandlerEndsAtOnce();
    void droppingTheStreamFromItsErrorHandler();
    void refusedAddressIsToldAfterTheStep();
    void applicationProxyIsPassedBy();
    void refusalStatusIsToldAtOnce();

private:
    // Built on each call from the simulator that init started for the current case, so the URL
    // always points at the running instance.
    QUrl streamUrl() const { return test::endpointOf(*sim_).streamLp("720p"); }

    test::FakeClock clock_;
    std::unique_ptr<sim::CamSim> sim_;
    std::unique_ptr<sim::SimLiveStream> live_;
    int frames_ = 0;
    QStringList errors_;
};

void TestMjpegStream::init() {
    sim_ = test::startCamSim();
    QVERIFY(sim_);
    live_ = std::make_unique<sim::SimLiveStream>(*sim_);
    live_->setPaced(false);
    frames_ = 0;
    errors_.clear();
}

void TestMjpegStream::cleanup() {
    // applicationProxyIsPassedBy sets a process-wide proxy; restoring NoProxy here keeps it out of
    // later cases, even when that case fails part way.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    live_.reset();
    sim_.reset();
}

void TestMjpegStream::oneRequestPerOpenEvenWhenTheStreamEnds() {
    MjpegStream stream(clock_);
    stream.setFrameHandler([this](QByteArray) { ++frames_; });
    stream.setErrorHandler([this](const QString& error) { errors_.append(error); });
    stream.open(streamUrl(), 5s);
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(3);
    QTRY_COMPARE(frames_, 3);
    // Dropping the simulator's side ends the stream: exactly one error is told, and the stream
    // reports itself closed.
    live_->dropClient();
    QTRY_COMPARE(errors_.size(), 1);
    QVERIFY(!stream.isOpen());
    // Nothing asks again on its own: the owner decides whether to open anew.
    clock_.advance(30s);
    // 30 s of fake time is six times the 5 s limit; had the stream tried again, a second
    // connection or request would show in the counts below.
    test::settle(100);
    QCOMPARE(errors_.size(), 1);
    QCOMPARE(live_->connections(), 1);
    QCOMPARE(sim_->requestsTo("/stream_lp.mjpeg").size(), 1);
}

void TestMjpegStream::closingFromTheFrameHandlerEndsAtOnce() {
    MjpegStream stream(clock_);
    stream.setFrameHandler([&](QByteArray) {
        ++frames_;
        // The close runs while the stream is still handing out what it read; delivery must stop
        // right there.
        stream.close();
    });
    stream.setErrorHandler([this](const QString& error) { errors_.append(error); });
    stream.open(streamUrl(), 5s);
    QTRY_VERIFY(live_->hasClient());
    // Both frames arrive in one read: the second is not handed out after the close.
    live_->pushFrames(2);
    QTRY_COMPARE(frames_, 1);
    QVERIFY(!stream.isOpen());
    QTRY_VERIFY(!live_->hasClient());
    clock_.advance(30s);
    test::settle(100);
    QCOMPARE(frames_, 1);
    QVERIFY(errors_.isEmpty());
    // The close also ended the underlying HttpClient exchange, so none stays counted in flight.
    QCOMPARE(HttpClient::exchangesInFlight(), 0);
}

void TestMjpegStream::droppingTheStreamFromItsErrorHandler() {
    auto stream = std::make_unique<MjpegStream>(clock_);
    stream->setErrorHandler([&](const QString& error) {
        errors_.append(error);
        // Destroys the stream from inside its own error callback, so the stream must touch nothing
        // of itself after that call returns.
        stream.reset();
    });
    stream->open(streamUrl(), 5s);
    QTRY_VERIFY(live_->hasClient());
    // After stall the simulator keeps the connection but sends nothing, so only the no-data limit
    // can end it.
    live_->stall();
    test::settle();
    clock_.advance(5s);
    // 5 s of fake time equals the limit given to open, and the error text names that limit.
    QTRY_COMPARE(errors_, QStringList{QStringLiteral("no data for 5 s")});
    QVERIFY(!stream);
    QTRY_VERIFY(!live_->hasClient());
    QCOMPARE(HttpClient::exchangesInFlight(), 0);
}

void TestMjpegStream::refusedAddressIsToldAfterTheStep() {
    MjpegStream stream(clock_);
    stream.setErrorHandler([this](const QString& error) { errors_.append(error); });
    // The error is told on a later event loop turn, never from inside open: right after the call
    // errors_ is still empty, though the stream already reports that it is not open.
    stream.open(QUrl(QStringLiteral("http://192.0.2.1/stream_lp.mjpeg?res=fhd")), 5s);
    QVERIFY(errors_.isEmpty());
    QVERIFY(!stream.isOpen());
    QTRY_COMPARE(errors_.size(), 1);
    // Closed before the step ended, nothing is told.
    stream.open(QUrl(QStringLiteral("http://192.0.2.1/stream_lp.mjpeg?res=fhd")), 5s);
    // A close before that turn cancels the pending report, so the count stays at one.
    stream.close();
    test::settle();
    QCOMPARE(errors_.size(), 1);
}

void TestMjpegStream::applicationProxyIsPassedBy() {
    test::RawPeer proxy(test::RawPeer::Mode::answer);
    // The proxy answers 503 to anything; had the stream gone through it, the proxy would hold a
    // request and the stream would see an error instead of a frame.
    proxy.setAnswer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", true);
    QVERIFY(proxy.listen(QHostAddress::LocalHost, 0));
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    MjpegStream stream(clock_);
    stream.setFrameHandler([this](QByteArray) { ++frames_; });
    stream.setErrorHandler([this](const QString& error) { errors_.append(error); });
    stream.open(streamUrl(), 5s);
    QTRY_VERIFY(live_->hasClient());
    live_->pushFrames(1);
    QTRY_COMPARE(frames_, 1);
    QVERIFY(proxy.requests().isEmpty());
    QVERIFY(errors_.isEmpty());
}

void TestMjpegStream::refusalStatusIsToldAtOnce() {
    // setUnavailable makes the simulator answer the stream request with 503, and the expected
    // error text carries that status.
    live_->setUnavailable(true);
    MjpegStream stream(clock_);
    stream.setErrorHandler([this](const QString& error) { errors_.append(error); });
    stream.open(streamUrl(), 5s);
    // No fake time passes: the head alone decides.
    QTRY_COMPARE(errors_, QStringList{QStringLiteral("HTTP 503")});
    QVERIFY(!stream.isOpen());
}

ORV_TEST_MAIN(TestMjpegStream)
#include "tst_mjpeg_stream.moc"
