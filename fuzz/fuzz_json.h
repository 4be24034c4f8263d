#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "fuzz_support.h"

#include <optional>

namespace orv::fuzz {

// The document as the program parses it; nullopt when it refuses the text with its own clear
// error. Any other exception escapes and counts as a fault.
inline std::optional<Json> parsed(QByteArrayView bytes) {
    try {
        return json::parse(bytes);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

} // namespace orv::fuzz
