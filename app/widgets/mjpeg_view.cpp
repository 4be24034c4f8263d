#include "mjpeg_view.h"

#include "media/mjpeg_stream.h"

#include <QPaintEvent>
#include <QPainter>

namespace orv {

MjpegView::MjpegView(Clock& clock, MjpegViewOptions options, QWidget* parent)
    : QWidget(parent), clock_(clock), options_(std::move(options)),
      stream_(new MjpegStream(clock, this)) {
    // Uncovered areas stay unpainted, so the parent's background (or transparency in a capture)
    // shows around the frame.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    stream_->setFrameHandler([this](QByteArray frame) { onFrame(std::move(frame)); });
    stream_->setErrorHandler([this](const QString& error) { onError(error); });
}

MjpegView::~MjpegView() {
    stream_->close();
}

bool MjpegView::isStreaming() const {
    return stream_->isOpen();
}

void MjpegView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!stream_->isOpen())
        stream_->open(options_.url, options_.timeout, options_.headers);
}

void MjpegView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stream_->close();
}

void MjpegView::onFrame(QByteArray frame) {
    ++stats_.framesReceived;
    if (options_.frameHook)
        frame = options_.frameHook(std::move(frame));
    // A newer frame replaces one not yet painted: we show the camera's present, not its past.
    pending_ = std::move(frame);
    pendingAt_ = clock_.monotonicNow();
    update();
}

void MjpegView::onError(const QString& error) {
    pending_.reset();
    hasImage_ = false;
    update();
    if (options_.onError)
        options_.onError(error);
}

QRect MjpegView::frameRect() const {
    if (!hasImage_)
        return {};
    QSize size = decoder_.frameSize();
    size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void MjpegView::paintEvent(QPaintEvent*) {
    bool fresh = false;
    if (pending_) {
        const QByteArray frame = std::move(*pending_);
        pending_.reset();
        const QSize target = size() * devicePixelRatioF();
        if (decoder_.decode(frame, target)) {
            hasImage_ = true;
            fresh = true;
        } else {
            ++stats_.decodeFailures;
        }
    }
    if (!hasImage_)
        return;
    QPainter painter(this);
    const QRect target = frameRect();
    const QImage& image = decoder_.image();
    // Same size on the device: a plain copy. Otherwise scale, smoothly.
    if (image.size() != target.size() * devicePixelRatioF())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), image, QRectF(image.rect()));
    if (fresh) {
        ++stats_.framesShown;
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
            clock_.monotonicNow() - pendingAt_);
        stats_.latencySum += latency;
        stats_.latencyMax = std::max(stats_.latencyMax, latency);
        emit framePainted();
    }
}

} // namespace orv
