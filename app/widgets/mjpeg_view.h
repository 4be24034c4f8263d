#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "media/jpeg_decoder.h"

#include <QByteArray>
#include <QUrl>
#include <QWidget>

class QPainter;
#include <chrono>
#include <functional>
#include <optional>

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
    // Time spent decoding and presenting frames (inside paint events).
    std::chrono::microseconds paintBusy{0};
};

// Plays a multipart JPEG stream over HTTP: the stream is open while the view is on screen (it
// closes at the end of the step that hid the view, at once when the view is destroyed), frames are
// scaled to fit with their aspect ratio kept, and the area they leave is not painted (the parent's
// background shows). Frames are decoded when painted, so when several arrive between two paints
// only the newest is decoded and the view never falls behind.
class MjpegView : public QWidget {
    Q_OBJECT
public:
    MjpegView(Clock& clock, MjpegViewOptions options, QWidget* parent = nullptr);
    ~MjpegView() override;

    bool isStreaming() const;
    const MjpegViewStats& stats() const { return stats_; }
    // Where the last frame is drawn inside the view.
    QRect frameRect() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFrame(QByteArray frame);
    void onError(const QString& error);
    void paint();
    bool decodeInPlace(QPainter& painter, const QByteArray& frame);
    QRect fittedRect(QSize frame) const;

    Clock& clock_;
    MjpegViewOptions options_;
    MjpegStream* stream_;
    JpegDecoder decoder_;
    std::optional<QByteArray> pending_;
    // The frame on screen, kept to paint it again; imageCurrent_ when the decoder's image holds it.
    QByteArray lastFrame_;
    bool imageCurrent_ = false;
    MonoTime pendingAt_;
    bool hasImage_ = false;
    MjpegViewStats stats_;
};

} // namespace orv
