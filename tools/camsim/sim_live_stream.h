#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace orv::sim {

class CamSim;
class SimResponder;

// One connection to the live stream, with its open and close times (real milliseconds since
// the epoch) and what ended it: "closed" (either side closed it, or the camera went away),
// "takeover" (a second client connected while this one was open) or "dropped" (on command).
struct SimStreamConnection {
    QByteArray res;
    qint64 openedAtMs = 0;
    std::optional<qint64> closedAtMs;
    QByteArray closedBy;
};

// The camera's live stream, "/stream_lp.mjpeg?res=fhd|720p": multipart JPEG at the camera's
// frame rate from a pre-encoded loop of test pictures, to one client at a time (a new client
// takes the stream over and the previous connection is dropped). Faults on command: stall (the
// connection stays, nothing is sent), drop the client, answer 503, slow down. The same commands
// are served on "/sim/stream?action=..." for manual runs of the program.
class SimLiveStream : public QObject {
    Q_OBJECT
public:
    static constexpr int loopLength = 24;
    static constexpr QByteArrayView boundary = "orvframe";

    explicit SimLiveStream(CamSim& camera, QObject* parent = nullptr);

    void setFps(int fps);
    // Unpaced, frames go out only through pushFrames, so that a test knows how many were sent.
    void setPaced(bool paced);
    void pushFrames(int count);
    void stall() { stalled_ = true; }
    void resume() { stalled_ = false; }
    void dropClient();
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    // Stretches the frame interval by `factor` (1 is the normal rate).
    void setSlowdown(int factor);
    // Replaces the loop for every resolution, e.g. with frames of another aspect ratio.
    void setFrames(QList<QByteArray> frames) { custom_ = std::move(frames); }

    bool hasClient() const;
    int connections() const { return connections_; }
    int framesSent() const { return framesSent_; }
    // Every stream connection in the order they were opened.
    const QList<SimStreamConnection>& connectionLog() const { return log_; }
    // The most connections that were open at the same moment (a takeover counts as two).
    int mostOpenAtOnce() const { return mostOpenAtOnce_; }

    // The pre-encoded loop for "fhd" (1920x1080) or "720p" (1280x720), made once per process.
    static const QList<QByteArray>& loopFor(const QByteArray& res);

signals:
    void clientConnected();
    // A connection of the log opened or closed.
    void connectionLogged(int index);

private:
    void serve(const QByteArray& query, SimResponder* responder);
    void control(const QByteArray& query, SimResponder* responder);
    void sendNext();
    void restartTimer();
    void logClosed(int index, const QByteArray& by);

    QTimer timer_;
    QPointer<SimResponder> client_;
    const QList<QByteArray>* loop_ = nullptr;
    QList<QByteArray> custom_;
    int next_ = 0;
    int fps_ = 15;
    int slowdown_ = 1;
    bool paced_ = true;
    bool stalled_ = false;
    bool unavailable_ = false;
    int connections_ = 0;
    int framesSent_ = 0;
    QList<SimStreamConnection> log_;
    int clientIndex_ = -1;
    int mostOpenAtOnce_ = 0;
};

} // namespace orv::sim
