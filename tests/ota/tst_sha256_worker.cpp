/*
 * Tests Sha256Worker, which hashes data handed to it in pieces through add() and gives the digest
 * from result(). The digest is compared with QCryptographicHash or Sha256Stream over the same
 * bytes. The cases cover different ways of splitting the input, input larger than the worker
 * queues at once, and destroying the worker while it still holds unhashed data.
 */
#include "services/ota/sha256_stream.h"
#include "services/ota/sha256_worker.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

using namespace orv;

class TestSha256Worker : public QObject {
    Q_OBJECT
    test::FakeClock clock;

private slots:
    void sameDigestHoweverSplit_data();
    void sameDigestHoweverSplit();
    void moreThanItQueuesAtOnce();
    void droppedWhileHashing();
};

namespace {

// The fixed seed 7 gives the same bytes on every run, so failures are repeatable.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

} // namespace

void TestSha256Worker::sameDigestHoweverSplit_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("chunk");
    // With size 0 the add loop never runs, so result() must give the digest of empty input.
    QTest::newRow("nothing") << qsizetype(0) << qsizetype(1);
    QTest::newRow("whole") << qsizetype(100000) << qsizetype(100000);
    QTest::newRow("byte by byte") << qsizetype(3000) << qsizetype(1);
    // 100000 bytes in 4093-byte pieces is 24 full pieces (98232 bytes) plus a final 1768.
    QTest::newRow("odd chunks") << qsizetype(100000) << qsizetype(4093);
}

void TestSha256Worker::sameDigestHoweverSplit() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, chunk);
    const QByteArray bytes = randomBytes(size);
    Sha256Worker worker;
    // mid() clips the last piece to what remains, so no bytes past the end are added.
    for (qsizetype at = 0; at < size; at += chunk)
        test::run(clock, worker.add(bytes.mid(at, chunk)));
    QCOMPARE(test::run(clock, worker.result()),
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

void TestSha256Worker::moreThanItQueuesAtOnce() {
    // Three times what may wait: add() awaits the hash instead of holding it all.
    const QByteArray block = randomBytes(1024 * 1024);
    // Integer division, so the count of 1 MiB blocks totals about three times maxQueued.
    const int blocks = int(3 * Sha256Worker::maxQueued / block.size());
    Sha256Stream expected;
    Sha256Worker worker;
    for (int i = 0; i < blocks; ++i) {
        test::run(clock, worker.add(block));
        expected.addData(block);
    }
    QCOMPARE(test::run(clock, worker.result()), expected.result());
}

void TestSha256Worker::droppedWhileHashing() {
    const QByteArray block = randomBytes(1024 * 1024);
    auto worker = std::make_unique<Sha256Worker>();
    // Eight 1 MiB blocks are added and result() is never called before the worker is destroyed.
    for (int i = 0; i < 8; ++i)
        test::run(clock, worker->add(block));
    // Joins its thread without waiting for a result nobody asked for (ASan sees any leak).
    worker.reset();
}

ORV_TEST_MAIN(TestSha256Worker)
#include "tst_sha256_worker.moc"
