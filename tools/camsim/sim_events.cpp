/*
 * Serves the camera's /events stream and pushes solar charging events into every open one. The
 * constructor registers serve() as the /events route on the CamSim and starts a 15-second
 * keep-alive timer. serve() sends the event-stream head, keeps the responder in streams_, and
 * writes either the kept events after Last-Event-ID or one frame holding the current state.
 * publish() updates the camera status, numbers the event, keeps it in history_ and sends it
 * through toAll(). Every body write goes out as an HTTP chunk, and silent_ stops them all while
 * ids and history keep advancing.
 */
#include "sim_events.h"

namespace orv::sim {

namespace {

// Enough for any reconnection a test makes; older events are gone, as on the camera.
constexpr size_t keptEvents = 100;

// The body goes out chunked, as from the camera's server: its end is then a terminating chunk,
// never to be mistaken for a dropped connection.
void writeChunk(SimResponder* stream, const QByteArray& bytes) {
    // A chunk is its size in hex, CRLF, the bytes and CRLF, so 17 bytes start with "11\r\n". Empty
    // input writes nothing, because a zero-size chunk would end the body.
    if (!bytes.isEmpty())
        stream->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

} // namespace

SimEvents::SimEvents(CamSim& cam, QObject* parent) : QObject(parent), cam_(cam) {
    cam_.addRoute("/events", [this](const SimRequest& r, SimResponder* w) { serve(r, w); });
    connect(&keepAlive_, &QTimer::timeout, this, &SimEvents::sendKeepAlive);
    setKeepAliveInterval(15000);
}

qint64 SimEvents::publish(const QString& state, bool charging) {
    // The status is updated first, so a listener that connects later gets a snapshot that matches
    // this event.
    cam_.status()["solar_charging_state"] = state.toStdString();
    cam_.status()["solar_charging"] = charging;
    // Ids start at 1, and lastId_ stays 0 until the first publish.
    const qint64 id = ++lastId_;
    const QByteArray bytes = frame(id, state, charging);
    history_.push_back({id, bytes});
    // After event 101 is published, event 1 is no longer kept, so a replay can start no earlier
    // than the oldest kept event.
    if (history_.size() > keptEvents)
        history_.pop_front();
    toAll(bytes);
    return id;
}

void SimEvents::writeRaw(const QByteArray& bytes) {
    // These bytes still pass through writeChunk(), so the odd content sits inside valid chunk
    // framing.
    toAll(bytes);
}

void SimEvents::sendKeepAlive() {
    // A line starting with ':' is an SSE comment, which clients ignore apart from the traffic it
    // makes.
    toAll(": keep-alive\n\n");
}

void SimEvents::setKeepAliveInterval(int ms) {
    // Any value of 0 or less stops the timer.
    if (ms > 0)
        keepAlive_.start(ms);
    else
        keepAlive_.stop();
}

void SimEvents::setSilent(bool silent) {
    silent_ = silent;
}

void SimEvents::dropStreams() {
    // std::exchange empties streams_ before the loop, so the list is already clear while the
    // connections are aborted. No terminating chunk is sent.
    for (const QPointer<SimResponder>& stream : std::exchange(streams_, {}))
        if (stream)
            stream->closeNow();
}

void SimEvents::endStreams() {
    for (const QPointer<SimResponder>& stream : std::exchange(streams_, {}))
        if (stream) {
            // The zero-size chunk ends the body properly, and then finish() closes the connection.
            stream->write("0\r\n\r\n");
            stream->finish();
        }
}

int SimEvents::openStreams() const {
    // streams_ can hold closed or deleted responders until the next serve() prunes them, so only
    // the live, connected ones are counted.
    int open = 0;
    for (const QPointer<SimResponder>& stream : streams_)
        if (stream && stream->isOpen())
            ++open;
    return open;
}

void SimEvents::serve(const SimRequest& request, SimResponder* responder) {
    if (request.method != "GET") {
        responder->send(405, "application/json", R"({"error":"method not allowed"})");
        return;
    }
    responder->sendHead(200,
                        {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    // Dead entries are pruned only here, when a new stream arrives.
    streams_.removeIf([](const QPointer<SimResponder>& s) { return s.isNull() || !s->isOpen(); });
    streams_.append(responder);
    if (!silent_) {
        bool known = false;
        // A missing or non-numeric Last-Event-ID counts as a new listener. For example, with ids 1
        // to 8 kept, a value of 5 replays 6, 7 and 8.
        const qint64 after = request.header("Last-Event-ID").toLongLong(&known);
        if (known) {
            for (const Sent& sent : history_)
                if (sent.id > after)
                    writeChunk(responder, sent.frame);
        } else {
            // A new listener learns the current state, under the latest id.
            const auto& status = cam_.status();
            // Before any publish this frame carries id 0, and an unset status gives "No" and
            // false.
            writeChunk(responder, frame(lastId_,
                                        QString::fromStdString(status.value("solar_charging_state",
                                                                            std::string("No"))),
                                        status.value("solar_charging", false)));
        }
    }
    // Emitted even when silent, once the head is out.
    emit streamOpened();
}

QByteArray SimEvents::frame(qint64 id, const QString& state, bool charging) const {
    const SimJson data{{"solar_charging_state", state.toStdString()}, {"solar_charging", charging}};
    // For example, "id: 3\nevent: solar_charging\ndata: {…}\n\n"; the blank line ends the event.
    return "id: " + QByteArray::number(id) +
           "\nevent: solar_charging\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n";
}

void SimEvents::toAll(const QByteArray& bytes) {
    if (silent_)
        return;
    // Deleted responders are skipped here but not removed from streams_.
    for (const QPointer<SimResponder>& stream : streams_)
        if (stream)
            writeChunk(stream, bytes);
}

} // namespace orv::sim
