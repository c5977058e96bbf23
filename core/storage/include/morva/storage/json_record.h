#pragma once
// Small readers for the JSON records the store keeps (behind these
// functions sits nlohmann-json). They are strict where the stored formats
// need it: one document with nothing but white space after it, and no key
// given twice in the record's own object.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "morva/error/error.h"

namespace morva::json_record {

// Parses one document; `Serialization` for bad JSON or a repeated key in
// the top-level object.
error::Result<nlohmann::json> parse_record(std::string_view text);

// A required string member; `Serialization` "missing field `name`" or
// "invalid type: ..." otherwise.
error::Result<std::string> required_string(const nlohmann::json& obj, const char* name);
// An optional member that is a string or null (absent reads as null).
error::Result<std::optional<std::string>> optional_string(const nlohmann::json& obj,
                                                          const char* name);

}  // namespace morva::json_record
