#include "models/cam_status.h"

#include "core/json.h"
#include "fuzz_json.h"

using namespace orv;

// The camera's GET "/status" answer: read, written back, read again to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const auto doc = fuzz::parsed(fuzz::input(data, size));
    if (!doc || !doc->is_object())
        return 0;
    try {
        const CamStatus status = CamStatus::fromJson(*doc);
        const CamStatus again = CamStatus::fromJson(json::parse(json::dump(status.toJson())));
        if (!(again == status))
            std::abort();
    } catch (const FormatError&) {
    }
    return 0;
}
