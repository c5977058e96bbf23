#pragma once
// JSON forms of values. A container inside a value is written as the string
// "🦜:" followed by its id text; only from_json turns such strings back into
// containers.
//
// Two routes:
//  - the value tree: value_to_json_tree / json_tree_to_value, used by the
//    core in both directions (object keys sorted);
//  - the serialiser: to_json, to_json_pretty, to_json_value and from_json.
//
// The JSON library stays behind these functions and the JsonTree alias.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"
#include "support/result.h"
#include "value.h"

namespace sevo {

// The in-memory JSON tree; objects keep their keys in ascending byte order.
using JsonTree = nlohmann::json;

// Never fails: a container becomes its "🦜:" string, binary an array of
// byte numbers, NaN and infinities null.
JsonTree value_to_json_tree(SevoValue value);
// Strings stay strings (a "🦜:" prefix is not interpreted); unsigned
// integers above INT64_MAX become the nearest double. Fails only for trees
// nested deeper than kMaxValueDepth.
support::Result<SevoValue, SevoError> json_tree_to_value(const JsonTree& tree);

// Compact JSON text; map entries in the map's own order.
std::string to_json(const SevoValue& value);
// Pretty JSON text, two spaces per level.
std::string to_json_pretty(const SevoValue& value);
// The tree the serialiser builds; equal to value_to_json_tree.
JsonTree to_json_value(const SevoValue& value);
// Reads one value; only JSON white space may follow. A "🦜:" string must be a
// container id ("Invalid container id" otherwise). Malformed text and nesting
// deeper than kMaxValueDepth are DecodeErrors.
support::Result<SevoValue, SevoError> from_json(std::string_view text);

}  // namespace sevo
