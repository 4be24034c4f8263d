#pragma once

#include "core/clock.h"
#include "models/cam_endpoint.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace orv {

class WakeLock;

namespace detail {
class FrameTapPreprocessor;
class VisibilityWatch;
} // namespace detail

// One live MJPEG stream of one camera. It holds the screen wake lock between start and stop,
// builds the view that plays the stream (the view owns the connection), stamps every frame's
// arrival, tracks whether its view is on screen and hands stream failures to whoever set
// onStreamError. Made with std::make_shared: the views and the callbacks keep it alive.
class MjpegLpSource : public std::enable_shared_from_this<MjpegLpSource> {
public:
    // Throws InvalidAddressError when the endpoint's address cannot make a stream URL: a source
    // that could never play is not made, and its maker reports the failure.
    MjpegLpSource(CamEndpoint endpoint, QString res, Clock& clock, WakeLock& wakeLock);
    ~MjpegLpSource();
    MjpegLpSource(const MjpegLpSource&) = delete;
    MjpegLpSource& operator=(const MjpegLpSource&) = delete;

    const CamEndpoint endpoint;
    const QString res;

    QString streamUrl() const;
    QCoro::Task<> start();
    QCoro::Task<> stop();
    // A new view playing the stream; the caller owns it. At most one view is on screen at a time.
    // Defined beside the view, with the widgets: the source itself draws nothing.
    QWidget* buildView();
    // The view on screen as a PNG at one pixel per logical pixel, areas without picture
    // transparent; empty when no view is on screen.
    QByteArray captureFrame();

    bool wakelockOn() const { return wakelockOn_; }
    // Monotonic, so that a change of the wall clock neither hides nor fakes a stalled stream.
    std::optional<MonoTime> lastFrameAt() const { return lastFrameAt_; }
    bool visible() const { return visible_; }

    std::function<void()> onStreamError;

private:
    friend class detail::FrameTapPreprocessor;
    friend class detail::VisibilityWatch;

    QCoro::Task<> _setWakelock(bool on);
    detail::FrameTapPreprocessor& _frameTap();
    QByteArray _tapFrame(QByteArray frame);
    void streamFailed(const QString& error);
    void viewVisibility(const QObject* view, bool visibleNow);
    void viewBuilt(bool onScreen);
    void viewGone(const QObject* view);

    const QUrl url_;
    Clock& clock_;
    WakeLock& wakeLock_;
    bool wakelockOn_ = false;
    bool changing_ = false;
    bool changingTo_ = false;
    std::optional<MonoTime> lastFrameAt_;
    bool visible_ = true;
    std::unique_ptr<detail::FrameTapPreprocessor> frameTap_;
    // The view that last reported itself on screen; only its reports count, so that on a
    // hand-over between two views the old one's late "hidden" cannot stick.
    const QObject* shownViewId_ = nullptr;
    QPointer<QObject> shownView_;
    // How a view of this source is captured; left by buildView, the one maker of its views.
    QByteArray (*captureView_)(QObject* view) = nullptr;
    QObject context_;
};

} // namespace orv
