#include "chunk_worker.h"

#include "errors.h"

namespace orv {

ChunkWorker::ChunkWorker(std::function<void(const QByteArray&)> consume)
    : consume_(std::move(consume)), thread_([this] { run(); }) {}

ChunkWorker::~ChunkWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

bool ChunkWorker::add(QByteArray chunk) {
    std::unique_lock lock(mutex_);
    if (chunk.isEmpty())
        return failure_.isEmpty();
    changed_.wait(lock, [this] { return queued_ < maxQueued || done_; });
    if (ending_ || done_)
        return failure_.isEmpty();
    const bool wasShort = queued_ < batchBytes;
    queued_ += chunk.size();
    queue_.push_back(std::move(chunk));
    const bool wake = wasShort && queued_ >= batchBytes;
    lock.unlock();
    if (wake)
        changed_.notify_all();
    return true;
}

void ChunkWorker::finish() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    if (!failure_.isEmpty())
        throw Error(failure_);
}

void ChunkWorker::run() {
    try {
        // Once woken, the thread takes chunk after chunk until none is left.
        bool draining = false;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex_);
                if (!draining || queue_.empty())
                    changed_.wait(lock,
                                  [this] { return stopping_ || ending_ || queued_ >= batchBytes; });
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
            }
            changed_.notify_all();
        }
    } catch (const std::exception& error) {
        const std::lock_guard lock(mutex_);
        failure_ = QString::fromUtf8(error.what());
        if (failure_.isEmpty())
            failure_ = QStringLiteral("failed");
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
        queue_.clear();
        queued_ = 0;
    }
    changed_.notify_all();
}

} // namespace orv
