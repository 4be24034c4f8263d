#include "models/device_config.h"

#include "core/json.h"
#include "fuzz_json.h"

using namespace orv;

// The camera's GET "/config" answer; what the settings cache writes back must read back alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const auto doc = fuzz::parsed(fuzz::input(data, size));
    if (!doc || !doc->is_object())
        return 0;
    try {
        const QByteArray written = json::dump(DeviceConfig::fromJson(*doc).toJson());
        const QByteArray rewritten =
            json::dump(DeviceConfig::fromJson(json::parse(written)).toJson());
        if (written != rewritten)
            std::abort();
    } catch (const FormatError&) {
    }
    return 0;
}
