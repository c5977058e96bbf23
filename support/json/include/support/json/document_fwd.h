#pragma once
// The name of the plain value tree, for headers that only pass documents
// along; include document.h to build, read or print one.
#include <nlohmann/json_fwd.hpp>

namespace support::json {

using Document = nlohmann::json;

}  // namespace support::json
