#include "sha256_worker.h"

#include "core/errors.h"
#include "sha256_stream.h"

namespace orv {

Sha256Worker::Sha256Worker() : thread_([this] { run(); }) {}

Sha256Worker::~Sha256Worker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void Sha256Worker::add(QByteArray chunk) {
    if (chunk.isEmpty())
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < maxQueued || done_; });
    if (ending_ || done_)
        return;
    queued_ += chunk.size();
    queue_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
}

QByteArray Sha256Worker::result() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    if (!failure_.isEmpty())
        throw Error(failure_);
    return digest_;
}

void Sha256Worker::run() {
    try {
        Sha256Stream hash;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || ending_ || !queue_.empty(); });
                if (stopping_)
                    break;
                if (queue_.empty()) {
                    digest_ = hash.result();
                    break;
                }
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            hash.addData(chunk);
            {
                const std::lock_guard lock(mutex_);
                queued_ -= chunk.size();
            }
            changed_.notify_all();
        }
    } catch (const std::exception& error) {
        const std::lock_guard lock(mutex_);
        failure_ = QString::fromUtf8(error.what());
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
