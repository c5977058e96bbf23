#include "morva/crdt/body_codecs.h"

namespace morva::crdt {

namespace json = support::json;

namespace projection_requests {
const json::Record<RootPage>& json_descriptor(std::type_identity<RootPage>) {
  static const json::Record<RootPage> d(
      json::variant_name("BodyProjectionV2Request", "RootPage"), json::kLenient,
      {json::optional<&RootPage::expectedStateVectorB64>("expectedStateVectorB64"),
       json::optional<&RootPage::expectedRevisionB64>("expectedRevisionB64"),
       json::required<&RootPage::offset>("offset"), json::required<&RootPage::maxNodes>("maxNodes"),
       json::required<&RootPage::maxDepth>("maxDepth"), json::defaulted<&RootPage::includeSchema>("includeSchema")});
  return d;
}
const json::Record<ChildPage>& json_descriptor(std::type_identity<ChildPage>) {
  static const json::Record<ChildPage> d(
      json::variant_name("BodyProjectionV2Request", "ChildPage"), json::kLenient,
      {json::required<&ChildPage::expectedStateVectorB64>("expectedStateVectorB64"),
       json::required<&ChildPage::expectedRevisionB64>("expectedRevisionB64"),
       json::required<&ChildPage::parentHandle>("parentHandle"), json::required<&ChildPage::offset>("offset"),
       json::required<&ChildPage::maxNodes>("maxNodes"), json::required<&ChildPage::maxDepth>("maxDepth")});
  return d;
}
namespace {
template <class T>
std::vector<json::FieldDesc> subtree_fields() {
  return {json::required<&T::expectedStateVectorB64>("expectedStateVectorB64"),
          json::required<&T::expectedRevisionB64>("expectedRevisionB64"), json::required<&T::handle>("handle"),
          json::required<&T::maxNodes>("maxNodes"), json::required<&T::maxDepth>("maxDepth")};
}
}  // namespace
const json::Record<Subtree>& json_descriptor(std::type_identity<Subtree>) {
  static const json::Record<Subtree> d(json::variant_name("BodyProjectionV2Request", "Subtree"), json::kLenient,
                                       subtree_fields<Subtree>());
  return d;
}
const json::Record<Node>& json_descriptor(std::type_identity<Node>) {
  static const json::Record<Node> d(json::variant_name("BodyProjectionV2Request", "Node"), json::kLenient,
                                    subtree_fields<Subtree>());
  return d;
}
const json::TaggedEnum<BodyProjectionV2Request>& json_descriptor(std::type_identity<BodyProjectionV2Request>) {
  static const json::TaggedEnum<BodyProjectionV2Request> d("BodyProjectionV2Request", "type",
                                                           {"rootPage", "childPage", "subtree", "node"});
  return d;
}
}  // namespace projection_requests

namespace acquisition_reads {
namespace {
template <class T>
std::vector<json::FieldDesc> guard_fields() {
  return {json::required<&T::requestId>("requestId"), json::required<&T::handle>("handle")};
}
}  // namespace
const json::Record<TargetGuard>& json_descriptor(std::type_identity<TargetGuard>) {
  static const json::Record<TargetGuard> d(json::variant_name("BodyStructuralAcquisitionRead", "TargetGuard"),
                                           json::kStrict, guard_fields<TargetGuard>());
  return d;
}
const json::Record<InsertionGuard>& json_descriptor(std::type_identity<InsertionGuard>) {
  static const json::Record<InsertionGuard> d(
      json::variant_name("BodyStructuralAcquisitionRead", "InsertionGuard"), json::kStrict,
      {json::required<&InsertionGuard::requestId>("requestId"),
       json::required<&InsertionGuard::parentHandle>("parentHandle"), json::required<&InsertionGuard::index>("index")});
  return d;
}
const json::Record<ParentGuard>& json_descriptor(std::type_identity<ParentGuard>) {
  static const json::Record<ParentGuard> d(json::variant_name("BodyStructuralAcquisitionRead", "ParentGuard"),
                                           json::kStrict, guard_fields<TargetGuard>());
  return d;
}
const json::Record<SubtreeSnapshot>& json_descriptor(std::type_identity<SubtreeSnapshot>) {
  static const json::Record<SubtreeSnapshot> d(
      json::variant_name("BodyStructuralAcquisitionRead", "SubtreeSnapshot"), json::kStrict,
      guard_fields<TargetGuard>());
  return d;
}
const json::TaggedEnum<BodyStructuralAcquisitionRead>& json_descriptor(
    std::type_identity<BodyStructuralAcquisitionRead>) {
  static const json::TaggedEnum<BodyStructuralAcquisitionRead> d(
      "BodyStructuralAcquisitionRead", "type", {"targetGuard", "insertionGuard", "parentGuard", "subtreeSnapshot"});
  return d;
}
}  // namespace acquisition_reads

const json::Record<BodyProjectionV2Attribute>& json_descriptor(std::type_identity<BodyProjectionV2Attribute>) {
  static const json::Record<BodyProjectionV2Attribute> d(
      json::struct_name("BodyProjectionV2Attribute"), json::kLenient,
      {json::required<&BodyProjectionV2Attribute::name>("name"),
       json::required<&BodyProjectionV2Attribute::value>("value")});
  return d;
}
const json::Record<BodyProjectionV2Mark>& json_descriptor(std::type_identity<BodyProjectionV2Mark>) {
  static const json::Record<BodyProjectionV2Mark> d(
      json::struct_name("BodyProjectionV2Mark"), json::kLenient,
      {json::required<&BodyProjectionV2Mark::kind>("kind"),
       json::required<&BodyProjectionV2Mark::attributes>("attributes")});
  return d;
}
const json::Record<BodyStructuralTextRun>& json_descriptor(std::type_identity<BodyStructuralTextRun>) {
  static const json::Record<BodyStructuralTextRun> d(
      json::struct_name("BodyStructuralTextRun"), json::kLenient,
      {json::required<&BodyStructuralTextRun::text>("text"), json::required<&BodyStructuralTextRun::marks>("marks")});
  return d;
}
const json::Record<BodyStructuralSubtreeSnapshot>& json_descriptor(std::type_identity<BodyStructuralSubtreeSnapshot>) {
  static const json::Record<BodyStructuralSubtreeSnapshot> d(
      json::struct_name("BodyStructuralSubtreeSnapshot"), json::kLenient,
      {json::required<&BodyStructuralSubtreeSnapshot::version>("version"),
       json::required<&BodyStructuralSubtreeSnapshot::schema_version>("schemaVersion"),
       json::required<&BodyStructuralSubtreeSnapshot::schema_sha256>("schemaSha256"),
       json::required<&BodyStructuralSubtreeSnapshot::root>("root")});
  return d;
}

namespace {
// The two variants of a node snapshot as they travel.
struct ElementWire {
  std::string nodeKind;
  std::vector<BodyProjectionV2Attribute> attributes;
  std::vector<BodyStructuralNodeSnapshot> children;
};
struct TextWire {
  std::vector<BodyProjectionV2Attribute> attributes;
  std::vector<BodyStructuralTextRun> runs;
};
const json::Record<ElementWire>& json_descriptor(std::type_identity<ElementWire>) {
  static const json::Record<ElementWire> d(
      json::variant_name("BodyStructuralNodeSnapshot", "Element"), json::kLenient,
      {json::required<&ElementWire::nodeKind>("nodeKind"), json::required<&ElementWire::attributes>("attributes"),
       json::required<&ElementWire::children>("children")});
  return d;
}
const json::Record<TextWire>& json_descriptor(std::type_identity<TextWire>) {
  static const json::Record<TextWire> d(json::variant_name("BodyStructuralNodeSnapshot", "Text"), json::kLenient,
                                        {json::required<&TextWire::attributes>("attributes"),
                                         json::required<&TextWire::runs>("runs")});
  return d;
}
using NodeWire = std::variant<ElementWire, TextWire>;
const json::TaggedEnum<NodeWire>& node_wire_descriptor() {
  static const json::TaggedEnum<NodeWire> d("BodyStructuralNodeSnapshot", "storageKind", {"element", "text"});
  return d;
}
}  // namespace

}  // namespace morva::crdt

namespace support::json {

Status Codec<morva::crdt::BodyStructuralNodeSnapshot>::read(Source& s, morva::crdt::BodyStructuralNodeSnapshot& out) {
  using morva::crdt::BodyStructuralNodeSnapshot;
  morva::crdt::NodeWire wire;
  // Each level of children opens an object and an array in the source, so
  // the dialect's nesting bound also bounds this recursion.
  if (auto st = morva::crdt::node_wire_descriptor().read(s, wire); !st) return st;
  if (auto* e = std::get_if<morva::crdt::ElementWire>(&wire)) {
    out.storage_kind = BodyStructuralNodeSnapshot::StorageKind::kElement;
    out.node_kind = std::move(e->nodeKind);
    out.attributes = std::move(e->attributes);
    out.children = std::move(e->children);
  } else {
    auto& t = std::get<morva::crdt::TextWire>(wire);
    out.storage_kind = BodyStructuralNodeSnapshot::StorageKind::kText;
    out.attributes = std::move(t.attributes);
    out.runs = std::move(t.runs);
  }
  return {};
}

void Codec<morva::crdt::BodyStructuralNodeSnapshot>::write(Writer& w, const morva::crdt::BodyStructuralNodeSnapshot& v) {
  using morva::crdt::BodyStructuralNodeSnapshot;
  w.begin_object();
  w.key("storageKind");
  const bool element = v.storage_kind == BodyStructuralNodeSnapshot::StorageKind::kElement;
  w.string(element ? "element" : "text");
  if (element) {
    w.key("nodeKind");
    w.string(v.node_kind);
  }
  w.key("attributes");
  Codec<std::vector<morva::crdt::BodyProjectionV2Attribute>>::write(w, v.attributes);
  if (element) {
    w.key("children");
    Codec<std::vector<BodyStructuralNodeSnapshot>>::write(w, v.children);
  } else {
    w.key("runs");
    Codec<std::vector<morva::crdt::BodyStructuralTextRun>>::write(w, v.runs);
  }
  w.end_object();
}

}  // namespace support::json
