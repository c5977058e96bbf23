#include "morva/crdt/structural.h"

#include <cmath>
#include <limits>

#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using Json = support::json::Document;
using E = SevoTextKitCompatError;
namespace schema = sevo_textkit_schema;

std::optional<std::string> structural_text_attribute(const std::vector<BodyProjectionV2Attribute>& attributes,
                                                     std::string_view name) {
  for (const auto& a : attributes) {
    if (a.name == name) {
      if (a.value.is_string()) return a.value.get<std::string>();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

CompatResult<BodyInlineMark> inline_mark_from_structural(const BodyProjectionV2Mark& mark) {
  const std::string& k = mark.kind;
  const bool bare = mark.attributes.empty();
  if (k == "bold") return BodyInlineMark(marks::Bold{});
  if (k == "italic") return BodyInlineMark(marks::Italic{});
  if (k == "code") return BodyInlineMark(marks::Code{});
  if (k == "underline") return BodyInlineMark(marks::Underline{});
  if (k == "strike") return BodyInlineMark(marks::Strike{});
  auto required = [&](std::string_view name, std::string_view reason) -> CompatResult<std::string> {
    if (bare) return std::string();
    auto v = structural_text_attribute(mark.attributes, name);
    if (!v) return fail(E::unsupported_rich_edit(reason));
    return std::move(*v);
  };
  if (k == "link") {
    auto href = required("href", "link without href");
    if (!href) return fail(href.error());
    // No reader defaults here: a structural link states its members.
    marks::Link link{*href, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    if (!bare) {
      link.target = structural_text_attribute(mark.attributes, "target");
      link.rel = structural_text_attribute(mark.attributes, "rel");
      link.css_class = structural_text_attribute(mark.attributes, "class");
      link.title = structural_text_attribute(mark.attributes, "title");
    }
    return BodyInlineMark(std::move(link));
  }
  if (k == "textColor") {
    auto v = required("value", "textColor without value");
    if (!v) return fail(v.error());
    return BodyInlineMark(marks::TextColor{*v});
  }
  if (k == "textHighlight") {
    auto v = required("value", "textHighlight without value");
    if (!v) return fail(v.error());
    return BodyInlineMark(marks::TextHighlight{*v});
  }
  if (k == "comment") {
    auto v = required("threadId", "comment without threadId");
    if (!v) return fail(v.error());
    return BodyInlineMark(marks::Comment{*v});
  }
  return fail(E::unsupported_rich_edit("unsupported structural inline mark"));
}

namespace {

// A JSON scalar as a stored value; nothing for arrays, objects and
// non-finite numbers.
std::optional<sevo_body::BlockAttrValue> scalar_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return sevo_body::BlockAttrValue(std::monostate{});
    case Json::value_t::boolean:
      return sevo_body::BlockAttrValue(v.get<bool>());
    case Json::value_t::number_integer:
      return sevo_body::BlockAttrValue(v.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return sevo_body::BlockAttrValue(static_cast<int64_t>(u));
      }
      return sevo_body::BlockAttrValue(static_cast<double>(u));
    }
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      return sevo_body::BlockAttrValue(d);
    }
    case Json::value_t::string:
      return sevo_body::BlockAttrValue(v.get<std::string>());
    default:
      return std::nullopt;
  }
}

std::string normalised_kind(const std::string& kind) { return kind == "bulletListItem" ? "listItem" : kind; }

bool is_inline_atom_kind(std::string_view kind) {
  auto s = schema::node_schema(kind);
  return s && s->get().is_inline && s->get().atom;
}

bool is_text_node(const BodyStructuralNodeSnapshot& n) { return std::holds_alternative<node_snapshot::Text>(n.node); }

// The normalised kind of an element node.
std::string element_kind(const node_snapshot::Element& e) { return normalised_kind(e.nodeKind); }

bool is_inline_atom_node(const BodyStructuralNodeSnapshot& n) {
  const auto* e = std::get_if<node_snapshot::Element>(&n.node);
  return e != nullptr && is_inline_atom_kind(element_kind(*e));
}

bool is_empty_text_node(const BodyStructuralNodeSnapshot& n) {
  const auto* t = std::get_if<node_snapshot::Text>(&n.node);
  if (t == nullptr || !t->attributes.empty()) return false;
  for (const auto& run : t->runs) {
    if (!run.text.empty() || !run.marks.empty()) return false;
  }
  return true;
}

CompatResult<BlockSnapshot> convert(const BodyStructuralNodeSnapshot& node, std::optional<std::string> id,
                                    uint32_t depth) {
  const auto* element = std::get_if<node_snapshot::Element>(&node.node);
  if (element == nullptr) return fail(E::unsupported_rich_edit("structural subtree root is text/inline atom"));
  if (depth > kMaxStructuralDepth) return fail(E::invalid_rich_edit("structural subtree is too deep"));
  const std::vector<BodyStructuralNodeSnapshot>& children = element->children;
  const std::string kind = element_kind(*element);
  auto found = schema::node_schema(kind);
  const bool text_model = found && found->get().content_model == schema::ContentModel::kText;
  const bool skip_first = !children.empty() && is_empty_text_node(children.front()) && !text_model;
  if (!found) return fail(E::invalid_rich_edit("unknown structural node kind"));
  const schema::NodeSchema& s = found->get();
  const size_t first = skip_first ? 1 : 0;

  if (s.content_model == schema::ContentModel::kAtom && !children.empty()) {
    return fail(E::invalid_rich_edit("structural atom cannot have children"));
  }
  if (s.content_model == schema::ContentModel::kContainer) {
    for (size_t i = first; i < children.size(); ++i) {
      if (is_text_node(children[i])) {
        return fail(E::invalid_rich_edit("structural container cannot have text children"));
      }
    }
    for (size_t i = first; i < children.size(); ++i) {
      if (is_inline_atom_node(children[i])) {
        return fail(E::invalid_rich_edit("structural container cannot have inline atoms"));
      }
    }
  }
  std::vector<std::string> child_kinds;
  bool any_inline = false;
  for (size_t i = first; i < children.size(); ++i) {
    if (const auto* e = std::get_if<node_snapshot::Element>(&children[i].node)) {
      child_kinds.push_back(element_kind(*e));
      any_inline = any_inline || is_inline_atom_kind(child_kinds.back());
    } else {
      child_kinds.emplace_back("text");
      any_inline = true;
    }
  }
  if (!schema::validate_child_kinds(kind, child_kinds)) return fail(E::schema_content_mismatch(kind));

  BlockSnapshot block;
  std::vector<MarkSpan> spans;
  bool textless = false;
  if (skip_first || !any_inline) {
    for (size_t i = first; i < children.size(); ++i) {
      auto child = convert(children[i], std::nullopt, depth + 1);
      if (!child) return fail(child.error());
      block.children.push_back(std::move(*child));
    }
    textless = !text_model;
  } else {
    uint32_t text_units = 0;
    for (const auto& c : children) {
      if (!is_text_node(c)) {
        if (!is_inline_atom_node(c)) {
          return fail(E::unsupported_rich_edit("mixed inline/block structural children"));
        }
        block.text += kObjectReplacementUtf8;
        text_units = saturating_add(text_units, 1);
        auto child = convert(c, std::nullopt, depth + 1);
        if (!child) return fail(child.error());
        block.children.push_back(std::move(*child));
        continue;
      }
      const auto& text = std::get<node_snapshot::Text>(c.node);
      if (!text.attributes.empty()) return fail(E::unsupported_rich_edit("structural text attributes"));
      for (const auto& run : text.runs) {
        const uint32_t start = text_units;
        const uint32_t length = utf16_length(run.text);
        block.text += run.text;
        text_units = saturating_add(text_units, length);
        if (length == 0 || run.marks.empty()) continue;
        MarkSpan span{start, length, {}};
        for (const auto& m : run.marks) {
          auto mark = inline_mark_from_structural(m);
          if (!mark) return fail(mark.error());
          span.marks.push_back(std::move(*mark));
        }
        spans.push_back(std::move(span));
      }
    }
  }

  auto attrs = stored_attributes_from_structural(kind, element->attributes);
  if (!attrs) return fail(attrs.error());
  block.attrs = std::move(*attrs);
  if (kind != "paragraph") block.attrs[std::string(kNodeKindKey)] = kind;
  if (!spans.empty()) {
    if (auto st = store_mark_spans(block, coalesce_mark_spans(std::move(spans))); !st) return fail(st.error());
  }
  if (textless) block.attrs[std::string(kTextlessKey)] = true;
  block.id = id ? std::move(*id) : sevo_body::new_block_id();
  return block;
}

}  // namespace

CompatResult<StoredAttrs> stored_attributes_from_structural(std::string_view kind,
                                                            const std::vector<BodyProjectionV2Attribute>& attributes) {
  schema::PublicAttrs object;
  for (const auto& a : attributes) {
    if (!object.emplace(a.name, a.value).second) {
      return fail(E::invalid_rich_edit("duplicate structural attribute"));
    }
  }
  StoredAttrs out;
  const bool known = schema::node_schema(kind).has_value();
  if (known || !object.empty()) {
    auto encoded = schema::encode_public_attrs(kind, object);
    if (encoded) {
      out = std::move(*encoded);
    } else {
      for (const auto& [name, value] : object) {
        auto scalar = scalar_of(value);
        if (!scalar) return fail(E::invalid_rich_edit("invalid structural attribute"));
        out.emplace(name, std::move(*scalar));
      }
    }
  }
  if (auto level = out.find("level"); level != out.end()) {
    auto value = std::move(level->second);
    out.erase(level);
    out[std::string(kLevelKey)] = std::move(value);
  }
  return out;
}

CompatResult<BlockSnapshot> block_from_structural_node(const BodyStructuralNodeSnapshot& node,
                                                       std::optional<std::string> id) {
  return convert(node, std::move(id), 1);
}

BodyStructuralNodeSnapshot prune_empty_text_nodes(const BodyStructuralNodeSnapshot& node) {
  const auto* element = std::get_if<node_snapshot::Element>(&node.node);
  if (element == nullptr) return node;
  node_snapshot::Element out{element->nodeKind, element->attributes, {}};
  for (const auto& c : element->children) {
    const auto* text = std::get_if<node_snapshot::Text>(&c.node);
    if (text != nullptr && text->attributes.empty() && text->runs.empty()) continue;
    out.children.push_back(prune_empty_text_nodes(c));
  }
  return BodyStructuralNodeSnapshot{std::move(out)};
}

CompatResult<std::vector<BlockSnapshot>> schema_matched_subtree_roots(
    const std::vector<BodyStructuralSubtreeSnapshot>& snapshots) {
  std::vector<BlockSnapshot> out;
  for (const auto& s : snapshots) {
    if (s.version != 1 || s.schemaVersion != 1 || s.schemaSha256 != schema::kSchemaDigest) {
      return fail(E::invalid_rich_edit("structural subtree schema mismatch"));
    }
    auto block = block_from_structural_node(s.root, std::nullopt);
    if (!block) return fail(block.error());
    out.push_back(std::move(*block));
  }
  return out;
}

CompatResult<std::vector<std::pair<std::string, sevo_body::BlockAttrValue>>> structural_attribute_entries(
    const Json& attributes) {
  std::vector<std::pair<std::string, sevo_body::BlockAttrValue>> out;
  if (!attributes.is_object()) return out;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    auto scalar = scalar_of(*it);
    if (!scalar) return fail(E::invalid_rich_edit("invalid structural attribute"));
    out.emplace_back(it.key(), std::move(*scalar));
  }
  return out;
}

std::vector<std::pair<std::string, sevo_body::BlockAttrValue>> declared_attribute_entries(std::string_view kind,
                                                                                          const StoredAttrs& attrs,
                                                                                          bool drop_block_id) {
  StoredAttrs kept = declared_stored_attributes(kind, attrs, drop_block_id);
  return {kept.begin(), kept.end()};
}

std::vector<BodyInlineMark> marks_without_kind(const std::vector<BodyInlineMark>& marks, std::string_view kind) {
  std::vector<BodyInlineMark> out;
  for (const auto& m : marks) {
    if (mark_kind_name(m) != kind) out.push_back(m);
  }
  return out;
}

CompatResult<std::vector<BlockSnapshot>> table_row_cells(const BlockSnapshot* source, uint32_t count) {
  std::vector<BlockSnapshot> out;
  for (uint32_t i = 0; i < count; ++i) {
    std::string cell_kind = "tableCell";
    if (source != nullptr && i < source->children.size()) {
      std::string k = block_node_kind(source->children[i].attrs);
      if (k == "tableHeader") {
        cell_kind = k;
      } else if (k != "tableCell") {
        return fail(E::invalid_rich_edit("tableTopology row contains a non-cell node"));
      }
    }
    // A cell holds at least one block ("block+"): an empty paragraph.
    std::vector<BlockSnapshot> content;
    content.push_back(plain_text_block({}));
    out.push_back(textless_container_block(cell_kind, {}, std::move(content)));
  }
  return out;
}

}  // namespace morva::crdt::sevo_textkit_compat
