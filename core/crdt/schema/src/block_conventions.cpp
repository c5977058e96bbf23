#include "morva/crdt/block_conventions.h"

#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/json/utf8.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
namespace schema = sevo_textkit_schema;

namespace {
const std::string* text_attr(const StoredAttrs& attrs, std::string_view key) {
  auto it = attrs.find(std::string(key));
  return it == attrs.end() ? nullptr : std::get_if<std::string>(&it->second);
}
}  // namespace

std::string block_node_kind(const StoredAttrs& attrs) {
  const std::string* kind = text_attr(attrs, kNodeKindKey);
  if (kind == nullptr) return "paragraph";
  if (*kind == "bulletListItem") return "listItem";
  return *kind;
}

std::string block_handle(std::string_view block_id) { return support::base64_encode(support::as_bytes(block_id)); }

std::string text_child_handle(std::string_view block_id, uint32_t segment) {
  return block_handle(std::string(block_id) + ":text:" + std::to_string(segment));
}

std::optional<uint32_t> text_child_index(std::string_view handle) {
  auto bytes = support::base64_decode(handle);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!support::json::is_utf8(text)) return std::nullopt;
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string_view before = std::string_view(text).substr(0, colon);
  if (before.size() < 5 || before.substr(before.size() - 5) != ":text") return std::nullopt;
  std::string_view digits = std::string_view(text).substr(colon + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kMaxUtf16) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

CompatStatus store_mark_spans(BlockSnapshot& block, std::vector<MarkSpan> spans) {
  // The writer cannot fail on these records (marks hold only texts), so
  // nothing here reports MalformedPersistedMarks.
  if (spans.empty()) {
    block.attrs.erase(std::string(kMarksKey));
  } else {
    block.attrs[std::string(kMarksKey)] = mark_spans_json(spans);
  }
  return {};
}

CompatResult<std::vector<TextSegment>> inline_text_segments(const BlockSnapshot& block) {
  std::vector<std::string_view> pieces = split_all(block.text, kObjectReplacementUtf8);
  if (pieces.size() - 1 != block.children.size()) {
    return fail(SevoTextKitCompatError::invalid_rich_edit("inline atom placeholders do not match child blocks"));
  }
  std::vector<TextSegment> out;
  uint32_t start = 0;
  for (std::string_view piece : pieces) {
    uint32_t length = utf16_length(piece);
    out.push_back({start, length});
    start = saturating_add(saturating_add(start, length), 1);
  }
  return out;
}

bool children_are_inline_nodes(const std::vector<BlockSnapshot>& children) {
  if (children.empty()) return false;
  for (const BlockSnapshot& child : children) {
    auto s = schema::node_schema(block_node_kind(child.attrs));
    if (!s || !s->get().is_inline || !s->get().atom) return false;
  }
  return true;
}

uint64_t projected_child_count(const BlockSnapshot& block) {
  const uint64_t n = block.children.size();
  if (children_are_inline_nodes(block.children)) {
    auto segments = inline_text_segments(block);
    if (!segments) return n;
    uint64_t count = n;
    for (const TextSegment& s : *segments) count += s.length != 0 ? 1 : 0;
    return count;
  }
  auto it = block.attrs.find(std::string(kTextlessKey));
  if (it != block.attrs.end()) {
    if (const bool* textless = std::get_if<bool>(&it->second)) return n + (*textless ? 0 : 1);
  }
  return n + 1;
}

std::string inline_node_plain_text(const StoredAttrs& attrs) {
  std::string kind = block_node_kind(attrs);
  if (kind == "hardBreak") return "\n";
  if (kind == "mention") {
    const std::string* label = text_attr(attrs, "label");
    if (label != nullptr && !label->empty()) return "@" + *label;
  }
  return {};
}

StoredAttrs declared_stored_attributes(std::string_view kind, const StoredAttrs& attrs, bool drop_block_id) {
  StoredAttrs out;
  auto s = schema::node_schema(kind);
  if (!s) return out;
  for (const auto& [key, value] : attrs) {
    if (schema::is_private_attribute_key(key)) continue;
    if (drop_block_id && key == "blockId") continue;
    if (s->get().attributes.count(key) == 0) continue;
    out.emplace(key, value);
  }
  return out;
}

BlockSnapshot plain_text_block(std::string text) {
  return BlockSnapshot{sevo_body::new_block_id(), std::move(text), {}, {}};
}

BlockSnapshot textless_container_block(std::string_view kind, StoredAttrs attrs, std::vector<BlockSnapshot> children) {
  attrs[std::string(kNodeKindKey)] = std::string(kind);
  attrs[std::string(kTextlessKey)] = true;
  return BlockSnapshot{sevo_body::new_block_id(), {}, std::move(attrs), std::move(children)};
}

BlockSnapshot column_list_block(std::vector<BlockSnapshot> columns) {
  return textless_container_block("columnList", {}, std::move(columns));
}

bool is_list_container_kind(std::string_view kind) {
  return kind == "bulletList" || kind == "orderedList" || kind == "taskList";
}

bool is_column_placeable_kind(std::string_view kind) {
  if (kind == "columnList" || kind == "listItem" || kind == "taskItem" || kind == "column") return false;
  return schema::block_node_kinds().count(kind) > 0;
}

}  // namespace morva::crdt::sevo_textkit_compat
