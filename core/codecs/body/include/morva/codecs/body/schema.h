#pragma once
// Records of the editor schema file the core carries: each node kind with
// its attributes and their default values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// One attribute of a node kind. "defaultValue" must be present; null is a
// value.
struct RawAttribute {
  std::string name;
  json::Document defaultValue;
  friend bool operator==(const RawAttribute&, const RawAttribute&) = default;
};
const json::Record<RawAttribute>& json_descriptor(std::type_identity<RawAttribute>);

struct RawNode {
  std::string nodeKind;
  std::vector<RawAttribute> attributes;  // absent: none
  std::optional<std::string> content;
  std::optional<std::string> group;
  bool inline_ = false;  // key "inline"
  bool atom = false;
  friend bool operator==(const RawNode&, const RawNode&) = default;
};
const json::Record<RawNode>& json_descriptor(std::type_identity<RawNode>);

// Only "nodes" is read; every other key of the file is skipped.
struct RawSchema {
  std::vector<RawNode> nodes;
  friend bool operator==(const RawSchema&, const RawSchema&) = default;
};
const json::Record<RawSchema>& json_descriptor(std::type_identity<RawSchema>);

json::Result<RawSchema> read_raw_schema(std::string_view text);

}  // namespace morva::codecs::body
