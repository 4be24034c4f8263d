/*
 * Tests start-up. The splash is held for its minimum and then replaced by the home. The cases
 * cover a splash timer that fires late, a cloud that never answers or has no options, and the
 * reading of cloud options files. SilentCloud's initialisation sleeps a day of fake time.
 * LateClock wraps the fake clock and stretches every timer started with one chosen interval by a
 * fixed amount. Each test advances the fake clock, settles the event loop, then reads the
 * navigator's top page and the captured log lines.
 */
#include "core/log.h"
#include "frame/app_start.h"
#include "frame/orvcam_app.h"
#include "screens/splash_screen.h"
#include "services/cloud/cloud_app.h"
#include "test_main.h"
#include "ui/navigator.h"
#include "ui/page_fade.h"

#include <QLabel>
#include <QTemporaryDir>
#include <memory>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// A cloud that never answers.
class SilentCloud final : public CloudInitializer {
public:
    explicit SilentCloud(Clock& clock) : clock_(clock) {}
    // Ends only after a day of fake time, far past any start-up bound.
    QCoro::Task<> initializeDefault() override { co_await clock_.sleep(Duration(24h)); }

private:
    Clock& clock_;
};

// A clock that lets one interval run late, as a misbehaving platform timer would.
class LateClock final : public Clock {
public:
    LateClock(test::FakeClock& inner, Duration late, Duration by)
        : inner_(inner), late_(late), by_(by) {}

    WallTime now() const override { return inner_.now(); }
    MonoTime monotonicNow() const override { return inner_.monotonicNow(); }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override {
        // Each timer wraps a fresh fake-clock timer and re-emits its timeout as its own.
        return std::make_unique<Timer>(inner_.createTimer(), *this, parent);
    }

private:
    class Timer final : public ClockTimer {
    public:
        Timer(std::unique_ptr<ClockTimer> inner, const LateClock& clock, QObject* parent)
            : ClockTimer(parent), inner_(std::move(inner)), clock_(clock) {
            connect(inner_.get(), &ClockTimer::timeout, this, &ClockTimer::timeout);
        }
        void start(Duration interval, bool repeating) override {
            // An interval equal to late_ starts as late_ + by_. With SplashScreen::minimumShown
            // and one minute, the splash timer fires a minute after it is due, while every other
            // interval passes through unchanged.
            inner_->start(interval == clock_.late_ ? interval + clock_.by_ : interval, repeating);
        }
        void stop() override { inner_->stop(); }
        bool isActive() const override { return inner_->isActive(); }

    private:
        std::unique_ptr<ClockTimer> inner_;
        // Held by reference, so a timer must not outlive the LateClock that made it.
        const LateClock& clock_;
    };

    test::FakeClock& inner_;
    Duration late_;
    Duration by_;
};

QWidget* homePage() {
    auto* home = new QLabel(QStringLiteral("home"));
    home->setObjectName(QStringLiteral("home"));
    return home;
}

// The prefix of the log line for a cloud start-up that failed or timed out; tests count the lines
// that begin with it.
const QString kCloudLine = QStringLiteral("Firebase initialization failed or timed out: ");

} // namespace

class TestAppStart : public QObject {
    Q_OBJECT
private slots:
    void splashHandsOverToTheHomeAfterOneSecond();
    void aSplashWaitThatRunsLateEndsAtItsBound();
    void aCloudThatNeverAnswersIsLoggedOnceAndTheHomeStillComes();
    void aCloudWithoutOptionsFailsAtOnce();
    void cloudOptions_data();
    void cloudOptions();
};

void TestAppStart::splashHandsOverToTheHomeAfterOneSecond() {
    test::FakeClock clock;
    OrvcamApp app(clock, homePage);
    app.resize(800, 600);
    app.show();
    QCOMPARE(app.windowTitle(), QStringLiteral("ORV-Cam-QX Live"));
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("splashScreen"));
    QVERIFY(app.route(QStringLiteral("/home")));

    clock.advance(999ms);
    test::settle();
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("splashScreen"));
    // The 1000th millisecond hands over. The home replaces the splash rather than going on top of
    // it, so the depth stays 1.
    clock.advance(1ms);
    test::settle();
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("home"));
    // Back navigation cannot return to the splash.
    QVERIFY(!app.navigator()->pop());
    // Deferred deletions are carried out now, so that the removed splash can be seen to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(app.findChild<QWidget*>(QStringLiteral("splashScreen")) == nullptr);

    // The home is in place at once; the splash's picture fades out over it, taking no input,
    // and is gone at the end of the transition.
    auto* fade = app.findChild<PageFade*>();
    QVERIFY(fade && fade->isVisible());
    QVERIFY(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(fade->geometry(), app.navigator()->rect());
    clock.advance(PageFade::duration / 2);
    test::settle();
    // Halfway through the transition, the opacity lies strictly between 0 and 1.
    QVERIFY(fade->opacity() > 0.0 && fade->opacity() < 1.0);
    clock.advance(PageFade::duration / 2);
    test::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(app.findChild<PageFade*>() == nullptr);
}

void TestAppStart::aSplashWaitThatRunsLateEndsAtItsBound() {
    test::FakeClock fake;
    LateClock clock(fake, SplashScreen::minimumShown, 1min);
    LogCapture log;
    OrvcamApp app(clock, homePage);
    app.resize(800, 600);
    app.show();

    fake.advance(4999ms);
    test::settle();
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("splashScreen"));
    // The splash timer is a minute late, yet the handover still comes at 5000 ms, the bound of the
    // splash wait, and no bootstrap error is logged.
    fake.advance(1ms);
    test::settle();
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("home"));
    QVERIFY(log.linesStartingWith(QStringLiteral("Bootstrap error: ")).isEmpty());

    // The late end of the wait hands over nothing a second time.
    fake.advance(1min);
    test::settle();
    // The late timer does not push a second home, so the depth stays 1.
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("home"));
}

void TestAppStart::aCloudThatNeverAnswersIsLoggedOnceAndTheHomeStillComes() {
    test::FakeClock clock;
    SilentCloud cloud(clock);
    LogCapture log;
    std::unique_ptr<OrvcamApp> app;
    int mediaLoads = 0;
    AppStart start;
    start.clock = &clock;
    start.cloud = &cloud;
    start.initializeMedia = [&mediaLoads] { ++mediaLoads; };
    start.startRoot = [&app, &clock] { app = std::make_unique<OrvcamApp>(clock, homePage); };
    startApp(std::move(start));
    // Media initialisation runs at once, before any cloud wait.
    QCOMPARE(mediaLoads, 1);

    clock.advance(4999ms);
    test::settle();
    // The root has not started yet, because startApp is still waiting on the cloud.
    QVERIFY(!app);
    QVERIFY(log.linesStartingWith(kCloudLine).isEmpty());

    clock.advance(1ms);
    test::settle();
    QVERIFY(app);
    // The cloud wait ends at its 5000 ms bound with exactly one log line, and only then is the
    // root started, showing its splash.
    QCOMPARE(log.linesStartingWith(kCloudLine).size(), 1);
    QCOMPARE(app->navigator()->top()->objectName(), QStringLiteral("splashScreen"));

    clock.advance(1s);
    test::settle();
    QCOMPARE(app->navigator()->depth(), 1);
    QCOMPARE(app->navigator()->top()->objectName(), QStringLiteral("home"));
    // One second later the splash hands over to the home, with no second cloud line.
    QCOMPARE(log.linesStartingWith(kCloudLine).size(), 1);

    // The cloud's answer, a day late, lands on nothing.
    clock.advance(24h);
    test::settle();
    QCOMPARE(log.linesStartingWith(kCloudLine).size(), 1);
    QCOMPARE(app->navigator()->top()->objectName(), QStringLiteral("home"));
}

void TestAppStart::aCloudWithoutOptionsFailsAtOnce() {
    test::FakeClock clock;
    MemorySecureStore store;
    CloudApp cloud{clock, store, QString()};
    LogCapture log;
    bool started = false;
    AppStart start;
    start.clock = &clock;
    start.cloud = &cloud;
    start.initializeMedia = [] {};
    start.startRoot = [&started] { started = true; };
    startApp(std::move(start));
    test::settle();
    QVERIFY(started);
    QCOMPARE(log.linesStartingWith(kCloudLine),
             QStringList{kCloudLine + QStringLiteral("no cloud options are configured")});
    // No fake time passed, so the failure ended the cloud step without reaching its bound.
    QCOMPARE(clock.elapsed(), Duration(0));
}

void TestAppStart::cloudOptions_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    // full holds every field. The "number for text" row replaces apiKey's quoted "k" with a bare
    // 1, so a field of the wrong type must be rejected.
    const QByteArray full = R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p",
        "authDomain":"d","storageBucket":"b","measurementId":"m",
        "signInBase":"https://s","tokenBase":"https://t","functionsBase":"https://f"})";
    QTest::newRow("complete") << full << true;
    QTest::newRow("one missing") << QByteArray(R"({"apiKey":"k","appId":"a"})") << false;
    QTest::newRow("not JSON") << QByteArray("apiKey=k") << false;
    QTest::newRow("number for text") << QByteArray(full).replace("\"k\"", "1") << false;
}

void TestAppStart::cloudOptions() {
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cloud.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (valid) {
        // A valid file yields its fields, and each other row must throw CloudConfigError.
        const CloudOptions options = CloudApp::readOptions(path);
        QCOMPARE(options.projectId, QStringLiteral("p"));
        QCOMPARE(options.measurementId, QStringLiteral("m"));
    } else {
        QVERIFY_THROWS_EXCEPTION(CloudConfigError, CloudApp::readOptions(path));
    }
}

ORV_TEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
