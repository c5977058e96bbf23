#pragma once
// JSON forms of values. A container inside a value is written as the string
// "🦜:" followed by its id text; only the deserialiser (from_json,
// read_json_value) turns such strings back into containers.
//
// Two routes:
//  - the value tree: value_to_json_tree / json_tree_to_value, used by the
//    core in both directions (object keys sorted);
//  - the serialiser: to_json, to_json_pretty, to_json_value and from_json.
//
// Text is read and written with the project's strict JSON toolkit; the tree
// is the toolkit's Document.
#include <string>
#include <string_view>

#include "sevo/common/error.h"
#include "support/json/document.h"
#include "support/json/source.h"
#include "support/result.h"
#include "sevo/common/value.h"

namespace sevo {

// The in-memory JSON tree; objects keep their keys in ascending byte order.
using JsonTree = support::json::Document;

// How deep JSON holding a value may nest: the value depth limit, so that
// anything read is never too deep (outermost array or object = 1).
inline constexpr support::json::Dialect kValueJsonDialect{static_cast<int>(kMaxValueDepth), false,
                                                          false};

// Never fails: a container becomes its "🦜:" string, binary an array of
// byte numbers, NaN and infinities null.
JsonTree value_to_json_tree(SevoValue value);
// Strings stay strings (a "🦜:" prefix is not interpreted); unsigned
// integers above INT64_MAX become the nearest double. Fails only for trees
// nested deeper than kMaxValueDepth ("recursion limit exceeded").
support::Result<SevoValue, SevoError> json_tree_to_value(const JsonTree& tree);

// Compact JSON text; map entries in the map's own order.
std::string to_json(const SevoValue& value);
// Pretty JSON text, two spaces per level.
std::string to_json_pretty(const SevoValue& value);
// The tree the serialiser builds; equal to value_to_json_tree.
JsonTree to_json_value(const SevoValue& value);
// Reads one value; only JSON white space may follow. A "🦜:" string must be a
// container id ("Invalid container id" otherwise). Malformed text and nesting
// deeper than kMaxValueDepth are DecodeErrors carrying the reader's message
// and position.
support::Result<SevoValue, SevoError> from_json(std::string_view text);

// The deserialiser of from_json over any toolkit source, for records that
// carry values: reads the value at the source's cursor. Nesting is bounded
// by the source's dialect and by kMaxValueDepth.
support::json::Result<SevoValue> read_json_value(support::json::Source& src);

}  // namespace sevo
