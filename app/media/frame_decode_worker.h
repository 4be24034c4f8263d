#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

namespace orv {

// A frame to decode, fitted into `box` (logical pixels, aspect ratio kept) at `devicePixelRatio`.
struct FrameDecodeJob {
    QByteArray jpeg;
    QSize box;
    qreal devicePixelRatio = 1.0;
    // Passed through untouched, so that the receiver can tell a result that is no longer wanted.
    quint64 generation = 0;
    MonoTime arrivedAt;
    bool fresh = true;
};

struct DecodedFrame {
    // Null when the frame could not be decoded; error says why.
    QImage image;
    QString error;
    QSize frameSize;
    QSize box;
    qreal devicePixelRatio = 1.0;
    quint64 generation = 0;
    MonoTime arrivedAt;
    bool fresh = true;
};

// Decodes frames on a thread of its own, so that the thread that paints only draws ready images.
// One frame is decoded at a time and at most one waits: a newer frame replaces the waiting one,
// so the worker never falls behind a stream and holds no more than the frame it decodes, the one
// waiting, the picture it hands over and the one before (written again once it is off screen).
// Results arrive through `decoded` on the thread the worker object belongs to, in the order the
// jobs were taken. Destroying the worker ends its deliveries at once; a result not yet delivered
// by then is dropped.
//
// The thread and its decoder outlive the worker: they wait, buffers and all, for the next worker
// (the view of the next live source), which then starts on pictures already in memory. A thread per
// worker would cost more than its start: the allocator gives each new thread a heap of its own
// whenever another thread holds the one the last decoder left, and every such heap keeps the
// freed pictures of the stream before, a frame's memory or more for each recovery of live.
class FrameDecodeWorker : public QObject {
    Q_OBJECT
public:
    explicit FrameDecodeWorker(QObject* parent = nullptr);
    ~FrameDecodeWorker() override;

    // Takes a thread and has it ready its buffers for pictures of `size` (logical pixels), so
    // that the first frames of a stream are not slowed by fresh memory. It does so while no frame
    // waits: frames go first.
    void prepare(QSize size, qreal devicePixelRatio);
    void submit(FrameDecodeJob job);
    // Forgets the waiting frame, if any; the one being decoded still reports.
    void dropWaiting();

signals:
    void decoded(const orv::DecodedFrame& frame);

private:
    class DecodeThread;

    DecodeThread& thread();

    // Taken when a stream starts or with the first frame, so that a view that never plays takes
    // none.
    std::unique_ptr<DecodeThread> thread_;
};

} // namespace orv
