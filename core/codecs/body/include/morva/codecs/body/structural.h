#pragma once
// Structural records of the body protocol: engine-neutral subtree snapshots,
// the guards that state what the editor last saw, duplicate policies and
// external owner clones, attribute changes and transforms.
//
// Readers check form and types only; the command applier compares guards
// with the body and enforces policies.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/codecs/body/projection.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// ---- Snapshots.

// One run of text with the marks that cover all of it.
struct BodyStructuralTextRun {
  std::string text;
  std::vector<BodyProjectionV2Mark> marks;
  friend bool operator==(const BodyStructuralTextRun&, const BodyStructuralTextRun&) = default;
};
const json::Record<BodyStructuralTextRun>& json_descriptor(std::type_identity<BodyStructuralTextRun>);

struct BodyStructuralNodeSnapshot;

namespace node_snapshot {
// An element node with its kind, attributes and children.
struct Element {
  std::string nodeKind;
  std::vector<BodyProjectionV2Attribute> attributes;
  std::vector<BodyStructuralNodeSnapshot> children;
  friend bool operator==(const Element&, const Element&) = default;
};
const json::Record<Element>& json_descriptor(std::type_identity<Element>);

struct Text {
  std::vector<BodyProjectionV2Attribute> attributes;
  std::vector<BodyStructuralTextRun> runs;
  friend bool operator==(const Text&, const Text&) = default;
};
const json::Record<Text>& json_descriptor(std::type_identity<Text>);
}  // namespace node_snapshot

// One node of a subtree snapshot, internally tagged by "storageKind"
// ("element" or "text"). A struct around the variant, because an element's
// children are node snapshots again.
struct BodyStructuralNodeSnapshot {
  std::variant<node_snapshot::Element, node_snapshot::Text> node;
  friend bool operator==(const BodyStructuralNodeSnapshot&, const BodyStructuralNodeSnapshot&) = default;
};
// Reads and writes the tagged form of the node.
struct NodeSnapshotDescriptor {
  json::Status read(json::Source& s, BodyStructuralNodeSnapshot& out) const;
  void write(json::Writer& w, const BodyStructuralNodeSnapshot& v) const;
};
const NodeSnapshotDescriptor& json_descriptor(std::type_identity<BodyStructuralNodeSnapshot>);

// One whole subtree with the snapshot format and editor schema it was taken
// under.
struct BodyStructuralSubtreeSnapshot {
  uint32_t version = 0;
  uint32_t schemaVersion = 0;
  std::string schemaSha256;
  BodyStructuralNodeSnapshot root;
  friend bool operator==(const BodyStructuralSubtreeSnapshot&, const BodyStructuralSubtreeSnapshot&) = default;
};
const json::Record<BodyStructuralSubtreeSnapshot>& json_descriptor(
    std::type_identity<BodyStructuralSubtreeSnapshot>);

// Element levels of a node snapshot (a node without element children is 1).
// Iterative, so any tree built in memory can be measured.
int node_snapshot_depth(const BodyStructuralNodeSnapshot& root);

// The block type a rich edit asks for.
enum class BodyBlockKind { kParagraph, kHeading, kCodeBlock, kBulletList, kOrderedList, kBlockquote };
const json::NameEnum<BodyBlockKind>& json_descriptor(std::type_identity<BodyBlockKind>);

// ---- Guards.

struct BodyStructuralParentGuard {
  std::string handle;
  std::string expectedNodeKind;
  std::vector<BodyProjectionV2Attribute> expectedAttributes;
  uint32_t expectedChildCount = 0;
  friend bool operator==(const BodyStructuralParentGuard&, const BodyStructuralParentGuard&) = default;
};
const json::Record<BodyStructuralParentGuard>& json_descriptor(std::type_identity<BodyStructuralParentGuard>);

struct BodyStructuralTargetGuard {
  std::string handle;
  BodyStructuralParentGuard expectedParent;
  uint32_t expectedIndex = 0;
  BodyStructuralSubtreeSnapshot expectedSubtree;
  friend bool operator==(const BodyStructuralTargetGuard&, const BodyStructuralTargetGuard&) = default;
};
const json::Record<BodyStructuralTargetGuard>& json_descriptor(std::type_identity<BodyStructuralTargetGuard>);

struct BodyStructuralInsertionGuard {
  BodyStructuralParentGuard parent;
  uint32_t index = 0;
  std::optional<std::string> expectedBeforeHandle;
  std::optional<std::string> expectedAfterHandle;
  friend bool operator==(const BodyStructuralInsertionGuard&, const BodyStructuralInsertionGuard&) = default;
};
const json::Record<BodyStructuralInsertionGuard>& json_descriptor(std::type_identity<BodyStructuralInsertionGuard>);

// What a text range replacement expects of one block: its text leaf, the
// unit that holds the leaf and the parent scope. Only read.
struct BodyReplaceRangeGuard {
  std::string handle;
  std::string expectedText;
  std::vector<BodyProjectionRun> expectedRuns;
  std::vector<BodyProjectionV2Attribute> expectedLeafAttributes;
  std::vector<BodyProjectionV2Attribute> expectedUnitAttributes;
  std::vector<BodyProjectionV2Attribute> expectedParentScopeAttributes;
  std::string expectedKind;
  uint32_t expectedLevel = 0;
  uint32_t expectedIndent = 0;
  std::optional<std::string> expectedListId;
  std::optional<bool> expectedChecked;
  std::string expectedParentScopeHandle;
  uint32_t expectedScopeIndex = 0;
  friend bool operator==(const BodyReplaceRangeGuard&, const BodyReplaceRangeGuard&) = default;
};
const json::Record<BodyReplaceRangeGuard>& json_descriptor(std::type_identity<BodyReplaceRangeGuard>);

// ---- Duplicate policies and external owner clones.

enum class BodyStructuralDuplicateExternalPolicy { kReject, kCloneOwned };
const json::NameEnum<BodyStructuralDuplicateExternalPolicy>& json_descriptor(
    std::type_identity<BodyStructuralDuplicateExternalPolicy>);

enum class BodyStructuralReferencePolicy { kPreserveAliases };
const json::NameEnum<BodyStructuralReferencePolicy>& json_descriptor(
    std::type_identity<BodyStructuralReferencePolicy>);

struct BodyStructuralDuplicatePolicy {
  BodyStructuralDuplicateExternalPolicy externalClones = BodyStructuralDuplicateExternalPolicy::kReject;
  BodyStructuralReferencePolicy references = BodyStructuralReferencePolicy::kPreserveAliases;
  friend bool operator==(const BodyStructuralDuplicatePolicy&, const BodyStructuralDuplicatePolicy&) = default;
};
const json::Record<BodyStructuralDuplicatePolicy>& json_descriptor(
    std::type_identity<BodyStructuralDuplicatePolicy>);

// One owner node of the source subtrees and the owner id reserved for its
// copy. Strict.
struct BodyStructuralExternalOwnerCloneRequest {
  std::string nodeKind;
  std::string identityAttribute;
  std::string sourceHandle;
  std::string sourceOwnerId;
  std::string destinationOwnerId;
  friend bool operator==(const BodyStructuralExternalOwnerCloneRequest&,
                         const BodyStructuralExternalOwnerCloneRequest&) = default;
};
const json::Record<BodyStructuralExternalOwnerCloneRequest>& json_descriptor(
    std::type_identity<BodyStructuralExternalOwnerCloneRequest>);

// One copy that was made; written by the core and read back from history.
// Strict. The two handles come last.
struct BodyStructuralExternalOwnerClone {
  std::string nodeKind;
  std::string identityAttribute;
  std::string sourceOwnerId;
  std::string destinationOwnerId;
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralExternalOwnerClone&, const BodyStructuralExternalOwnerClone&) = default;
};
const json::Record<BodyStructuralExternalOwnerClone>& json_descriptor(
    std::type_identity<BodyStructuralExternalOwnerClone>);

// ---- Attribute changes and transforms.

struct BodyStructuralAttributeChange {
  BodyStructuralTargetGuard target;
  std::vector<BodyProjectionV2Attribute> attributes;
  friend bool operator==(const BodyStructuralAttributeChange&, const BodyStructuralAttributeChange&) = default;
};
const json::Record<BodyStructuralAttributeChange>& json_descriptor(
    std::type_identity<BodyStructuralAttributeChange>);

// Strict.
struct BodyStructuralTransform {
  BodyStructuralTargetGuard target;
  BodyStructuralSubtreeSnapshot replacement;
  friend bool operator==(const BodyStructuralTransform&, const BodyStructuralTransform&) = default;
};
const json::Record<BodyStructuralTransform>& json_descriptor(std::type_identity<BodyStructuralTransform>);

// ---- Structural acquisition: the editor asks for current guards and
// snapshots, and sends them back later inside commands.

namespace acquisition_read {
// Strict variants, tagged by "type".
struct TargetGuard {
  std::string requestId;
  std::string handle;
  friend bool operator==(const TargetGuard&, const TargetGuard&) = default;
};
const json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>);
struct InsertionGuard {
  std::string requestId;
  std::string parentHandle;
  uint32_t index = 0;
  friend bool operator==(const InsertionGuard&, const InsertionGuard&) = default;
};
const json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>);
struct ParentGuard {
  std::string requestId;
  std::string handle;
  friend bool operator==(const ParentGuard&, const ParentGuard&) = default;
};
const json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>);
struct SubtreeSnapshot {
  std::string requestId;
  std::string handle;
  friend bool operator==(const SubtreeSnapshot&, const SubtreeSnapshot&) = default;
};
const json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>);
}  // namespace acquisition_read

using BodyStructuralAcquisitionRead =
    std::variant<acquisition_read::TargetGuard, acquisition_read::InsertionGuard, acquisition_read::ParentGuard,
                 acquisition_read::SubtreeSnapshot>;
namespace acquisition_read {
const json::TaggedEnum<BodyStructuralAcquisitionRead>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRead>);
}  // namespace acquisition_read

// Strict.
struct BodyStructuralAcquisitionRequest {
  uint32_t version = 0;
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::vector<BodyStructuralAcquisitionRead> reads;
  friend bool operator==(const BodyStructuralAcquisitionRequest&, const BodyStructuralAcquisitionRequest&) = default;
};
const json::Record<BodyStructuralAcquisitionRequest>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRequest>);

namespace acquisition_result {
// One result per read, of the read's variant, written with the read's tag.
struct TargetGuard {
  std::string requestId;
  BodyStructuralTargetGuard guard;
  friend bool operator==(const TargetGuard&, const TargetGuard&) = default;
};
const json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>);
struct InsertionGuard {
  std::string requestId;
  BodyStructuralInsertionGuard guard;
  friend bool operator==(const InsertionGuard&, const InsertionGuard&) = default;
};
const json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>);
struct ParentGuard {
  std::string requestId;
  BodyStructuralParentGuard guard;
  friend bool operator==(const ParentGuard&, const ParentGuard&) = default;
};
const json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>);
struct SubtreeSnapshot {
  std::string requestId;
  BodyStructuralSubtreeSnapshot snapshot;
  friend bool operator==(const SubtreeSnapshot&, const SubtreeSnapshot&) = default;
};
const json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>);
}  // namespace acquisition_result

using BodyStructuralAcquisitionResult =
    std::variant<acquisition_result::TargetGuard, acquisition_result::InsertionGuard, acquisition_result::ParentGuard,
                 acquisition_result::SubtreeSnapshot>;
namespace acquisition_result {
const json::TaggedEnum<BodyStructuralAcquisitionResult>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionResult>);
}  // namespace acquisition_result

struct BodyStructuralAcquisitionResponse {
  uint32_t version = 1;
  uint32_t schemaVersion = 1;
  std::string schemaSha256;
  std::string stateVectorB64;
  std::string revisionB64;
  std::vector<BodyStructuralAcquisitionResult> results;  // in the order of the reads
  friend bool operator==(const BodyStructuralAcquisitionResponse&, const BodyStructuralAcquisitionResponse&) = default;
};
const json::Record<BodyStructuralAcquisitionResponse>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionResponse>);

}  // namespace morva::codecs::body
