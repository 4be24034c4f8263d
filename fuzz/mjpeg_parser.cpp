/*
 * Splits the input at its first newline into a Content-Type line and a body, with an empty body
 * when there is no newline. It takes the boundary from that line, or "frame" when none is found,
 * and parses the body whole and in seeded pieces, stopping when the frames or failure flag differ.
 */
#include "media/mjpeg_parser.h"

#include "fuzz_support.h"

#include <QList>

using namespace orv;

namespace {

struct Outcome {
    QList<QByteArray> frames;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

template <typename Chunks> Outcome parse(const QByteArray& boundary, const Chunks& chunks) {
    Outcome outcome;
    MjpegParser parser(boundary, [&](QByteArray frame) { outcome.frames.append(frame); });
    // Feeding stops at the first false from feed, so pieces after a failure never reach the
    // parser.
    for (const QByteArrayView chunk : chunks)
        if (!parser.feed(chunk))
            break;
    outcome.failed = parser.failed();
    return outcome;
}

} // namespace

// The input is a Content-Type line, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const QByteArrayView bytes = fuzz::input(data, size);
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QByteArray contentType = bytes.first(lineEnd < 0 ? bytes.size() : lineEnd).toByteArray();
    const QByteArrayView body = lineEnd < 0 ? QByteArrayView() : bytes.sliced(lineEnd + 1);
    const QByteArray boundary = MjpegParser::boundaryOf(contentType).value_or("frame");
    const Outcome whole = parse(boundary, std::vector<QByteArrayView>{body});
    const Outcome chunked = parse(boundary, fuzz::chunksOf(body));
    fuzz::expectSame(whole == chunked, "MJPEG frames");
    return 0;
}
