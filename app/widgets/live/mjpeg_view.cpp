#include "mjpeg_view.h"

#include "media/jpeg_decoder.h"
#include "media/mjpeg_stream.h"

#include <QPainter>

namespace orv {

MjpegView::MjpegView(Clock& clock, MjpegViewOptions options, QWidget* parent)
    : QWidget(parent), clock_(clock), options_(std::move(options)),
      stream_(new MjpegStream(clock, this)), worker_(new FrameDecodeWorker(this)) {
    // Uncovered areas stay unpainted, so the parent's background (or transparency in a capture)
    // shows around the frame.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    stream_->setFrameHandler([this](QByteArray frame) { onFrame(std::move(frame)); });
    stream_->setErrorHandler([this](const QString& error) { onError(error); });
    connect(worker_, &FrameDecodeWorker::decoded, this, &MjpegView::onDecoded);
}

MjpegView::~MjpegView() {
    stream_->close();
    // The worker stops reporting before any member it could report to goes.
    delete worker_;
}

bool MjpegView::isStreaming() const {
    return stream_->isOpen();
}

void MjpegView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!stream_->isOpen()) {
        // Both of the camera's stream resolutions are 16:9: the pictures are readied at the shape
        // its frames take in the view.
        worker_->prepare(QSize(16, 9).scaled(size(), Qt::KeepAspectRatio), devicePixelRatioF());
        stream_->open(options_.url, options_.timeout, options_.headers);
    }
}

void MjpegView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed once the current step is over: a view moved to another layout is hidden and shown
    // again within one step, and keeps its connection and its picture; a view that stays hidden
    // closes it and, shown again, waits for the camera's present rather than showing its past.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                return;
            stream_->close();
            forgetFrames();
        },
        Qt::QueuedConnection);
}

void MjpegView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followSize();
}

void MjpegView::addBusy(MonoTime began) {
    stats_.uiBusy +=
        std::chrono::duration_cast<std::chrono::microseconds>(clock_.monotonicNow() - began);
}

void MjpegView::onFrame(QByteArray frame) {
    const MonoTime began = clock_.monotonicNow();
    ++stats_.framesReceived;
    if (options_.frameHook)
        frame = options_.frameHook(std::move(frame));
    lastFrame_ = frame;
    submit(std::move(frame), began, true);
    addBusy(began);
}

void MjpegView::submit(QByteArray frame, MonoTime arrivedAt, bool fresh) {
    const QSize box = size();
    const qreal ratio = devicePixelRatioF();
    if (box != requestedBox_ || ratio != requestedRatio_) {
        // Pictures on their way for the old size would be stretched: they are dropped.
        ++generation_;
        requestedBox_ = box;
        requestedRatio_ = ratio;
    }
    worker_->submit({std::move(frame), box, ratio, generation_, arrivedAt, fresh});
}

void MjpegView::followSize() {
    if (!lastFrame_.isEmpty() &&
        (size() != requestedBox_ || devicePixelRatioF() != requestedRatio_))
        submit(lastFrame_, clock_.monotonicNow(), false);
}

void MjpegView::forgetFrames() {
    ++generation_;
    worker_->dropWaiting();
    lastFrame_.clear();
    shown_ = {};
    freshUnpainted_ = false;
    update();
}

void MjpegView::onError(const QString& error) {
    forgetFrames();
    if (options_.onError)
        options_.onError(error);
}

void MjpegView::onDecoded(const DecodedFrame& frame) {
    if (frame.generation != generation_)
        return;
    const MonoTime began = clock_.monotonicNow();
    if (frame.image.isNull()) {
        // A frame we cannot read is skipped; the picture before it stays until the next one.
        if (frame.fresh)
            ++stats_.decodeFailures;
    } else {
        shown_ = frame;
        freshUnpainted_ = freshUnpainted_ || frame.fresh;
        update();
    }
    addBusy(began);
}

QRect MjpegView::fittedRect(QSize frame) const {
    frame.scale(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame);
}

QRect MjpegView::frameRect() const {
    return hasFrame() ? fittedRect(shown_.frameSize) : QRect();
}

void MjpegView::paintEvent(QPaintEvent*) {
    const MonoTime began = clock_.monotonicNow();
    // A change of the pixel ratio (the window moved to another screen) shows up here first.
    followSize();
    paint();
    addBusy(began);
}

void MjpegView::paint() {
    if (!hasFrame())
        return;
    QPainter painter(this);
    const QRect target = frameRect();
    const qreal ratio = devicePixelRatioF();
    const QSize onDevice = (QSizeF(target.size()) * ratio).toSize();
    if (shown_.image.size() == onDevice) {
        // Decoded for this size: a plain copy.
        painter.drawImage(target.topLeft(), shown_.image);
    } else {
        // Until the picture for the new size arrives, the one there is scaled smoothly, with the
        // frame's aspect ratio, and copied whole so that its edges stay opaque.
        QImage scaled = scaledBilinear(shown_.image, onDevice);
        scaled.setDevicePixelRatio(ratio);
        painter.drawImage(target.topLeft(), scaled);
    }
    painter.end();
    if (freshUnpainted_) {
        freshUnpainted_ = false;
        ++stats_.framesShown;
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
            clock_.monotonicNow() - shown_.arrivedAt);
        stats_.latencySum += latency;
        stats_.latencyMax = std::max(stats_.latencyMax, latency);
    }
}

} // namespace orv
