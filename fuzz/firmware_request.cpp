/*
 * Reads the same bytes as a firmware request twice, in one feed and in seeded pieces, and stops
 * when the two requests differ.
 */
#include "services/ota/firmware_request.h"

#include "fuzz_support.h"

using namespace orv;

namespace {

// These five fields must all match for the two reads to count as the same request.
bool same(const FirmwareRequest& a, const FirmwareRequest& b) {
    return a.state == b.state && a.status == b.status && a.reason == b.reason &&
           a.method == b.method && a.target == b.target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const QByteArrayView bytes = fuzz::input(data, size);
    FirmwareRequestReader whole;
    whole.feed(bytes);
    FirmwareRequestReader chunked;
    for (const QByteArrayView chunk : fuzz::chunksOf(bytes))
        chunked.feed(chunk);
    fuzz::expectSame(same(whole.request(), chunked.request()), "firmware request");
    return 0;
}
