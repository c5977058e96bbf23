#include "morva/crdt/body_codecs.h"

namespace morva::crdt {

namespace json = support::json;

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
