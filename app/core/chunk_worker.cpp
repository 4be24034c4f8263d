/*
 * Runs a bounded hand-off between two threads. add() and finish() run as coroutines on the owner's
 * thread and push into a deque under one mutex, while run() on the worker thread waits on the
 * condition variable, pops chunks and calls the consumer. queued_ counts the waiting bytes and
 * drives both wake-ups: the worker sleeps until a batch is ready, and an owner that set
 * ownerWaiting_ is resumed by the queued progressed() signal. When run() ends it sets done_, which
 * add() and finish() both check.
 */
#include "chunk_worker.h"

#include "errors.h"
#include "next_signal.h"
#include "thread_name.h"

#include <QPointer>

namespace orv {

ChunkWorker::ChunkWorker(const char* threadName, std::function<void(const QByteArray&)> consume)
    : consume_(std::move(consume)), thread_([this, threadName] { run(threadName); }) {}

ChunkWorker::~ChunkWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    // Joined before QObject's destructor, which drops a wake-up still queued for us.
    thread_.join();
}

QCoro::Task<bool> ChunkWorker::add(QByteArray chunk) {
    QPointer<ChunkWorker> self(this);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // An empty chunk, or one offered after finish() or after the worker ended, is refused;
            // the answer is still true unless the consumer failed.
            if (chunk.isEmpty() || ending_ || done_)
                co_return failure_.isEmpty();
            // The check comes before adding, so while anything below maxQueued waits a chunk is
            // taken, and the total may pass maxQueued by up to one chunk.
            if (queued_ < maxQueued) {
                const bool wasShort = queued_ < batchBytes;
                queued_ += chunk.size();
                queue_.push_back(std::move(chunk));
                // A wake is sent only when this chunk crosses batchBytes: with 900 KiB queued, a
                // 200 KiB chunk makes 1100 KiB and wakes the worker; the next chunk finds queued_
                // already past 1 MiB and sends none.
                const bool wake = wasShort && queued_ >= batchBytes;
                lock.unlock();
                if (wake)
                    changed_.notify_all();
                co_return true;
            }
            ownerWaiting_ = true;
        }
        // The wake-up comes through our event loop, so it cannot be missed between the unlock
        // and the wait.
        co_await nextSignal(this, &ChunkWorker::progressed);
        if (!self)
            co_return false;
    }
}

QCoro::Task<> ChunkWorker::finish() {
    QPointer<ChunkWorker> self(this);
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (;;) {
        QString failure;
        {
            const std::lock_guard lock(mutex_);
            if (!done_) {
                ownerWaiting_ = true;
            } else if (failure_.isEmpty()) {
                co_return;
            } else {
                failure = failure_;
            }
        }
        if (!failure.isEmpty())
            throw Error(failure);
        co_await nextSignal(this, &ChunkWorker::progressed);
        if (!self)
            throw Error(QStringLiteral("the worker was stopped"));
    }
}

void ChunkWorker::wakeOwnerLocked() {
    if (!ownerWaiting_)
        return;
    ownerWaiting_ = false;
    QMetaObject::invokeMethod(this, &ChunkWorker::progressed, Qt::QueuedConnection);
}

void ChunkWorker::run(const char* threadName) {
    nameThisThread(threadName);
    try {
        // Once woken, the thread takes chunk after chunk until none is left.
        bool draining = false;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex_);
                // While draining, the next chunk is taken without waiting; only the first pass or
                // an empty queue blocks until a batch, the end or a stop.
                if (!draining || queue_.empty())
                    changed_.wait(lock,
                                  [this] { return stopping_ || ending_ || queued_ >= batchBytes; });
                // A stop breaks at once. Otherwise an empty queue after the wait means ending_ was
                // set and every chunk has been consumed.
                if (stopping_ || queue_.empty())
                    break;
                chunk = std::move(queue_.front());
                queue_.pop_front();
                draining = true;
            }
            consume_(chunk);
            {
                const std::lock_guard lock(mutex_);
                queued_ -= chunk.size();
                // Room is reported once a whole batch is free: with 16 MiB and 1 MiB, a waiting
                // owner resumes when queued_ falls to 15 MiB.
                if (queued_ <= maxQueued - batchBytes)
                    wakeOwnerLocked();
            }
        }
    } catch (const std::exception& error) {
        const std::lock_guard lock(mutex_);
        failure_ = QString::fromUtf8(error.what());
        if (failure_.isEmpty())
            failure_ = QStringLiteral("failed");
    }
    // Reached after the loop or a caught failure; done_ makes add() refuse chunks and lets
    // finish() return or throw.
    const std::lock_guard lock(mutex_);
    done_ = true;
    queue_.clear();
    queued_ = 0;
    wakeOwnerLocked();
}

} // namespace orv
