#pragma once
// Body protocol records that the schema operations build and read: projected
// attributes and marks, the engine-neutral structural snapshots of subtrees,
// and the projected nodes and pages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/body/projection.h"
#include "morva/codecs/body/selection.h"
#include "morva/codecs/body/structural.h"
#include "support/json/document.h"

namespace morva::crdt {

// Records shared with the body protocol, used here as they are.
using codecs::body::BodyProjectionV2Attribute;
using codecs::body::BodyProjectionV2Mark;
using codecs::body::BodyStructuralExternalOwnerClone;
using codecs::body::BodyStructuralHandleRemap;
using codecs::body::BodyStructuralParentGuard;
using codecs::body::BodyStructuralTextRun;
// A projected text run: the kind and value of each mark are derived views.
using BodyProjectionV2RunMark = codecs::body::BodyProjectionMark;
using BodyProjectionV2Run = codecs::body::BodyProjectionRun;

// Node and subtree snapshots: an element (kind, attributes, children) or a
// text node (attributes, runs). Trees come only from depth-limited readers.
namespace node_snapshot = codecs::body::node_snapshot;
using codecs::body::BodyStructuralNodeSnapshot;
using codecs::body::BodyStructuralSubtreeSnapshot;

struct BodyProjectionV2ListContext {
  std::string listHandle;
  std::string listKind;
  std::string itemHandle;
  uint32_t ordinal = 0;
  uint32_t depth = 0;
  friend bool operator==(const BodyProjectionV2ListContext&, const BodyProjectionV2ListContext&) = default;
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
