#pragma once

#include <nlohmann/json_fwd.hpp>

namespace orv {

// Wire JSON keeps key order (camera bodies, manifests) and tells 554 from 554.0. A header that
// only names it includes this; a file that reads or builds values includes core/json.h.
using Json = nlohmann::ordered_json;

} // namespace orv
