#include "mjpeg_view.h"

#include "media/mjpeg_stream.h"

#include <QPaintEngine>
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
    // Closed once the current step is over: a view moved to another layout is hidden and shown
    // again within one step, and keeps its connection; a view that stays hidden closes it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                stream_->close();
        },
        Qt::QueuedConnection);
}

void MjpegView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The decoder's scale follows the view's size.
    imageCurrent_ = false;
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
    lastFrame_.clear();
    hasImage_ = false;
    update();
    if (options_.onError)
        options_.onError(error);
}

QRect MjpegView::fittedRect(QSize frame) const {
    frame.scale(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame);
}

QRect MjpegView::frameRect() const {
    return hasImage_ ? fittedRect(decoder_.frameSize()) : QRect();
}

bool MjpegView::decodeInPlace(QPainter& painter, const QByteArray& frame) {
    // Only where the frame is shown unscaled, on a raster surface, and wholly inside what this
    // paint may touch: then it is decoded once, where it is shown, with no copy after it.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || device->devicePixelRatioF() != 1.0 ||
        painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    const auto sent = decoder_.frameSizeOf(frame);
    if (!sent || fittedRect(*sent).size() != *sent)
        return false;
    const QRect onDevice = painter.deviceTransform().mapRect(fittedRect(*sent));
    const QRegion clip = engine->systemClip();
    if (clip.isEmpty() || !(QRegion(onDevice) - clip).isEmpty())
        return false;
    return decoder_.decodeInto(frame, *static_cast<QImage*>(device), onDevice.topLeft());
}

void MjpegView::paintEvent(QPaintEvent*) {
    const MonoTime began = clock_.monotonicNow();
    paint();
    stats_.paintBusy +=
        std::chrono::duration_cast<std::chrono::microseconds>(clock_.monotonicNow() - began);
}

void MjpegView::paint() {
    QPainter painter(this);
    bool fresh = pending_.has_value();
    if (pending_) {
        lastFrame_ = std::move(*pending_);
        pending_.reset();
        imageCurrent_ = false;
    }
    if (lastFrame_.isEmpty())
        return;
    if (!imageCurrent_ && decodeInPlace(painter, lastFrame_)) {
        // The reused image is left behind; a repaint without a new frame decodes again.
        hasImage_ = true;
    } else {
        if (!imageCurrent_) {
            if (!decoder_.decode(lastFrame_, size() * devicePixelRatioF())) {
                ++stats_.decodeFailures;
                lastFrame_.clear();
                hasImage_ = false;
                return;
            }
            imageCurrent_ = true;
            hasImage_ = true;
        }
        const QRect target = frameRect();
        const QImage& image = decoder_.image();
        // Same size on the device: a plain copy. Otherwise scale, smoothly.
        if (image.size() != target.size() * devicePixelRatioF())
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(target), image, QRectF(image.rect()));
    }
    if (fresh) {
        ++stats_.framesShown;
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
            clock_.monotonicNow() - pendingAt_);
        stats_.latencySum += latency;
        stats_.latencyMax = std::max(stats_.latencyMax, latency);
    }
}

} // namespace orv
