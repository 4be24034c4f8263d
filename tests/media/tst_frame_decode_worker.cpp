#include "jpeg_encoder.h"
#include "media/frame_decode_worker.h"
#include "test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace orv;

namespace {

// The threads of this process, by id.
QStringList threadIds() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

FrameDecodeJob jobOf(const QByteArray& jpeg, QSize box, quint64 generation = 1) {
    FrameDecodeJob job;
    job.jpeg = jpeg;
    job.box = box;
    job.generation = generation;
    return job;
}

} // namespace

// The decode worker of the live view: its thread and decoder serve one worker after another, and
// what one worker asked for never reaches another.
class TestFrameDecodeWorker : public QObject {
    Q_OBJECT

private slots:
    // A view made for each live source must not start a thread of its own each time: the next
    // worker decodes on the thread the last one left, and the process keeps its thread count.
    void nextWorkersDecodeOnTheThreadLeft() {
        const QByteArray jpeg = sim::encodeJpeg(sim::testPicture(640, 360, 1));
        QStringList threadsAfterFirst;
        for (int i = 0; i < 20; ++i) {
            FrameDecodeWorker worker;
            QSignalSpy decoded(&worker, &FrameDecodeWorker::decoded);
            worker.prepare(QSize(320, 180), 1.0);
            worker.submit(jobOf(jpeg, QSize(320, 180)));
            QVERIFY(decoded.wait(5000));
            QCOMPARE(decoded.first().first().value<DecodedFrame>().image.size(), QSize(320, 180));
            if (i == 0)
                threadsAfterFirst = threadIds();
            else
                QCOMPARE(threadIds(), threadsAfterFirst);
        }
    }

    // A worker that goes while its frame is decoded, with another waiting, hands its thread on:
    // the next worker gets its own frame once, and nothing of the one before.
    void goneWorkersFramesNeverReachTheNext() {
        const QByteArray large = sim::encodeJpeg(sim::testPicture(1920, 1080, 2));
        const QByteArray small = sim::encodeJpeg(sim::testPicture(320, 180, 3));
        for (int round = 0; round < 10; ++round) {
            auto gone = std::make_unique<FrameDecodeWorker>();
            QSignalSpy goneDecoded(gone.get(), &FrameDecodeWorker::decoded);
            gone->submit(jobOf(large, QSize(1920, 1080), 7));
            QTest::qWait(1);
            gone->submit(jobOf(large, QSize(1920, 1080), 7));
            gone.reset();

            FrameDecodeWorker next;
            QSignalSpy decoded(&next, &FrameDecodeWorker::decoded);
            next.submit(jobOf(small, QSize(320, 180), 7));
            QVERIFY(decoded.wait(5000));
            QTest::qWait(50);
            QCOMPARE(decoded.size(), 1);
            QCOMPARE(decoded.first().first().value<DecodedFrame>().frameSize, QSize(320, 180));
        }
    }

    // Two workers at once (the panel's view handing over to the full-screen one) each get their
    // own frames.
    void workersAtOnceGetTheirOwnFrames() {
        const QByteArray first = sim::encodeJpeg(sim::testPicture(640, 360, 4));
        const QByteArray second = sim::encodeJpeg(sim::testPicture(1280, 720, 5));
        FrameDecodeWorker a;
        FrameDecodeWorker b;
        QSignalSpy decodedA(&a, &FrameDecodeWorker::decoded);
        QSignalSpy decodedB(&b, &FrameDecodeWorker::decoded);
        for (int i = 0; i < 5; ++i) {
            a.submit(jobOf(first, QSize(640, 360), quint64(i)));
            b.submit(jobOf(second, QSize(640, 360), quint64(i)));
            QTRY_VERIFY(decodedA.size() > i && decodedB.size() > i);
        }
        for (const auto& arguments : decodedA)
            QCOMPARE(arguments.first().value<DecodedFrame>().frameSize, QSize(640, 360));
        for (const auto& arguments : decodedB)
            QCOMPARE(arguments.first().value<DecodedFrame>().frameSize, QSize(1280, 720));
    }
};

ORV_TEST_MAIN(TestFrameDecodeWorker)
#include "tst_frame_decode_worker.moc"
