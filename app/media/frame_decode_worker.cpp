#include "frame_decode_worker.h"

#include "core/thread_name.h"
#include "media/jpeg_decoder.h"

#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {

DecodedFrame decodeJob(JpegDecoder& decoder, FrameDecodeJob& job) {
    DecodedFrame out;
    out.box = job.box;
    out.devicePixelRatio = job.devicePixelRatio;
    out.generation = job.generation;
    out.arrivedAt = job.arrivedAt;
    out.fresh = job.fresh;
    const auto frameSize = decoder.frameSizeOf(job.jpeg);
    if (!frameSize) {
        out.error = decoder.error();
        return out;
    }
    out.frameSize = *frameSize;
    QSize fitted = *frameSize;
    if (!job.box.isEmpty())
        fitted.scale(job.box, Qt::KeepAspectRatio);
    const QSize device = (QSizeF(fitted) * job.devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    out.image = decoder.decodeAt(job.jpeg, device, job.devicePixelRatio);
    if (out.image.isNull())
        out.error = decoder.error();
    return out;
}

} // namespace

// One decoding thread with its decoder, lent to one worker at a time and kept between workers.
class FrameDecodeWorker::DecodeThread {
public:
    DecodeThread() : thread_([this] { run(); }) {}
    ~DecodeThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    // A thread that waits for a worker, or a new one; its reports go to `worker` from now on.
    static std::unique_ptr<DecodeThread> lendTo(FrameDecodeWorker* worker) {
        std::unique_ptr<DecodeThread> thread;
        {
            Spares& spares = sparesOf();
            const std::lock_guard lock(spares.mutex);
            if (!spares.threads.empty()) {
                thread = std::move(spares.threads.back());
                spares.threads.pop_back();
            }
        }
        if (!thread)
            thread = std::make_unique<DecodeThread>();
        const std::lock_guard lock(thread->mutex_);
        thread->worker_ = worker;
        ++thread->lease_;
        return thread;
    }

    // Nothing more reaches the worker, nor waits for it; the thread waits for the next one.
    static void giveBack(std::unique_ptr<DecodeThread> thread) {
        {
            const std::lock_guard lock(thread->mutex_);
            thread->worker_ = nullptr;
            ++thread->lease_;
            thread->waiting_.reset();
            thread->prepareFor_.reset();
        }
        Spares& spares = sparesOf();
        const std::lock_guard lock(spares.mutex);
        spares.threads.push_back(std::move(thread));
    }

    void prepare(QSize devicePixels) {
        {
            const std::lock_guard lock(mutex_);
            prepareFor_ = devicePixels;
        }
        wake_.notify_one();
    }

    void submit(FrameDecodeJob job) {
        {
            const std::lock_guard lock(mutex_);
            waiting_ = std::move(job);
        }
        wake_.notify_one();
    }

    void dropWaiting() {
        const std::lock_guard lock(mutex_);
        waiting_.reset();
    }

private:
    // The threads whose worker has gone: never more than ever had a worker at the same time. They
    // end with the program.
    struct Spares {
        std::mutex mutex;
        std::vector<std::unique_ptr<DecodeThread>> threads;
    };
    static Spares& sparesOf() {
        static Spares spares;
        return spares;
    }

    void run() {
        nameThisThread("orv-decode");
        JpegDecoder decoder;
        bool warming = false;
        for (;;) {
            std::optional<FrameDecodeJob> job;
            std::optional<QSize> prepareFor;
            quint64 lease = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this, warming] {
                    return stopping_ || warming || waiting_.has_value() || prepareFor_.has_value();
                });
                if (stopping_)
                    return;
                prepareFor = std::exchange(prepareFor_, std::nullopt);
                job = std::exchange(waiting_, std::nullopt);
                lease = lease_;
            }
            if (prepareFor) {
                decoder.prepare(*prepareFor);
                warming = true;
            }
            // The buffers are readied only while no frame waits, a slice per turn, so that a
            // frame arriving meanwhile waits for one slice at most.
            if (!job) {
                warming = warming && decoder.warmUpStep();
                continue;
            }
            DecodedFrame frame = decodeJob(decoder, *job);
            job.reset();
            // Posted under the lock that giving the thread back takes, so that the worker the job
            // came from is still there; a later worker never gets an earlier one's frame.
            const std::lock_guard lock(mutex_);
            if (worker_ && lease == lease_)
                QMetaObject::invokeMethod(
                    worker_,
                    [worker = worker_, frame = std::move(frame)] { emit worker->decoded(frame); },
                    Qt::QueuedConnection);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    FrameDecodeWorker* worker_ = nullptr;
    // Raised whenever the thread changes hands.
    quint64 lease_ = 0;
    std::optional<FrameDecodeJob> waiting_;
    // Device pixels to ready the buffers for.
    std::optional<QSize> prepareFor_;
    bool stopping_ = false;
    // Last, so that it starts once everything it reads is there.
    std::thread thread_;
};

FrameDecodeWorker::FrameDecodeWorker(QObject* parent) : QObject(parent) {}

FrameDecodeWorker::~FrameDecodeWorker() {
    // Before QObject's destructor, which drops the deliveries already queued for us.
    if (thread_)
        DecodeThread::giveBack(std::move(thread_));
}

FrameDecodeWorker::DecodeThread& FrameDecodeWorker::thread() {
    if (!thread_)
        thread_ = DecodeThread::lendTo(this);
    return *thread_;
}

void FrameDecodeWorker::prepare(QSize size, qreal devicePixelRatio) {
    if (size.isEmpty())
        return;
    thread().prepare((QSizeF(size) * devicePixelRatio).toSize());
}

void FrameDecodeWorker::submit(FrameDecodeJob job) {
    thread().submit(std::move(job));
}

void FrameDecodeWorker::dropWaiting() {
    if (thread_)
        thread_->dropWaiting();
}

} // namespace orv
