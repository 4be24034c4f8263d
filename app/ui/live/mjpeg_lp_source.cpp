#include "mjpeg_lp_source.h"

#include "core/guarded.h"
#include "core/log.h"
#include "platform/wake_lock.h"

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

QByteArray MjpegLpSource::_tapFrame(QByteArray frame) {
    return _frameTap().process(std::move(frame));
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
        shownView_ = const_cast<QObject*>(view);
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
    QObject* view = shownView_;
    if (!view || !captureView_)
        return {};
    return captureView_(view);
}

} // namespace orv
