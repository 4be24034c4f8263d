// The secure store that keeps the run's secrets in memory once the platform's store turns out
// not to be there, and leaves every other failure a failure.
#include "core/errors.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "test_main.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The platform's store as the test sets it up; it stays reachable to the fallback through the
// raw pointer while the fallback owns it.
struct Platform {
    MemorySecureStore* store = nullptr;
    // The answer the reachability check gives; false means the platform's store is not there at
    // all.
    bool reachable = false;
    // Counts the reachability checks, so tests can see how often the fallback asked.
    int asked = 0;
    // Fake time each reachability answer takes: overlapping calls meet while it runs.
    Duration answerAfter{0};
};

// Wraps a MemorySecureStore whose read, write and remove all fail when failing is set, and passes
// a reachability check that counts each call, waits answerAfter on the fake clock if it is set,
// and then reports platform.reachable. The lambda captures clock and platform by reference, so
// both must outlive the returned store.
std::unique_ptr<FallbackSecureStore> makeStore(test::FakeClock& clock, Platform& platform,
                                               bool failing) {
    auto store = std::make_unique<MemorySecureStore>();
    store->failRead = store->failWrite = store->failRemove = failing;
    platform.store = store.get();
    return std::make_unique<FallbackSecureStore>(std::move(store),
                                                 [&clock, &platform]() -> QCoro::Task<bool> {
                                                     ++platform.asked;
                                                     if (platform.answerAfter.count() > 0)
                                                         co_await clock.sleep(platform.answerAfter);
                                                     co_return platform.reachable;
                                                 });
}

QStringList fallbackLines(const LogCapture& log) {
    return log.linesStartingWith(QStringLiteral("[SecureStore] "));
}

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    void aWorkingStoreKeepsTheSecrets();
    void aMissingStoreKeepsTheRunsSecretsInMemory_data();
    void aMissingStoreKeepsTheRunsSecretsInMemory();
    void aStoreThatIsThereButFailsStaysAFailure_data();
    void aStoreThatIsThereButFailsStaysAFailure();
    void overlappingCallsFindTheStoreMissingOnce();
};

// With a working platform store, a write lands in it directly and reads back without the
// reachability check ever being asked, and the fallback never switches to memory.
void TestSecureStore::aWorkingStoreKeepsTheSecrets() {
    Platform platform;
    const auto store = makeStore(clock, platform, false);
    test::run(clock, store->write(QStringLiteral("ota_pair.CAM-1"), QStringLiteral("secret")));
    QCOMPARE(platform.store->entries.value(QStringLiteral("ota_pair.CAM-1")),
             QStringLiteral("secret"));
    QCOMPARE(test::run(clock, store->read(QStringLiteral("ota_pair.CAM-1"))),
             std::optional<QString>(QStringLiteral("secret")));
    QCOMPARE(platform.asked, 0);
    QVERIFY(!store->inMemory());
}

void TestSecureStore::aMissingStoreKeepsTheRunsSecretsInMemory_data() {
    QTest::addColumn<QString>("first");
    QTest::newRow("found missing by a read") << QStringLiteral("read");
    QTest::newRow("found missing by a write") << QStringLiteral("write");
    QTest::newRow("found missing by a delete") << QStringLiteral("remove");
}

// Each row lets a different first operation fail while reachable is false, which switches the
// store to memory. A failed read returns nullopt instead of throwing, and in the write row the
// switch happens during the write below.
void TestSecureStore::aMissingStoreKeepsTheRunsSecretsInMemory() {
    QFETCH(QString, first);
    Platform platform;
    const auto store = makeStore(clock, platform, true);
    const QString key = QStringLiteral("cloud_auth.refresh_token.project");
    LogCapture log;
    if (first == QLatin1String("read"))
        QCOMPARE(test::run(clock, store->read(key)), std::nullopt);
    else if (first == QLatin1String("remove"))
        test::run(clock, store->remove(key));
    // The write row has made no call yet at this point, so it cannot be in memory.
    QVERIFY(store->inMemory() || first == QLatin1String("write"));

    test::run(clock, store->write(key, QStringLiteral("tok-4711")));
    QCOMPARE(test::run(clock, store->read(key)),
             std::optional<QString>(QStringLiteral("tok-4711")));
    // Once found missing, the platform is not asked again for the rest of the run.
    QCOMPARE(platform.asked, 1);
    // A platform store that works again does not bring it back: later writes stay in memory, and
    // the platform store stays empty.
    platform.store->failRead = platform.store->failWrite = false;
    test::run(clock, store->write(QStringLiteral("other"), QStringLiteral("x")));
    QVERIFY(platform.store->entries.isEmpty());
    test::run(clock, store->remove(key));
    QCOMPARE(test::run(clock, store->read(key)), std::nullopt);

    const QStringList lines = fallbackLines(log);
    QCOMPARE(lines.size(), 1);
    // The single log line announces the switch and never contains the secret value.
    QVERIFY(lines.first().contains(QStringLiteral("in memory only")));
    QVERIFY(!lines.first().contains(QStringLiteral("tok-4711")));
}

void TestSecureStore::aStoreThatIsThereButFailsStaysAFailure_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("write") << QStringLiteral("write");
    QTest::newRow("delete") << QStringLiteral("remove");
}

// When the check says the platform's store is there, its failures reach the caller as Error, the
// store does not switch to memory, and it logs no fallback line. Once the platform store works
// again, writes reach it.
void TestSecureStore::aStoreThatIsThereButFailsStaysAFailure() {
    QFETCH(QString, operation);
    Platform platform;
    platform.reachable = true;
    const auto store = makeStore(clock, platform, true);
    LogCapture log;
    const QString key = QStringLiteral("ota_pair.CAM-1");
    bool failed = false;
    try {
        if (operation == QLatin1String("read"))
            test::run(clock, store->read(key));
        else if (operation == QLatin1String("write"))
            test::run(clock, store->write(key, QStringLiteral("secret")));
        else
            test::run(clock, store->remove(key));
    } catch (const Error&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!store->inMemory());
    QVERIFY(fallbackLines(log).isEmpty());

    // It works again once the store does.
    platform.store->failWrite = platform.store->failRead = false;
    test::run(clock, store->write(key, QStringLiteral("secret")));
    QCOMPARE(platform.store->entries.value(key), QStringLiteral("secret"));
}

// Both writes start before either one finishes, and each reachability answer takes one second of
// fake time, so they overlap while the check is pending. Together they must log only one switch to
// memory, and both values must be kept.
void TestSecureStore::overlappingCallsFindTheStoreMissingOnce() {
    Platform platform;
    platform.answerAfter = 1s;
    const auto store = makeStore(clock, platform, true);
    LogCapture log;
    auto first = store->write(QStringLiteral("a"), QStringLiteral("1"));
    auto second = store->write(QStringLiteral("b"), QStringLiteral("2"));
    test::run(clock, first);
    test::run(clock, second);
    QCOMPARE(test::run(clock, store->read(QStringLiteral("a"))),
             std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(test::run(clock, store->read(QStringLiteral("b"))),
             std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(fallbackLines(log).size(), 1);
}

ORV_TEST_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
