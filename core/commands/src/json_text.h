#pragma once
// The few JSON text operations the commands need, kept behind two functions
// so that the parser can be swapped for the project's strict toolkit.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "morva/error/error.h"

namespace morva::commands::json_text {

// One JSON document; `Serialization` with the parser's message otherwise.
error::Result<nlohmann::json> parse(std::string_view text);
// Compact text (no white space); `Serialization` for strings that are not UTF-8.
error::Result<std::string> dump_compact(const nlohmann::json& value);

}  // namespace morva::commands::json_text
