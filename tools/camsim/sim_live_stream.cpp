/*
 * Serves the simulated camera's MJPEG live stream on one route and its fault commands on another,
 * writing multipart JPEG parts to one responder at a time. A QTimer paces sendNext while paced and
 * a client is open; unpaced, frames leave only through pushFrames. serve resets client_, loop_ and
 * next_ for each newcomer and appends a log entry whose index the responder's handlers later
 * close. Any change to pacing, rate or client must go through restartTimer so the timer matches
 * the state.
 */
#include "sim_live_stream.h"

#include "cam_sim.h"
#include "jpeg_encoder.h"

#include <QDateTime>
#include <QUrlQuery>

namespace orv::sim {

namespace {

// Picture index i runs 0 to loopLength-1, so each loop holds 24 distinct encoded frames.
QList<QByteArray> encodeLoop(int width, int height) {
    QList<QByteArray> frames;
    for (int i = 0; i < SimLiveStream::loopLength; ++i)
        frames.append(encodeJpeg(testPicture(width, height, i)));
    return frames;
}

} // namespace

SimLiveStream::SimLiveStream(CamSim& camera, QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SimLiveStream::sendNext);
    camera.addRoute("/stream_lp.mjpeg", [this](const SimRequest& request, SimResponder* responder) {
        serve(request.query, responder);
    });
    camera.addRoute("/sim/stream", [this](const SimRequest& request, SimResponder* responder) {
        control(request.query, responder);
    });
}

const QList<QByteArray>& SimLiveStream::loopFor(const QByteArray& res) {
    if (res == "fhd") {
        // A function-local static is built on first use only, so each resolution is encoded once;
        // any res other than "fhd" gets the 720p loop.
        static const QList<QByteArray> fhd = encodeLoop(1920, 1080);
        return fhd;
    }
    static const QList<QByteArray> hd = encodeLoop(1280, 720);
    return hd;
}

void SimLiveStream::setFps(int fps) {
    // Clamping to 1 keeps restartTimer from dividing by zero.
    fps_ = std::max(1, fps);
    restartTimer();
}

void SimLiveStream::setPaced(bool paced) {
    paced_ = paced;
    restartTimer();
}

void SimLiveStream::setSlowdown(int factor) {
    slowdown_ = std::max(1, factor);
    restartTimer();
}

void SimLiveStream::restartTimer() {
    // The interval is 1000 * slowdown / fps in whole milliseconds, e.g. 15 fps gives 66 ms, and
    // slowdown 3 gives 200 ms.
    if (paced_ && hasClient())
        timer_.start(1000 * slowdown_ / fps_);
    else
        timer_.stop();
}

bool SimLiveStream::hasClient() const {
    // client_ is a QPointer, so it reads null once the responder is destroyed.
    return client_ && client_->isOpen();
}

void SimLiveStream::dropClient() {
    if (client_) {
        // Logging before closeNow records "dropped"; the "closed" that the closed handler writes
        // later is ignored because the entry is already closed.
        logClosed(clientIndex_, "dropped");
        client_->closeNow();
    }
    client_ = nullptr;
    restartTimer();
}

void SimLiveStream::logClosed(int index, const QByteArray& by) {
    // An index of -1 means no client was ever served; a closed entry keeps its first reason.
    if (index < 0 || log_[index].closedAtMs)
        return;
    log_[index].closedAtMs = QDateTime::currentMSecsSinceEpoch();
    log_[index].closedBy = by;
    emit connectionLogged(index);
}

void SimLiveStream::serve(const QByteArray& query, SimResponder* responder) {
    if (unavailable_) {
        responder->send(503, "text/plain", "busy");
        return;
    }
    const QByteArray res = QUrlQuery(QString::fromLatin1(query)).queryItemValue("res").toLatin1();
    if (res != "fhd" && res != "720p") {
        responder->send(400, "text/plain", "unknown resolution");
        return;
    }
    // The camera streams to one client: the newcomer takes over.
    if (client_) {
        // The old and the new connection are open together for a moment, which counts as two.
        mostOpenAtOnce_ = std::max(mostOpenAtOnce_, 2);
        logClosed(clientIndex_, "takeover");
        client_->closeNow();
    }
    client_ = responder;
    // loop_ points at a static list, so it stays valid across clients.
    loop_ = &loopFor(res);
    next_ = 0;
    ++connections_;
    mostOpenAtOnce_ = std::max(mostOpenAtOnce_, 1);
    log_.append({res, QDateTime::currentMSecsSinceEpoch(), std::nullopt, {}});
    // Each handler below captures its own index, so a late close marks that connection, not the
    // current one.
    const int index = int(log_.size()) - 1;
    clientIndex_ = index;
    emit connectionLogged(index);
    responder->sendHead(
        200, {{"Content-Type", "multipart/x-mixed-replace; boundary=" + boundary.toByteArray()},
              {"Cache-Control", "no-cache"}});
    connect(responder, &SimResponder::closed, this, [this, index] {
        logClosed(index, "closed");
        restartTimer();
    });
    // Covers a responder that is destroyed without emitting closed.
    connect(responder, &QObject::destroyed, this, [this, index] { logClosed(index, "closed"); });
    restartTimer();
    emit clientConnected();
}

void SimLiveStream::control(const QByteArray& query, SimResponder* responder) {
    const QUrlQuery items(QString::fromLatin1(query));
    const QString action = items.queryItemValue("action");
    if (action == "stall")
        stall();
    else if (action == "resume")
        resume();
    else if (action == "drop")
        dropClient();
    else if (action == "unavailable")
        setUnavailable(true);
    else if (action == "available")
        setUnavailable(false);
    else if (action == "slow")
        setSlowdown(items.queryItemValue("factor").toInt());
    else {
        responder->send(400, "text/plain", "unknown action");
        return;
    }
    responder->send(200, "text/plain", "ok");
}

void SimLiveStream::pushFrames(int count) {
    // Each call may send nothing (stalled, no client, no frames), so count is an upper bound on
    // frames sent.
    for (int i = 0; i < count; ++i)
        sendNext();
}

void SimLiveStream::sendNext() {
    if (!hasClient() || stalled_)
        return;
    // loop_ is set whenever hasClient holds, since client_ is only set in serve.
    const QList<QByteArray>& frames = custom_.isEmpty() ? *loop_ : custom_;
    if (frames.isEmpty())
        return;
    // The index wraps, e.g. with 24 frames next_ 25 sends frame 1.
    const QByteArray& jpeg = frames[next_ % frames.size()];
    // Like the camera, skip a frame rather than queue without end for a client that reads
    // slower than we send (only when paced: a test pushing frames wants every one of them).
    if (paced_ && client_->pendingBytes() > 2 * jpeg.size())
        return;
    // next_ advances only when a frame is written, so a skipped frame is tried again.
    ++next_;
    ++framesSent_;
    client_->write("--" + boundary.toByteArray() +
                   "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                   QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
}

} // namespace orv::sim
