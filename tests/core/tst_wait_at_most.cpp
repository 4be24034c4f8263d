/*
 * Checks waitAtMost against a fake clock, with the bound fixed at five seconds. A step coroutine
 * sleeps for a chosen time and may then throw. The table-driven case checks four things for steps
 * that end at once, within the bound or never: where the clock stopped, inTime, the error text and
 * succeeded(). The other case has a failing step end after the bound, and checks that its late
 * throw changes nothing and leaves no timer pending.
 */
#include "core/errors.h"
#include "core/wait_at_most.h"
#include "test_main.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> step(Clock& clock, Duration takes, bool fails) {
    // A zero duration skips the sleep, so the step ends or throws without suspending; this gives
    // the rows whose clock stays at 0.
    if (takes > Duration::zero())
        co_await clock.sleep(takes);
    if (fails)
        throw Error(QStringLiteral("the socket closed"));
}

} // namespace

class TestWaitAtMost : public QObject {
    Q_OBJECT
private slots:
    void endsAtTheStepOrTheBound_data();
    void endsAtTheStepOrTheBound();
    void aStepEndingAfterTheBoundIsDropped();
};

void TestWaitAtMost::endsAtTheStepOrTheBound_data() {
    QTest::addColumn<int>("takesMs");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("inTime");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("endsAtMs");
    QTest::newRow("ended before the wait") << 0 << false << true << QString() << 0;
    QTest::newRow("failed before the wait")
        << 0 << true << true << QStringLiteral("the socket closed") << 0;
    QTest::newRow("ends within the bound") << 1200 << false << true << QString() << 1200;
    QTest::newRow("fails within the bound")
        << 4999 << true << true << QStringLiteral("the socket closed") << 4999;
    // The step takes a day, so the 5000 ms bound ends the wait first: inTime is false and the
    // clock stops at the bound, not at the step's end.
    QTest::newRow("never ends") << 24 * 3600 * 1000 << false << false << QString() << 5000;
}

void TestWaitAtMost::endsAtTheStepOrTheBound() {
    QFETCH(int, takesMs);
    QFETCH(bool, fails);
    QFETCH(bool, inTime);
    QFETCH(QString, error);
    QFETCH(int, endsAtMs);
    test::FakeClock clock;
    const WaitOutcome outcome =
        test::run(clock, waitAtMost(clock, step(clock, Duration(takesMs), fails), 5s));
    QCOMPARE(clock.elapsed(), Duration(endsAtMs));
    QCOMPARE(outcome.inTime, inTime);
    // An absent error reads as the empty string, which matches the rows that expect no error.
    QCOMPARE(outcome.error.value_or(QString()), error);
    QCOMPARE(outcome.succeeded(), inTime && error.isEmpty());
    // The bound does not outlive the wait.
    if (inTime)
        QCOMPARE(clock.pendingTimers(), 0);
    // A step left running finishes on its own.
    clock.advance(24h);
}

void TestWaitAtMost::aStepEndingAfterTheBoundIsDropped() {
    test::FakeClock clock;
    // The step fails at 7 s, two seconds after the 5 s bound has already ended the wait.
    const WaitOutcome outcome = test::run(clock, waitAtMost(clock, step(clock, 7s, true), 5s));
    QCOMPARE(clock.elapsed(), Duration(5s));
    QVERIFY(!outcome.inTime);
    QVERIFY(!outcome.error);
    // The late failure lands on nothing: no outcome is rewritten, nothing freed is touched.
    clock.advance(2s);
    test::settle();
    QCOMPARE(clock.pendingTimers(), 0);
}

ORV_TEST_MAIN(TestWaitAtMost)
#include "tst_wait_at_most.moc"
