#pragma once

#include "cam_sim.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace orv::sim {

// The camera's event stream GET "/events": server-sent events named "solar_charging" with
// numeric ids, keep-alive comments, and a replay of the events after "Last-Event-ID". Faults
// before the answer (refusal, 404, a silent accept, a drop) come from CamSim's scripts; the
// faults of an open stream are here.
class SimEvents : public QObject {
    Q_OBJECT
public:
    explicit SimEvents(CamSim& cam, QObject* parent = nullptr);

    // Changes the camera's charging and announces it with the next id on every open stream.
    // Returns the id.
    qint64 publish(const QString& state, bool charging);
    // Bytes as they are, to every open stream (odd framing, oversized lines).
    void writeRaw(const QByteArray& bytes);
    void sendKeepAlive();
    // Real milliseconds between keep-alive comments; 0 sends none.
    void setKeepAliveInterval(int ms);
    // A hung camera: streams stay open, new ones get their head, and nothing more is written
    // (events are still kept for a later replay).
    void setSilent(bool silent);
    // Drops every open stream without an end, or ends each one normally.
    void dropStreams();
    void endStreams();

    int openStreams() const;
    qint64 lastId() const { return lastId_; }

signals:
    void streamOpened();

private:
    struct Sent {
        qint64 id;
        QByteArray frame;
    };

    void serve(const SimRequest& request, SimResponder* responder);
    QByteArray frame(qint64 id, const QString& state, bool charging) const;
    void toAll(const QByteArray& bytes);

    CamSim& cam_;
    QList<QPointer<SimResponder>> streams_;
    std::deque<Sent> history_;
    qint64 lastId_ = 0;
    bool silent_ = false;
    QTimer keepAlive_;
};

} // namespace orv::sim
