/*
 * Feeds the input to an event-stream parser twice, once whole and once in seeded pieces, and stops
 * on any difference in the events, the last event id or the failure flag. Each event from the
 * whole run then goes through the solar-charging update reader.
 */
#include "fuzz_support.h"
#include "services/events/event_stream_parser.h"
#include "services/events/solar_charging_update.h"

using namespace orv;

namespace {

struct Outcome {
    QList<StreamEvent> events;
    std::optional<qint64> lastEventId;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

// Chunks can be any range of byte views. A fresh parser on each call keeps the two runs from
// sharing state.
template <typename Chunks> Outcome parse(const Chunks& chunks) {
    Outcome outcome;
    EventStreamParser parser;
    for (const QByteArrayView chunk : chunks)
        outcome.events += parser.feed(chunk);
    outcome.lastEventId = parser.lastEventId();
    outcome.failed = parser.failed();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const QByteArrayView body = fuzz::input(data, size);
    const Outcome whole = parse(std::vector<QByteArrayView>{body});
    const Outcome chunked = parse(fuzz::chunksOf(body));
    fuzz::expectSame(whole == chunked, "stream events");
    for (const StreamEvent& event : whole.events)
        SolarChargingUpdate::fromEvent(event.name, event.data);
    return 0;
}
