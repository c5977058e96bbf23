#pragma once
// JSON forms of the body protocol records the core reads and writes here:
// editor selections, projection requests, structural acquisition reads,
// structural node and subtree snapshots, and version entries. Readers take
// members in any order, refuse duplicates, missing members and wrong types,
// and nest no deeper than the body protocol's bound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "morva/crdt/body_records.h"
#include "morva/crdt/history_tokens.h"
#include "support/json/json.h"

namespace morva::crdt {

namespace projection_requests {
struct RootPage {
  std::optional<std::string> expectedStateVectorB64;
  std::optional<std::string> expectedRevisionB64;
  uint32_t offset = 0;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
  bool includeSchema = false;
};
struct ChildPage {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string parentHandle;
  uint32_t offset = 0;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
};
struct Subtree {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string handle;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
};
struct Node : Subtree {};
const support::json::Record<RootPage>& json_descriptor(std::type_identity<RootPage>);
const support::json::Record<ChildPage>& json_descriptor(std::type_identity<ChildPage>);
const support::json::Record<Subtree>& json_descriptor(std::type_identity<Subtree>);
const support::json::Record<Node>& json_descriptor(std::type_identity<Node>);
using BodyProjectionV2Request = std::variant<RootPage, ChildPage, Subtree, Node>;
const support::json::TaggedEnum<BodyProjectionV2Request>& json_descriptor(
    std::type_identity<BodyProjectionV2Request>);
}  // namespace projection_requests
using projection_requests::BodyProjectionV2Request;

namespace acquisition_reads {
struct TargetGuard {
  std::string requestId;
  std::string handle;
};
struct InsertionGuard {
  std::string requestId;
  std::string parentHandle;
  uint32_t index = 0;
};
struct ParentGuard : TargetGuard {};
struct SubtreeSnapshot : TargetGuard {};
const support::json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>);
const support::json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>);
const support::json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>);
const support::json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>);
using BodyStructuralAcquisitionRead = std::variant<TargetGuard, InsertionGuard, ParentGuard, SubtreeSnapshot>;
const support::json::TaggedEnum<BodyStructuralAcquisitionRead>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRead>);
}  // namespace acquisition_reads
using acquisition_reads::BodyStructuralAcquisitionRead;

const support::json::Record<BodyProjectionV2Attribute>& json_descriptor(std::type_identity<BodyProjectionV2Attribute>);
const support::json::Record<BodyProjectionV2Mark>& json_descriptor(std::type_identity<BodyProjectionV2Mark>);
const support::json::Record<BodyStructuralTextRun>& json_descriptor(std::type_identity<BodyStructuralTextRun>);
const support::json::Record<BodyStructuralSubtreeSnapshot>& json_descriptor(
    std::type_identity<BodyStructuralSubtreeSnapshot>);

}  // namespace morva::crdt

namespace support::json {
// Node snapshots are tagged by "storageKind" ("element" or "text").
template <>
struct Codec<morva::crdt::BodyStructuralNodeSnapshot> {
  static Status read(Source& s, morva::crdt::BodyStructuralNodeSnapshot& out);
  static void write(Writer& w, const morva::crdt::BodyStructuralNodeSnapshot& v);
};
}  // namespace support::json

namespace morva::crdt {
template <class T>
support::json::Result<T> read_body_record(std::string_view text) {
  return support::json::read_text<T>(text, support::json::kBodyProtocol);
}
template <class T>
std::string write_body_record(const T& value) {
  return support::json::write_text(value);
}
}  // namespace morva::crdt
