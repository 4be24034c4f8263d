#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orv {

// SHA-256 of a stream of chunks, computed on a thread of its own while the chunks still arrive,
// so that the thread receiving them only hands them over and the hash is ready soon after the
// last one. Chunks are shared, not copied; at most `maxQueued` bytes wait, beyond that add()
// waits for the hash to catch up, so memory stays bounded however fast the chunks come.
class Sha256Worker {
public:
    static constexpr qint64 maxQueued = 16 * 1024 * 1024;

    Sha256Worker();
    // Stops and joins the thread; what was still queued is dropped.
    ~Sha256Worker();
    Sha256Worker(const Sha256Worker&) = delete;
    Sha256Worker& operator=(const Sha256Worker&) = delete;

    void add(QByteArray chunk);
    // The 32-byte digest of every chunk added, once the thread has hashed them all; the worker
    // takes no more chunks after it. Raises the hashing's failure.
    QByteArray result();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool ending_ = false;
    bool stopping_ = false;
    bool done_ = false;
    QByteArray digest_;
    QString failure_;
    std::thread thread_;
};

} // namespace orv
