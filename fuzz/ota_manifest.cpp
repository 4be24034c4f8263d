#include "models/ota/ota_manifest.h"

#include "fuzz_json.h"

using namespace orv;

// An update bundle's "manifest.json", read as the manifest check reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const auto doc = fuzz::parsed(fuzz::input(data, size));
    if (!doc || !doc->is_object())
        return 0;
    try {
        OtaManifest::fromJson(*doc);
    } catch (const FormatError&) {
    }
    return 0;
}
