#include "mjpeg_lp_source.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "core/log.h"
#include "mjpeg_view.h"
#include "platform/wake_lock.h"

#include <QBuffer>
#include <QEvent>
#include <QImage>

namespace orv {

namespace detail {

// The per-frame hook: stamps the arrival and passes the frame on unchanged.
class FrameTapPreprocessor {
public:
    explicit FrameTapPreprocessor(MjpegLpSource& source) : source_(source) {}

    QByteArray process(QByteArray frame) {
        source_.lastFrameAt_ = source_.clock_.monotonicNow();
        return frame;
    }

private:
    MjpegLpSource& source_;
};

// Reports its view's entering and leaving the screen to the source, and once, right after the
// step that built the view, whether it is on screen at all: a view placed on a page hidden behind
// another one receives no show, and its stream must not be taken for a silent one.
class VisibilityWatch : public QObject {
public:
    VisibilityWatch(QWidget* view, std::weak_ptr<MjpegLpSource> source)
        : QObject(view), view_(view), source_(std::move(source)) {
        view->installEventFilter(this);
        connect(view, &QObject::destroyed, [source = source_](QObject* gone) {
            if (auto alive = source.lock())
                alive->viewGone(gone);
        });
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (auto alive = source_.lock())
                    alive->viewBuilt(view_->isVisible());
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            if (auto source = source_.lock())
                source->viewVisibility(view_, event->type() == QEvent::Show);
        return false;
    }

private:
    QWidget* view_;
    std::weak_ptr<MjpegLpSource> source_;
};

} // namespace detail

MjpegLpSource::MjpegLpSource(CamEndpoint endpoint_, QString res_, Clock& clock, WakeLock& wakeLock)
    : endpoint(std::move(endpoint_)), res(std::move(res_)), url_(endpoint.streamLp(res)),
      clock_(clock), wakeLock_(wakeLock) {}

MjpegLpSource::~MjpegLpSource() = default;

QString MjpegLpSource::streamUrl() const {
    return url_.toString();
}

QCoro::Task<> MjpegLpSource::start() {
    const auto self = shared_from_this();
    co_await _setWakelock(true);
}

QCoro::Task<> MjpegLpSource::stop() {
    const auto self = shared_from_this();
    co_await _setWakelock(false);
}

QCoro::Task<> MjpegLpSource::_setWakelock(bool on) {
    // A call still on its way counts as made: a second stop while the first one runs must not
    // release the platform's lock twice.
    if (changing_ ? on == changingTo_ : on == wakelockOn_)
        co_return;
    const auto self = shared_from_this();
    changing_ = true;
    changingTo_ = on;
    QString failure;
    try {
        co_await wakeLock_.setEnabled(on);
        wakelockOn_ = on;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (changingTo_ == on)
        changing_ = false;
    if (!failure.isNull())
        debugLog(lcUi(),
                 QStringLiteral("[MjpegLpSource] wakelock %1 failed: %2")
                     .arg(on ? QStringLiteral("enable") : QStringLiteral("disable"), failure));
}

detail::FrameTapPreprocessor& MjpegLpSource::_frameTap() {
    if (!frameTap_)
        frameTap_ = std::make_unique<detail::FrameTapPreprocessor>(*this);
    return *frameTap_;
}

QWidget* MjpegLpSource::buildView() {
    const auto self = shared_from_this();
    MjpegViewOptions options;
    options.url = url_;
    options.timeout = std::chrono::seconds(5);
    options.frameHook = [self](QByteArray frame) {
        return self->_frameTap().process(std::move(frame));
    };
    options.onError = [self](const QString& error) { self->streamFailed(error); };
    auto* view = new MjpegView(clock_, std::move(options));
    new detail::VisibilityWatch(view, weak_from_this());
    return view;
}

void MjpegLpSource::streamFailed(const QString& error) {
    debugLog(lcUi(), QStringLiteral("[MjpegLpSource] stream error: %1").arg(error));
    // Never from inside the viewer: the receiver may drop this source and its view.
    postGuarded(&context_, lcUi(), QStringLiteral("[MjpegLpSource] stream error report"), [this] {
        if (onStreamError)
            onStreamError();
    });
}

void MjpegLpSource::viewVisibility(const QObject* view, bool visibleNow) {
    if (visibleNow) {
        shownViewId_ = view;
        shownView_ = static_cast<QWidget*>(const_cast<QObject*>(view));
        if (!visible_)
            lastFrameAt_ = clock_.monotonicNow();
        visible_ = true;
        return;
    }
    if (view != shownViewId_)
        return;
    shownViewId_ = nullptr;
    shownView_ = nullptr;
    visible_ = false;
}

void MjpegLpSource::viewBuilt(bool onScreen) {
    // A view on screen has reported its show already. One off screen from the start counts
    // unless another view of this source is on screen (a hand-over, whose old view reports for
    // itself).
    if (!onScreen && shownViewId_ == nullptr)
        visible_ = false;
}

void MjpegLpSource::viewGone(const QObject* view) {
    viewVisibility(view, false);
}

QByteArray MjpegLpSource::captureFrame() {
    QWidget* view = shownView_;
    // Without a frame the capture would be a blank image, and a blank image stored as the
    // snapshot would replace the last real picture.
    const auto* player = qobject_cast<const MjpegView*>(view);
    if (!view || !view->isVisible() || (player && !player->hasFrame()))
        return {};
    try {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw Error(QStringLiteral("no image of %1x%2").arg(view->width()).arg(view->height()));
        image.setDevicePixelRatio(1.0);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            throw Error(QStringLiteral("PNG encoding failed"));
        return png;
    } catch (const std::exception& e) {
        debugLog(lcUi(), QStringLiteral("[MjpegLpSource] captureFrame failed: %1")
                             .arg(QString::fromUtf8(e.what())));
        return {};
    }
}

} // namespace orv
