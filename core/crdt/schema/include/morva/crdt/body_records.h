#pragma once
// Body protocol records that the schema operations build and read: projected
// attributes and marks, and the engine-neutral structural snapshots of
// subtrees. Their JSON codecs belong to the body protocol codecs; only the
// fields are fixed here.
#include <cstdint>
#include <string>
#include <vector>

#include "support/json/document.h"

namespace morva::crdt {

struct BodyProjectionV2Attribute {
  std::string name;
  support::json::Document value;
  friend bool operator==(const BodyProjectionV2Attribute&, const BodyProjectionV2Attribute&) = default;
};

struct BodyProjectionV2Mark {
  std::string kind;
  std::vector<BodyProjectionV2Attribute> attributes;
  friend bool operator==(const BodyProjectionV2Mark&, const BodyProjectionV2Mark&) = default;
};

struct BodyStructuralTextRun {
  std::string text;
  std::vector<BodyProjectionV2Mark> marks;
  friend bool operator==(const BodyStructuralTextRun&, const BodyStructuralTextRun&) = default;
};

// An element (kind, attributes, children) or a text node (attributes, runs).
// Trees come only from depth-limited readers (at most 256 levels).
struct BodyStructuralNodeSnapshot {
  enum class StorageKind : uint8_t { kElement, kText };
  StorageKind storage_kind = StorageKind::kElement;
  std::string node_kind;  // elements only
  std::vector<BodyProjectionV2Attribute> attributes;
  std::vector<BodyStructuralNodeSnapshot> children;  // elements only
  std::vector<BodyStructuralTextRun> runs;           // text nodes only
  friend bool operator==(const BodyStructuralNodeSnapshot&, const BodyStructuralNodeSnapshot&) = default;
};

struct BodyStructuralSubtreeSnapshot {
  uint32_t version = 1;
  uint32_t schema_version = 1;
  std::string schema_sha256;
  BodyStructuralNodeSnapshot root;
  friend bool operator==(const BodyStructuralSubtreeSnapshot&, const BodyStructuralSubtreeSnapshot&) = default;
};

}  // namespace morva::crdt
