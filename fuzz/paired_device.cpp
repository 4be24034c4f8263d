#include "models/ota/paired_device.h"

#include "fuzz_json.h"

using namespace orv;

// A pairing record from the secure store; what is written again must read back alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    try {
        const PairedDevice device = PairedDevice::decode(fuzz::input(data, size).toByteArray());
        const QByteArray written = device.encode();
        if (PairedDevice::decode(written).encode() != written)
            std::abort();
    } catch (const FormatError&) {
    }
    return 0;
}
