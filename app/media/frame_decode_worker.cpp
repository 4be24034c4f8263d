#include "frame_decode_worker.h"

#include "core/thread_name.h"
#include "media/jpeg_decoder.h"

#include <QMetaObject>
#include <utility>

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

FrameDecodeWorker::FrameDecodeWorker(QObject* parent) : QObject(parent) {}

FrameDecodeWorker::~FrameDecodeWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    // Joined before QObject's destructor, which drops the deliveries still queued for us.
    if (thread_.joinable())
        thread_.join();
}

void FrameDecodeWorker::prepare(QSize size, qreal devicePixelRatio) {
    if (size.isEmpty())
        return;
    {
        const std::lock_guard lock(mutex_);
        prepareFor_ = (QSizeF(size) * devicePixelRatio).toSize();
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void FrameDecodeWorker::submit(FrameDecodeJob job) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = std::move(job);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void FrameDecodeWorker::dropWaiting() {
    const std::lock_guard lock(mutex_);
    waiting_.reset();
}

void FrameDecodeWorker::run() {
    nameThisThread("orv-decode");
    JpegDecoder decoder;
    bool warming = false;
    for (;;) {
        std::optional<FrameDecodeJob> job;
        std::optional<QSize> prepareFor;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this, warming] {
                return stopping_ || warming || waiting_.has_value() || prepareFor_.has_value();
            });
            if (stopping_)
                return;
            prepareFor = std::exchange(prepareFor_, std::nullopt);
            job = std::exchange(waiting_, std::nullopt);
        }
        if (prepareFor) {
            decoder.prepare(*prepareFor);
            warming = true;
        }
        // The buffers are readied only while no frame waits, a slice per turn, so that a frame
        // arriving meanwhile waits for one slice at most.
        if (!job) {
            warming = warming && decoder.warmUpStep();
            continue;
        }
        DecodedFrame frame = decodeJob(decoder, *job);
        job.reset();
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)] { emit decoded(frame); }, Qt::QueuedConnection);
    }
}

} // namespace orv
