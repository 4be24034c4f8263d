#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "media/frame_decode_worker.h"

#include <QByteArray>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>

namespace orv {

class MjpegStream;

struct MjpegViewOptions {
    QUrl url;
    Duration timeout = std::chrono::seconds(5);
    HttpHeaders headers;
    // Called with every complete frame before it is shown; what it returns is shown.
    std::function<QByteArray(QByteArray)> frameHook;
    // Called with the error when the stream fails; the view then shows nothing.
    std::function<void(const QString&)> onError;
};

// What the view did since it was made, for the benchmark and the tests.
struct MjpegViewStats {
    quint64 framesReceived = 0;
    quint64 framesShown = 0;
    quint64 decodeFailures = 0;
    // Time from a shown frame's last byte to the end of the paint that showed it.
    std::chrono::microseconds latencySum{0};
    std::chrono::microseconds latencyMax{0};
    // Time the view's own work took on the UI thread: taking frames, taking decoded pictures
    // and painting them.
    std::chrono::microseconds uiBusy{0};
};

// Plays a multipart JPEG stream over HTTP: the stream is open while the view is on screen (it
// closes at the end of the step that hid the view, at once when the view is destroyed), frames are
// scaled to fit with their aspect ratio kept, and the area they leave is not painted (the parent's
// background shows). Frames are decoded off the UI thread, at the size they are shown; when several
// arrive while one is decoded only the newest waits, so the view never falls behind. A picture
// decoded for another size, or before a hide or a stream error, is not shown.
class MjpegView : public QWidget {
    Q_OBJECT
public:
    MjpegView(Clock& clock, MjpegViewOptions options, QWidget* parent = nullptr);
    ~MjpegView() override;

    bool isStreaming() const;
    // A decoded frame is on screen.
    bool hasFrame() const { return !shown_.image.isNull(); }
    const MjpegViewStats& stats() const { return stats_; }
    // Starts the figures again, so that a measurement can leave out the stream's start.
    void resetStats() { stats_ = {}; }
    // Where the frame on screen is drawn inside the view.
    QRect frameRect() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFrame(QByteArray frame);
    void onError(const QString& error);
    void onDecoded(const DecodedFrame& frame);
    void submit(QByteArray frame, MonoTime arrivedAt, bool fresh);
    void forgetFrames();
    // Decodes the last frame again when the view's size or pixel ratio changed since.
    void followSize();
    void paint();
    QRect fittedRect(QSize frame) const;
    void addBusy(MonoTime began);

    Clock& clock_;
    MjpegViewOptions options_;
    MjpegStream* stream_;
    FrameDecodeWorker* worker_;
    // The newest frame handed to the worker, kept to decode it again at a new size.
    QByteArray lastFrame_;
    // What the worker was last asked for; results of any other generation are dropped.
    quint64 generation_ = 0;
    QSize requestedBox_;
    qreal requestedRatio_ = 0;
    DecodedFrame shown_;
    // The shown picture came from a frame not yet counted as shown.
    bool freshUnpainted_ = false;
    MjpegViewStats stats_;
};

} // namespace orv
