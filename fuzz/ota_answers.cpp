#include "core/http_client.h"
#include "core/json.h"
#include "fuzz_json.h"
#include "models/ota/local_ota_records.h"
#include "models/ota/wire_text.h"

using namespace orv;

// An answer of the camera's update service, as its client reads every one of them: the body
// decoded by its content type, anything but an object taken as an empty one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    HttpResponse response;
    response.status = 200;
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    response.body = fuzz::input(data, size).toByteArray();
    Json answer = Json::object();
    try {
        const auto decoded = response.decoded();
        if (const Json* value = std::get_if<Json>(&decoded); value && value->is_object())
            answer = *value;
    } catch (const FormatError&) {
        return 0;
    }
    LocalOtaStatus::fromJson(answer);
    wireText(json::find(answer, "device_nonce"));
    wireText(json::find(answer, "device_id"));
    wireText(json::find(answer, "error"));
    try {
        OtaProgress::fromJson(answer);
    } catch (const FormatError&) {
    }
    return 0;
}
