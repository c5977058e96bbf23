#include "morva/codecs/body/structural.h"

#include <algorithm>
#include <utility>

namespace morva::codecs::body {

using json::kLenient;
using json::kStrict;
using json::optional;
using json::required;
using json::struct_name;
using json::variant_name;

const json::Record<BodyStructuralTextRun>& json_descriptor(std::type_identity<BodyStructuralTextRun>) {
  using T = BodyStructuralTextRun;
  static const json::Record<T> d(struct_name("BodyStructuralTextRun"), kLenient,
                                 {required<&T::text>("text"), required<&T::marks>("marks")});
  return d;
}

namespace node_snapshot {

const json::Record<Element>& json_descriptor(std::type_identity<Element>) {
  static const json::Record<Element> d(variant_name("BodyStructuralNodeSnapshot", "Element"), kLenient,
                                       {required<&Element::nodeKind>("nodeKind"),
                                        required<&Element::attributes>("attributes"),
                                        required<&Element::children>("children")});
  return d;
}

const json::Record<Text>& json_descriptor(std::type_identity<Text>) {
  static const json::Record<Text> d(variant_name("BodyStructuralNodeSnapshot", "Text"), kLenient,
                                    {required<&Text::attributes>("attributes"), required<&Text::runs>("runs")});
  return d;
}

using Variant = std::variant<Element, Text>;
const json::TaggedEnum<Variant>& json_descriptor(std::type_identity<Variant>) {
  static const json::TaggedEnum<Variant> d("BodyStructuralNodeSnapshot", "storageKind", {"element", "text"});
  return d;
}

}  // namespace node_snapshot

json::Status NodeSnapshotDescriptor::read(json::Source& s, BodyStructuralNodeSnapshot& out) const {
  return json::descriptor_of<node_snapshot::Variant>().read(s, out.node);
}

void NodeSnapshotDescriptor::write(json::Writer& w, const BodyStructuralNodeSnapshot& v) const {
  json::descriptor_of<node_snapshot::Variant>().write(w, v.node);
}

const NodeSnapshotDescriptor& json_descriptor(std::type_identity<BodyStructuralNodeSnapshot>) {
  static const NodeSnapshotDescriptor d;
  return d;
}

const json::Record<BodyStructuralSubtreeSnapshot>& json_descriptor(
    std::type_identity<BodyStructuralSubtreeSnapshot>) {
  using T = BodyStructuralSubtreeSnapshot;
  static const json::Record<T> d(struct_name("BodyStructuralSubtreeSnapshot"), kLenient,
                                 {required<&T::version>("version"), required<&T::schemaVersion>("schemaVersion"),
                                  required<&T::schemaSha256>("schemaSha256"), required<&T::root>("root")});
  return d;
}

int node_snapshot_depth(const BodyStructuralNodeSnapshot& root) {
  int deepest = 0;
  std::vector<std::pair<const BodyStructuralNodeSnapshot*, int>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (const auto* e = std::get_if<node_snapshot::Element>(&node->node)) {
      for (const auto& child : e->children) {
        if (std::holds_alternative<node_snapshot::Element>(child.node)) stack.emplace_back(&child, depth + 1);
      }
    }
  }
  return deepest;
}

const json::NameEnum<BodyBlockKind>& json_descriptor(std::type_identity<BodyBlockKind>) {
  static const json::NameEnum<BodyBlockKind> d("BodyBlockKind", {{"paragraph", BodyBlockKind::kParagraph},
                                                                 {"heading", BodyBlockKind::kHeading},
                                                                 {"codeBlock", BodyBlockKind::kCodeBlock},
                                                                 {"bulletList", BodyBlockKind::kBulletList},
                                                                 {"orderedList", BodyBlockKind::kOrderedList},
                                                                 {"blockquote", BodyBlockKind::kBlockquote}});
  return d;
}

const json::Record<BodyStructuralParentGuard>& json_descriptor(std::type_identity<BodyStructuralParentGuard>) {
  using T = BodyStructuralParentGuard;
  static const json::Record<T> d(struct_name("BodyStructuralParentGuard"), kLenient,
                                 {required<&T::handle>("handle"), required<&T::expectedNodeKind>("expectedNodeKind"),
                                  required<&T::expectedAttributes>("expectedAttributes"),
                                  required<&T::expectedChildCount>("expectedChildCount")});
  return d;
}

const json::Record<BodyStructuralTargetGuard>& json_descriptor(std::type_identity<BodyStructuralTargetGuard>) {
  using T = BodyStructuralTargetGuard;
  static const json::Record<T> d(struct_name("BodyStructuralTargetGuard"), kLenient,
                                 {required<&T::handle>("handle"), required<&T::expectedParent>("expectedParent"),
                                  required<&T::expectedIndex>("expectedIndex"),
                                  required<&T::expectedSubtree>("expectedSubtree")});
  return d;
}

const json::Record<BodyStructuralInsertionGuard>& json_descriptor(
    std::type_identity<BodyStructuralInsertionGuard>) {
  using T = BodyStructuralInsertionGuard;
  static const json::Record<T> d(struct_name("BodyStructuralInsertionGuard"), kLenient,
                                 {required<&T::parent>("parent"), required<&T::index>("index"),
                                  optional<&T::expectedBeforeHandle>("expectedBeforeHandle"),
                                  optional<&T::expectedAfterHandle>("expectedAfterHandle")});
  return d;
}

const json::Record<BodyReplaceRangeGuard>& json_descriptor(std::type_identity<BodyReplaceRangeGuard>) {
  using T = BodyReplaceRangeGuard;
  static const json::Record<T> d(
      struct_name("BodyReplaceRangeGuard"), kLenient,
      {required<&T::handle>("handle"), required<&T::expectedText>("expectedText"),
       required<&T::expectedRuns>("expectedRuns"), required<&T::expectedLeafAttributes>("expectedLeafAttributes"),
       required<&T::expectedUnitAttributes>("expectedUnitAttributes"),
       required<&T::expectedParentScopeAttributes>("expectedParentScopeAttributes"),
       required<&T::expectedKind>("expectedKind"), required<&T::expectedLevel>("expectedLevel"),
       required<&T::expectedIndent>("expectedIndent"), optional<&T::expectedListId>("expectedListId"),
       optional<&T::expectedChecked>("expectedChecked"),
       required<&T::expectedParentScopeHandle>("expectedParentScopeHandle"),
       required<&T::expectedScopeIndex>("expectedScopeIndex")});
  return d;
}

const json::NameEnum<BodyStructuralDuplicateExternalPolicy>& json_descriptor(
    std::type_identity<BodyStructuralDuplicateExternalPolicy>) {
  static const json::NameEnum<BodyStructuralDuplicateExternalPolicy> d(
      "BodyStructuralDuplicateExternalPolicy", {{"reject", BodyStructuralDuplicateExternalPolicy::kReject},
                                                {"cloneOwned", BodyStructuralDuplicateExternalPolicy::kCloneOwned}});
  return d;
}

const json::NameEnum<BodyStructuralReferencePolicy>& json_descriptor(
    std::type_identity<BodyStructuralReferencePolicy>) {
  static const json::NameEnum<BodyStructuralReferencePolicy> d(
      "BodyStructuralReferencePolicy", {{"preserveAliases", BodyStructuralReferencePolicy::kPreserveAliases}});
  return d;
}

const json::Record<BodyStructuralDuplicatePolicy>& json_descriptor(
    std::type_identity<BodyStructuralDuplicatePolicy>) {
  using T = BodyStructuralDuplicatePolicy;
  static const json::Record<T> d(struct_name("BodyStructuralDuplicatePolicy"), kLenient,
                                 {required<&T::externalClones>("externalClones"),
                                  required<&T::references>("references")});
  return d;
}

const json::Record<BodyStructuralExternalOwnerCloneRequest>& json_descriptor(
    std::type_identity<BodyStructuralExternalOwnerCloneRequest>) {
  using T = BodyStructuralExternalOwnerCloneRequest;
  static const json::Record<T> d(
      struct_name("BodyStructuralExternalOwnerCloneRequest"), kStrict,
      {required<&T::nodeKind>("nodeKind"), required<&T::identityAttribute>("identityAttribute"),
       required<&T::sourceHandle>("sourceHandle"), required<&T::sourceOwnerId>("sourceOwnerId"),
       required<&T::destinationOwnerId>("destinationOwnerId")});
  return d;
}

const json::Record<BodyStructuralExternalOwnerClone>& json_descriptor(
    std::type_identity<BodyStructuralExternalOwnerClone>) {
  using T = BodyStructuralExternalOwnerClone;
  static const json::Record<T> d(
      struct_name("BodyStructuralExternalOwnerClone"), kStrict,
      {required<&T::nodeKind>("nodeKind"), required<&T::identityAttribute>("identityAttribute"),
       required<&T::sourceOwnerId>("sourceOwnerId"), required<&T::destinationOwnerId>("destinationOwnerId"),
       required<&T::sourceHandle>("sourceHandle"), required<&T::destinationHandle>("destinationHandle")});
  return d;
}

const json::Record<BodyStructuralAttributeChange>& json_descriptor(
    std::type_identity<BodyStructuralAttributeChange>) {
  using T = BodyStructuralAttributeChange;
  static const json::Record<T> d(struct_name("BodyStructuralAttributeChange"), kLenient,
                                 {required<&T::target>("target"), required<&T::attributes>("attributes")});
  return d;
}

const json::Record<BodyStructuralTransform>& json_descriptor(std::type_identity<BodyStructuralTransform>) {
  using T = BodyStructuralTransform;
  static const json::Record<T> d(struct_name("BodyStructuralTransform"), kStrict,
                                 {required<&T::target>("target"), required<&T::replacement>("replacement")});
  return d;
}

namespace acquisition_read {

namespace {
template <class T>
const json::Record<T>& handle_read(std::string_view variant) {
  static const json::Record<T> d(variant_name("BodyStructuralAcquisitionRead", variant), kStrict,
                                 {required<&T::requestId>("requestId"), required<&T::handle>("handle")});
  return d;
}
}  // namespace

const json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>) {
  return handle_read<TargetGuard>("TargetGuard");
}
const json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>) {
  return handle_read<ParentGuard>("ParentGuard");
}
const json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>) {
  return handle_read<SubtreeSnapshot>("SubtreeSnapshot");
}
const json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>) {
  using T = InsertionGuard;
  static const json::Record<T> d(variant_name("BodyStructuralAcquisitionRead", "InsertionGuard"), kStrict,
                                 {required<&T::requestId>("requestId"), required<&T::parentHandle>("parentHandle"),
                                  required<&T::index>("index")});
  return d;
}

const json::TaggedEnum<BodyStructuralAcquisitionRead>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRead>) {
  static const json::TaggedEnum<BodyStructuralAcquisitionRead> d(
      "BodyStructuralAcquisitionRead", "type", {"targetGuard", "insertionGuard", "parentGuard", "subtreeSnapshot"});
  return d;
}

}  // namespace acquisition_read

const json::Record<BodyStructuralAcquisitionRequest>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRequest>) {
  using T = BodyStructuralAcquisitionRequest;
  static const json::Record<T> d(struct_name("BodyStructuralAcquisitionRequest"), kStrict,
                                 {required<&T::version>("version"),
                                  required<&T::expectedStateVectorB64>("expectedStateVectorB64"),
                                  required<&T::expectedRevisionB64>("expectedRevisionB64"),
                                  required<&T::reads>("reads")});
  return d;
}

namespace acquisition_result {

namespace {
template <auto Value, class T>
const json::Record<T>& result(std::string_view variant, std::string_view value_key) {
  static const json::Record<T> d(variant_name("BodyStructuralAcquisitionResult", variant), kLenient,
                                 {required<&T::requestId>("requestId"), required<Value>(value_key)});
  return d;
}
}  // namespace

const json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>) {
  return result<&TargetGuard::guard, TargetGuard>("TargetGuard", "guard");
}
const json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>) {
  return result<&InsertionGuard::guard, InsertionGuard>("InsertionGuard", "guard");
}
const json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>) {
  return result<&ParentGuard::guard, ParentGuard>("ParentGuard", "guard");
}
const json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>) {
  return result<&SubtreeSnapshot::snapshot, SubtreeSnapshot>("SubtreeSnapshot", "snapshot");
}

const json::TaggedEnum<BodyStructuralAcquisitionResult>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionResult>) {
  static const json::TaggedEnum<BodyStructuralAcquisitionResult> d(
      "BodyStructuralAcquisitionResult", "type", {"targetGuard", "insertionGuard", "parentGuard", "subtreeSnapshot"});
  return d;
}

}  // namespace acquisition_result

const json::Record<BodyStructuralAcquisitionResponse>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionResponse>) {
  using T = BodyStructuralAcquisitionResponse;
  static const json::Record<T> d(struct_name("BodyStructuralAcquisitionResponse"), kLenient,
                                 {required<&T::version>("version"), required<&T::schemaVersion>("schemaVersion"),
                                  required<&T::schemaSha256>("schemaSha256"),
                                  required<&T::stateVectorB64>("stateVectorB64"),
                                  required<&T::revisionB64>("revisionB64"), required<&T::results>("results")});
  return d;
}

}  // namespace morva::codecs::body
