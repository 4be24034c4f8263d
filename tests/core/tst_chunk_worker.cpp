#include "core/chunk_worker.h"
#include "core/errors.h"
#include "test_main.h"

using namespace orv;

class TestChunkWorker : public QObject {
    Q_OBJECT
private slots:
    void chunksArriveInOrder() {
        QByteArray seen;
        QByteArray sent;
        {
            ChunkWorker worker([&seen](const QByteArray& chunk) { seen += chunk; });
            // Sizes below and above the batch that wakes the thread, and past what may wait.
            for (int i = 0; i < 200; ++i) {
                const QByteArray chunk(1 + (i * 7919) % (300 * 1024), char('a' + i % 26));
                sent += chunk;
                QVERIFY(worker.add(chunk));
            }
            worker.finish();
        }
        QCOMPARE(seen.size(), sent.size());
        QVERIFY(seen == sent);
    }

    void failingConsumerEndsTheWorker() {
        int consumed = 0;
        ChunkWorker worker([&consumed](const QByteArray&) {
            if (++consumed == 3)
                throw Error(QStringLiteral("disk full"));
        });
        for (int i = 0; i < 5; ++i)
            worker.add(QByteArray(ChunkWorker::batchBytes, 'x'));
        QVERIFY_THROWS_EXCEPTION(Error, worker.finish());
        QCOMPARE(consumed, 3);
        QVERIFY(!worker.add(QByteArray(10, 'y')));
        QCOMPARE(consumed, 3);
    }
};

ORV_TEST_MAIN(TestChunkWorker)
#include "tst_chunk_worker.moc"
