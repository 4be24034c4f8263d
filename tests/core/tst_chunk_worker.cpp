#include "core/chunk_worker.h"
#include "core/errors.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

using namespace orv;

namespace {

// A consumer as slow as we like: it takes a chunk only when the test hands it a permit. Should the
// caller's thread ever block on the worker, the test could hand out nothing, so a watchdog then
// lets every chunk through and notes it: the test fails instead of hanging.
class GatedSink {
public:
    GatedSink()
        : watchdog_([this] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(20), [this] { return over_; })) {
                  fired_ = true;
                  permits_.release(1 << 20);
              }
          }) {}
    ~GatedSink() {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
    }

    void consume(const QByteArray& chunk) {
        permits_.acquire();
        const std::lock_guard lock(mutex_);
        seen_ += chunk;
    }
    void let(int chunks) { permits_.release(chunks); }
    bool watchdogFired() const { return fired_; }
    QByteArray seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::counting_semaphore<1 << 21> permits_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::atomic<bool> fired_{false};
    QByteArray seen_;
    std::thread watchdog_;
};

} // namespace

class TestChunkWorker : public QObject {
    Q_OBJECT
    test::FakeClock clock;

private slots:
    void chunksArriveInOrder() {
        QByteArray seen;
        QByteArray sent;
        {
            ChunkWorker worker("orv-test", [&seen](const QByteArray& chunk) { seen += chunk; });
            // Sizes below and above the batch that wakes the thread, and past what may wait.
            for (int i = 0; i < 200; ++i) {
                const QByteArray chunk(1 + (i * 7919) % (300 * 1024), char('a' + i % 26));
                sent += chunk;
                QVERIFY(test::run(clock, worker.add(chunk)));
            }
            test::run(clock, worker.finish());
        }
        QCOMPARE(seen.size(), sent.size());
        QVERIFY(seen == sent);
    }

    void failingConsumerEndsTheWorker() {
        int consumed = 0;
        ChunkWorker worker("orv-test", [&consumed](const QByteArray&) {
            if (++consumed == 3)
                throw Error(QStringLiteral("disk full"));
        });
        for (int i = 0; i < 5; ++i)
            test::run(clock, worker.add(QByteArray(ChunkWorker::batchBytes, 'x')));
        QVERIFY_THROWS_EXCEPTION(Error, test::run(clock, worker.finish()));
        QCOMPARE(consumed, 3);
        QVERIFY(!test::run(clock, worker.add(QByteArray(10, 'y'))));
        QCOMPARE(consumed, 3);
    }

    // With the consumer stuck, add() past what may wait and finish() return to their caller at
    // once, as tasks that complete when the consumer has caught up; the caller's thread goes on
    // running its event loop meanwhile.
    void aSlowConsumerNeverBlocksTheCaller() {
        GatedSink sink;
        QByteArray sent;
        {
            ChunkWorker worker("orv-test",
                               [&sink](const QByteArray& chunk) { sink.consume(chunk); });
            const qint64 chunkBytes = ChunkWorker::batchBytes;
            std::optional<QCoro::Task<bool>> held;
            for (int i = 0; i < 3 * ChunkWorker::maxQueued / chunkBytes && !held; ++i) {
                const QByteArray chunk(chunkBytes, char('a' + i % 26));
                sent += chunk;
                auto adding = worker.add(chunk);
                if (!adding.isReady())
                    held = std::move(adding);
            }
            QVERIFY(held);
            QVERIFY(!sink.watchdogFired());
            QCOMPARE(sent.size(), ChunkWorker::maxQueued + chunkBytes);
            QCoreApplication::processEvents();
            QVERIFY(!held->isReady());

            // Room for the held chunk once the consumer has taken a batch.
            sink.let(2);
            QVERIFY(test::run(clock, *held));

            auto finishing = worker.finish();
            QCoreApplication::processEvents();
            QVERIFY(!finishing.isReady());
            QVERIFY(!sink.watchdogFired());
            sink.let(1 << 20);
            test::run(clock, finishing);
        }
        QVERIFY(!sink.watchdogFired());
        QVERIFY(sink.seen() == sent);
    }
};

ORV_TEST_MAIN(TestChunkWorker)
#include "tst_chunk_worker.moc"
