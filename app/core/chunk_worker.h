#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {

// Passes a stream of chunks, in order, to `consume` on a thread of its own, so that the thread
// receiving them only hands them over. Chunks are shared, not copied; at most `maxQueued` bytes
// wait, beyond that add() waits for the consumer to catch up, so memory stays bounded however
// fast the chunks come.
class ChunkWorker {
public:
    static constexpr qint64 maxQueued = 16 * 1024 * 1024;
    // The thread is woken once this much waits (or the stream ended), not for every chunk.
    static constexpr qint64 batchBytes = 1024 * 1024;

    // `consume` runs on the worker's thread. Should it throw, the worker ends: later chunks are
    // dropped and finish() raises the failure.
    explicit ChunkWorker(std::function<void(const QByteArray&)> consume);
    // Stops and joins the thread; what was still queued is dropped.
    ~ChunkWorker();
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    // False once the consumer has failed: nothing more is taken.
    bool add(QByteArray chunk);
    // Returns once every chunk added has been consumed; the worker takes no more chunks after
    // it. Raises the consumer's failure as an Error.
    void finish();

private:
    void run();

    std::function<void(const QByteArray&)> consume_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool ending_ = false;
    bool stopping_ = false;
    bool done_ = false;
    QString failure_;
    std::thread thread_;
};

} // namespace orv
