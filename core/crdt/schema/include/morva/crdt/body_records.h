#pragma once
// Body protocol records that the schema operations build and read: projected
// attributes and marks, and the engine-neutral structural snapshots of
// subtrees. Their JSON codecs belong to the body protocol codecs; only the
// fields are fixed here.
#include <cstdint>
#include <optional>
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

namespace morva::crdt {

struct BodyStructuralHandleRemap {
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralHandleRemap&, const BodyStructuralHandleRemap&) = default;
};

struct BodyStructuralExternalOwnerClone {
  std::string nodeKind;
  std::string identityAttribute;
  std::string sourceOwnerId;
  std::string destinationOwnerId;
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralExternalOwnerClone&, const BodyStructuralExternalOwnerClone&) = default;
};

struct BodyProjectionV2ListContext {
  std::string listHandle;
  std::string listKind;
  std::string itemHandle;
  uint32_t ordinal = 0;
  uint32_t depth = 0;
  friend bool operator==(const BodyProjectionV2ListContext&, const BodyProjectionV2ListContext&) = default;
};

struct BodyStructuralParentGuard {
  std::string handle;
  std::string expectedNodeKind;
  std::vector<BodyProjectionV2Attribute> expectedAttributes;
  uint32_t expectedChildCount = 0;
  friend bool operator==(const BodyStructuralParentGuard&, const BodyStructuralParentGuard&) = default;
};

// A projected text run: the kind and value of each mark are derived views.
struct BodyProjectionV2RunMark {
  std::string kind;
  std::optional<std::string> value;
  std::vector<BodyProjectionV2Attribute> attributes;
  friend bool operator==(const BodyProjectionV2RunMark&, const BodyProjectionV2RunMark&) = default;
};

struct BodyProjectionV2Run {
  uint32_t locationUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::vector<BodyProjectionV2RunMark> marks;
  friend bool operator==(const BodyProjectionV2Run&, const BodyProjectionV2Run&) = default;
};

struct BodyProjectionV2Node {
  enum class StorageKind : uint8_t { kElement, kText };
  std::string handle;
  StorageKind storageKind = StorageKind::kElement;
  std::string parentHandle;
  uint32_t childIndex = 0;
  uint32_t childCount = 0;
  bool childrenComplete = false;
  std::string nodeKind;
  std::vector<BodyProjectionV2Attribute> attributes;
  bool schemaKnown = true;
  bool is_inline = false;
  bool atom = false;
  bool editable = true;
  std::optional<std::string> blockId;
  std::optional<uint32_t> level;
  std::optional<bool> checked;
  std::optional<BodyProjectionV2ListContext> listContext;
  std::optional<std::string> text;
  std::vector<BodyProjectionV2Run> runs;
  std::vector<std::string> omissions;
  friend bool operator==(const BodyProjectionV2Node&, const BodyProjectionV2Node&) = default;
};

struct BodyProjectionV2Page {
  uint32_t version = 2;
  uint32_t schemaVersion = 1;
  std::string schemaSha256;
  std::string stateVectorB64;
  std::string revisionB64;
  std::string rootHandle;
  uint32_t offset = 0;
  uint32_t totalChildren = 0;
  bool hasMore = false;
  bool nodesComplete = true;
  bool schemaComplete = true;
  uint32_t unknownNodeCount = 0;
  std::vector<std::string> roots;
  std::vector<BodyProjectionV2Node> nodes;
  // The schema member is filled by the projection itself, never here.
};

}  // namespace morva::crdt
