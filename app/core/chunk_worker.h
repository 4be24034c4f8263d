#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <thread>

namespace orv {

// Passes a stream of chunks, in order, to `consume` on a thread of its own, so that the thread
// receiving them only hands them over. Chunks are shared, not copied; at most `maxQueued` bytes
// wait, beyond that add() suspends its caller until the consumer has caught up, so memory stays
// bounded however fast the chunks come. The caller's thread never waits on the worker: add() and
// finish() resume through a queued call from the worker once there is room or the worker is done.
// The object belongs to the thread that makes it, which must run an event loop.
class ChunkWorker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxQueued = 16 * 1024 * 1024;
    // The thread is woken once this much waits (or the stream ended), not for every chunk; a
    // waiting add() resumes once this much room is free again, not for every chunk consumed.
    static constexpr qint64 batchBytes = 1024 * 1024;

    // `consume` runs on the worker's thread, named `threadName` (at most 15 characters). Should
    // it throw, the worker ends: later chunks are dropped and finish() raises the failure.
    ChunkWorker(const char* threadName, std::function<void(const QByteArray&)> consume);
    // Stops and joins the thread; what was still queued is dropped, so this waits at most for the
    // chunk the consumer holds.
    ~ChunkWorker() override;
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    // Queues the chunk, first awaiting room while maxQueued bytes wait. False once the consumer
    // has failed: nothing more is taken.
    QCoro::Task<bool> add(QByteArray chunk);
    // Completes once every chunk added has been consumed; the worker takes no more chunks after
    // it. Raises the consumer's failure as an Error.
    QCoro::Task<> finish();

signals:
    // On the owner's thread: the worker made room or ended while the owner was waiting for it.
    void progressed();

private:
    void run(const char* threadName);
    // Called with the mutex held; tells a waiting owner once, through its event loop.
    void wakeOwnerLocked();

    std::function<void(const QByteArray&)> consume_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool ending_ = false;
    bool stopping_ = false;
    bool done_ = false;
    bool ownerWaiting_ = false;
    QString failure_;
    std::thread thread_;
};

} // namespace orv
