#include "core/errors.h"
#include "core/guarded.h"
#include "core/log.h"
#include "fake_clock.h"
#include "test_main.h"

#include <QTest>
#include <memory>
#include <stdexcept>

using namespace orv;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> failsAfter(Clock& clock, Duration wait, QString error) {
    co_await clock.sleep(wait);
    if (!error.isNull())
        throw Error(error);
    co_return 1;
}

} // namespace

// Work started from the event loop, or without waiting for it: a failure becomes one line under
// the writer's tag, and nothing is thrown on.
class TestGuarded : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    void guardedLogsAndGoesOn_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("an error") << 0 << "[Writer] step failed: invalid camera address";
        QTest::newRow("a standard exception") << 1 << "[Writer] step failed: disk full";
        QTest::newRow("anything else") << 2 << "[Writer] step failed: unknown error";
        QTest::newRow("nothing thrown") << 3 << QString();
    }
    void guardedLogsAndGoesOn() {
        QFETCH(int, kind);
        QFETCH(QString, line);
        LogCapture log;
        bool ranToTheThrow = false;
        guarded(lcCore(), QStringLiteral("[Writer] step"), [&] {
            ranToTheThrow = true;
            switch (kind) {
            case 0:
                throw Error(QStringLiteral("invalid camera address"));
            case 1:
                throw std::runtime_error("disk full");
            case 2:
                throw 7;
            default:
                break;
            }
        });
        QVERIFY(ranToTheThrow);
        QCOMPARE(log.lines(), line.isNull() ? QStringList() : QStringList{line});
    }

    // A task that fails after its first wait is logged when it fails, not when it was started.
    void detachedTaskIsLoggedWhenItEnds_data() {
        QTest::addColumn<QString>("error");
        QTest::newRow("fails") << QStringLiteral("no answer");
        QTest::newRow("succeeds") << QString();
    }
    void detachedTaskIsLoggedWhenItEnds() {
        QFETCH(QString, error);
        LogCapture log;
        detached(lcCore(), QStringLiteral("[Writer] poll"), failsAfter(clock, 2s, error));
        QVERIFY(log.lines().isEmpty());
        clock.advance(1s);
        QVERIFY(log.lines().isEmpty());
        clock.advance(1s);
        test::settle();
        QCOMPARE(log.lines(),
                 error.isNull() ? QStringList() : QStringList{"[Writer] poll failed: no answer"});
    }

    // A queued call runs after the current step, with its task, and not at all once its context
    // is gone.
    void postedWorkRunsLaterUnlessItsContextWent() {
        LogCapture log;
        auto context = std::make_unique<QObject>();
        int runs = 0;
        postGuarded(context.get(), lcCore(), QStringLiteral("[Writer] later"), [&] {
            ++runs;
            return failsAfter(clock, 1s, QStringLiteral("gone"));
        });
        QCOMPARE(runs, 0);
        test::settle();
        QCOMPARE(runs, 1);
        clock.advance(1s);
        test::settle();
        QCOMPARE(log.lines(), QStringList{"[Writer] later failed: gone"});

        postGuarded(context.get(), lcCore(), QStringLiteral("[Writer] later"), [&] { ++runs; });
        context.reset();
        test::settle();
        QCOMPARE(runs, 1);
    }
};

ORV_TEST_MAIN(TestGuarded)
#include "tst_guarded.moc"
