#pragma once

#include "core/errors.h"
#include "core/json.h"

#include <QString>

namespace orv {

// The text form of a wire value: a text as it stands, a number or a boolean in its JSON spelling,
// so that a camera or a manifest writing a version as a number still reads as text. Null and a
// missing value give an empty text.
inline QString wireText(const Json* value) {
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return json::text(value->get_ref<const std::string&>());
    return json::text(value->dump());
}

} // namespace orv
