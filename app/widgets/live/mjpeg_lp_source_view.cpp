// The widget side of MjpegLpSource: the view it builds, the watch that reports the view's place on
// screen, and the capture of the view's picture.
#include "core/errors.h"
#include "core/log.h"
#include "mjpeg_view.h"
#include "ui/live/mjpeg_lp_source.h"

#include <QBuffer>
#include <QEvent>
#include <QImage>

namespace orv {

namespace detail {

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

namespace {

QByteArray captureShown(QObject* shown) {
    auto* view = static_cast<QWidget*>(shown);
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

} // namespace

QWidget* MjpegLpSource::buildView() {
    const auto self = shared_from_this();
    MjpegViewOptions options;
    options.url = url_;
    options.timeout = std::chrono::seconds(5);
    options.frameHook = [self](QByteArray frame) { return self->_tapFrame(std::move(frame)); };
    options.onError = [self](const QString& error) { self->streamFailed(error); };
    auto* view = new MjpegView(clock_, std::move(options));
    captureView_ = &captureShown;
    new detail::VisibilityWatch(view, weak_from_this());
    return view;
}

} // namespace orv
