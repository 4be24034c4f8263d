// The screen-saver inhibit against a desktop of the test's own on a private session bus: taking
// and letting go return at once, and the desktop ends up with what the holders last asked for.
#include "core/log.h"
#include "platform/screen_saver_inhibit.h"
#include "private_bus.h"
#include "test_main.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSet>

using namespace orv;

namespace {

// Serves both as the bus name the desktop connection registers and as the interface name
// FakeScreenSaver answers to; calls on any other interface are left to Qt.
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

// A desktop that counts the inhibits it grants; with `holdAnswers` it keeps its answers until
// the test releases them, as a busy desktop would.
class FakeScreenSaver final : public QDBusVirtualObject {
public:
    // `bus` is the connection the fake's replies go out on, the same "desktop" connection it is
    // registered on in startDesktop.
    explicit FakeScreenSaver(QDBusConnection bus) : bus_(bus) {}

    // While true, each call still takes effect on `active` and `calls` at once, but its reply
    // waits in `held_` until release(), so the desktop's state changes before the caller learns of
    // it.
    bool holdAnswers = false;
    // Cookies granted and not yet given back: Inhibit adds one, UnInhibit removes the cookie in
    // its first argument, and removing an unknown cookie changes nothing.
    QSet<uint> active;
    // Member names in order of arrival, including unknown methods that get an error reply; the
    // tests compare its length and contents.
    QStringList calls;

    QString introspect(const QString&) const override { return QString(); }

    // Returning false for a foreign interface lets Qt answer it; for the screen-saver interface
    // every call is recorded, applied and its reply queued, whether or not the reply is sent now.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != service)
            return false;
        calls.append(message.member());
        QDBusMessage reply;
        if (message.member() == QStringLiteral("Inhibit")) {
            // Pre-increment from 40, so the first Inhibit in a test is granted cookie 41 and the
            // next 42, since each test makes a new fake.
            active.insert(++lastCookie_);
            reply = message.createReply(QVariant::fromValue(lastCookie_));
        } else if (message.member() == QStringLiteral("UnInhibit")) {
            // With no argument, value(0) is an invalid QVariant whose toUInt() is 0, which is
            // never a granted cookie, so nothing is removed.
            active.remove(message.arguments().value(0).toUInt());
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no"));
        }
        // Error replies are queued like the others, so a held desktop holds every answer.
        held_.append(reply);
        if (!holdAnswers)
            release();
        return true;
    }

    void release() {
        // std::exchange empties `held_` before sending, and replies go out in the order the calls
        // came.
        for (const QDBusMessage& reply : std::exchange(held_, {}))
            bus_.send(reply);
    }

    // Read by `settled`: while answers are held, the lock is expected to still be waiting.
    int heldAnswers() const { return static_cast<int>(held_.size()); }

private:
    QDBusConnection bus_;
    QList<QDBusMessage> held_;
    uint lastCookie_ = 40;
};

} // namespace

class TestScreenSaverInhibit : public QObject {
    Q_OBJECT

    test::PrivateBus bus;
    // The private bus address from initTestCase; empty means the bus failed to start.
    QString address;
    // Null outside a test that called startDesktop; cleanup relies on that to skip unregistering.
    std::unique_ptr<FakeScreenSaver> desktop;

    // Two named connections to the same private bus, opened in initTestCase: the fake answers on
    // "desktop" and the lock talks on "program", so calls cross the bus as between two processes.
    static QDBusConnection desktopBus() { return QDBusConnection(QStringLiteral("desktop")); }
    static QDBusConnection programBus() { return QDBusConnection(QStringLiteral("program")); }

    // Registers the object before the name, so a call that finds the name also finds the object; a
    // failed QVERIFY here returns only from this helper, not from the test.
    void startDesktop() {
        desktop = std::make_unique<FakeScreenSaver>(desktopBus());
        QVERIFY(desktopBus().registerVirtualObject(path, desktop.get()));
        QVERIFY(desktopBus().registerService(service));
    }

    // Every call sent so far has reached the desktop, and the lock has had every answer given.
    static bool settled(const ScreenSaverInhibit& lock, const FakeScreenSaver& fake, int calls) {
        // True once the desktop has received exactly `calls` calls and either holds answers or the
        // lock is no longer waiting; after a held Inhibit, calls is 1 and heldAnswers is 1, so it
        // settles while lock.waiting() is still true.
        return test::settleUnless(3000, [&] {
            return static_cast<int>(fake.calls.size()) == calls &&
                   (fake.heldAnswers() > 0 || !lock.waiting());
        });
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void aHoldIsTakenWhenTheAnswerComes();
    void aReleaseBeforeTheAnswerLetsGoWhenItComes();
    void aNewHolderWhileTheReleaseIsOnItsWayHoldsAgain();
    void theLastOfSeveralHoldersLetsGo();
    void withoutADesktopServiceNothingIsHeld();
};

// bus.start returns an empty address on failure and puts the reason in `why`.
void TestScreenSaverInhibit::initTestCase() {
    QString why;
    address = bus.start(&why);
    QVERIFY2(!address.isEmpty(), qPrintable(why));
    QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("desktop")).isConnected());
    QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("program")).isConnected());
}

// Both connections are closed before the bus they use is stopped.
void TestScreenSaverInhibit::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    bus.stop();
}

// Undoes startDesktop in reverse order; the test without a desktop never makes one, so there is
// nothing to unregister.
void TestScreenSaverInhibit::cleanup() {
    if (!desktop)
        return;
    desktopBus().unregisterService(service);
    desktopBus().unregisterObject(path);
    // The fake is destroyed only after the connection no longer points at it.
    desktop.reset();
}

void TestScreenSaverInhibit::aHoldIsTakenWhenTheAnswerComes() {
    startDesktop();
    desktop->holdAnswers = true;
    ScreenSaverInhibit lock(programBus());

    // The caller goes on at once; the desktop has not answered yet.
    auto taking = lock.setEnabled(true);
    // isReady() means setEnabled finished without waiting for the desktop's reply.
    QVERIFY(taking.isReady());
    QVERIFY(!lock.held());
    QVERIFY(settled(lock, *desktop, 1));
    QVERIFY(lock.waiting());
    QVERIFY(!lock.held());

    desktop->release();
    // The held reply carrying cookie 41 reaches the lock only now.
    QVERIFY(test::settleUnless(3000, [&] { return lock.held(); }));
    QCOMPARE(desktop->active.size(), 1);

    // Turned off before releasing so the UnInhibit reply comes back at once.
    desktop->holdAnswers = false;
    auto releasing = lock.setEnabled(false);
    QVERIFY(releasing.isReady());
    QVERIFY(settled(lock, *desktop, 2));
    QVERIFY(!lock.held());
    QVERIFY(desktop->active.isEmpty());
}

void TestScreenSaverInhibit::aReleaseBeforeTheAnswerLetsGoWhenItComes() {
    startDesktop();
    desktop->holdAnswers = true;
    ScreenSaverInhibit lock(programBus());

    lock.setEnabled(true);
    QVERIFY(settled(lock, *desktop, 1));
    // Releases while the Inhibit answer is still held, so the lock has no cookie to give back yet.
    lock.setEnabled(false);
    test::settle(50);
    // Nothing to let go of yet: the release waits for the cookie.
    QCOMPARE(desktop->calls, QStringList{QStringLiteral("Inhibit")});

    // Turn off holding before releasing, so the UnInhibit the lock sends once it has the cookie is
    // answered at once.
    desktop->holdAnswers = false;
    desktop->release();
    QVERIFY(settled(lock, *desktop, 2));
    QCOMPARE(desktop->calls, (QStringList{QStringLiteral("Inhibit"), QStringLiteral("UnInhibit")}));
    QVERIFY(desktop->active.isEmpty());
    QVERIFY(!lock.held());
}

void TestScreenSaverInhibit::aNewHolderWhileTheReleaseIsOnItsWayHoldsAgain() {
    startDesktop();
    ScreenSaverInhibit lock(programBus());
    lock.setEnabled(true);
    QVERIFY(settled(lock, *desktop, 1));
    QVERIFY(lock.held());

    // Holds only the UnInhibit reply; the Inhibit before it was answered at once.
    desktop->holdAnswers = true;
    lock.setEnabled(false);
    QVERIFY(settled(lock, *desktop, 2));
    // Asked again while the release is unanswered; the lock must take the hold anew once the
    // release is done.
    lock.setEnabled(true);
    desktop->holdAnswers = false;
    desktop->release();

    // Three calls: Inhibit, UnInhibit, Inhibit, the last granted a fresh cookie.
    QVERIFY(settled(lock, *desktop, 3));
    QCOMPARE(desktop->calls.last(), QStringLiteral("Inhibit"));
    QVERIFY(lock.held());
    QCOMPARE(desktop->active.size(), 1);
    lock.setEnabled(false);
    QVERIFY(settled(lock, *desktop, 4));
    QVERIFY(desktop->active.isEmpty());
}

void TestScreenSaverInhibit::theLastOfSeveralHoldersLetsGo() {
    startDesktop();
    ScreenSaverInhibit lock(programBus());
    // Two holders share one Inhibit, so the desktop sees a single call.
    lock.setEnabled(true);
    lock.setEnabled(true);
    QVERIFY(settled(lock, *desktop, 1));
    // One holder remains, so no UnInhibit goes out and the cookie stays granted.
    lock.setEnabled(false);
    test::settle(50);
    QVERIFY(lock.held());
    QCOMPARE(desktop->active.size(), 1);

    lock.setEnabled(false);
    QVERIFY(settled(lock, *desktop, 2));
    QVERIFY(desktop->active.isEmpty());
    // A release without a holder asks the desktop nothing.
    lock.setEnabled(false);
    test::settle(50);
    QCOMPARE(desktop->calls.size(), 2);
}

void TestScreenSaverInhibit::withoutADesktopServiceNothingIsHeld() {
    // No desktop has been started, so nothing owns the screen-saver name and the Inhibit call
    // fails.
    ScreenSaverInhibit lock(programBus());
    LogCapture log;
    auto taking = lock.setEnabled(true);
    QVERIFY(taking.isReady());
    QVERIFY(test::settleUnless(3000, [&] { return !lock.waiting(); }));
    QVERIFY(!lock.held());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WakeLock] no screen-saver service")).size(), 1);
    lock.setEnabled(false);
    // After a failed take there is nothing to give back, so releasing leaves nothing waiting.
    QVERIFY(!lock.waiting());
}

ORV_TEST_MAIN(TestScreenSaverInhibit)
#include "tst_screen_saver_inhibit.moc"
