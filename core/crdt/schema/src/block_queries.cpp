#include "morva/crdt/block_queries.h"

#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;

bool is_textless_block(const StoredAttrs& attrs) {
  auto it = attrs.find(std::string(kTextlessKey));
  if (it == attrs.end()) return false;
  const bool* b = std::get_if<bool>(&it->second);
  return b != nullptr && *b;
}

std::string block_text_handle(std::string_view block_id) { return block_handle(std::string(block_id) + ":text"); }

std::string utf16_substring(std::string_view text, uint32_t start, uint32_t length) {
  std::vector<char16_t> units;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  const size_t end = std::min<size_t>(saturating_add(start, length), units.size());
  std::string out;
  for (size_t k = start; k < end; ++k) {
    char16_t u = units[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < end && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[k + 1]} - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

namespace {
// The byte offset of the character boundary at UTF-16 offset `offset`.
std::optional<size_t> boundary_byte(std::string_view text, uint32_t offset) {
  uint64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    if (count == offset) return i;
    if (count > offset) return std::nullopt;
    count += utf16_units(next_code_point(text, i));
  }
  if (count == offset) return text.size();
  return std::nullopt;
}
}  // namespace

std::optional<std::string_view> utf16_prefix(std::string_view text, uint32_t offset) {
  auto at = boundary_byte(text, offset);
  if (!at) return std::nullopt;
  return text.substr(0, *at);
}

std::optional<std::string_view> utf16_suffix(std::string_view text, uint32_t offset) {
  auto at = boundary_byte(text, offset);
  if (!at) return std::nullopt;
  return text.substr(*at);
}

CompatResult<std::vector<BlockSnapshot>*> children_at_block_path(std::vector<BlockSnapshot>& roots,
                                                                 const std::vector<uint32_t>& path) {
  if (path.empty()) return fail(SevoTextKitCompatError::invalid_rich_edit("block path is empty"));
  std::vector<BlockSnapshot>* list = &roots;
  for (uint32_t index : path) {
    if (index >= list->size()) return fail(SevoTextKitCompatError::invalid_rich_edit("block path is stale"));
    list = &(*list)[index].children;
  }
  return list;
}

BlockSnapshot fresh_line_block(const BlockSnapshot& templ, const ListContext& context) {
  if (!context.over_list_items) return BlockSnapshot{sevo_body::new_block_id(), {}, {}, {}};
  BlockSnapshot out{sevo_body::new_block_id(), {}, templ.attrs, {}};
  out.attrs.erase("blockId");
  out.attrs.erase(std::string(kMarksKey));
  if (context.list_kind == "taskList") out.attrs["checked"] = false;
  out.children.push_back(BlockSnapshot{sevo_body::new_block_id(), {}, {}, {}});
  return out;
}

CompatStatus set_leaf_text_and_marks(BlockSnapshot& block, bool list_item, std::string_view text,
                                     std::vector<MarkSpan> spans) {
  BlockSnapshot* leaf = &block;
  if (list_item) {
    if (block.children.empty()) {
      return fail(SevoTextKitCompatError::unsupported_rich_edit("replaceRange list item has no leaf"));
    }
    leaf = &block.children.front();
  }
  leaf->text = std::string(text);
  return store_mark_spans(*leaf, std::move(spans));
}

std::optional<std::vector<uint32_t>> find_block_path(const std::vector<BlockSnapshot>& blocks, std::string_view id) {
  // Each frame is one list being walked and the next index in it; the path
  // is the indexes of the frames below the top.
  struct Frame {
    const std::vector<BlockSnapshot>* list;
    uint32_t next;
  };
  std::vector<Frame> stack{{&blocks, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.list->size()) {
      stack.pop_back();
      continue;
    }
    const uint32_t index = top.next++;
    const BlockSnapshot& b = (*top.list)[index];
    if (b.id == id) {
      std::vector<uint32_t> path;
      for (const Frame& f : stack) path.push_back(f.next - 1);
      return path;
    }
    if (!b.children.empty()) stack.push_back({&b.children, 0});
  }
  return std::nullopt;
}

bool subtree_contains_id(std::string_view id, const BlockSnapshot& block) {
  std::vector<const BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (b->id == id) return true;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return false;
}

bool subtree_contains_optional_id(const BlockSnapshot& block, const std::optional<std::string>& id) {
  return id.has_value() && subtree_contains_id(*id, block);
}

std::optional<bool> task_item_checked(const StoredAttrs& attrs) {
  auto kind = attrs.find(std::string(kNodeKindKey));
  if (kind == attrs.end()) return std::nullopt;
  const std::string* k = std::get_if<std::string>(&kind->second);
  if (k == nullptr || *k != "taskItem") return std::nullopt;
  auto checked = attrs.find("checked");
  if (checked == attrs.end()) return std::nullopt;
  if (const bool* b = std::get_if<bool>(&checked->second)) return *b;
  return std::nullopt;
}

CompatResult<std::vector<BodyProjectionV2Attribute>> public_block_attributes(const BlockSnapshot& block) {
  const std::string kind = block_node_kind(block.attrs);
  StoredAttrs copy = block.attrs;
  if (auto level = copy.find(std::string(kLevelKey)); level != copy.end()) {
    auto value = std::move(level->second);
    copy.erase(level);
    copy["level"] = std::move(value);
  }
  auto decoded = sevo_textkit_schema::decode_public_attrs(kind, copy);
  if (!decoded) return fail(SevoTextKitCompatError::invalid_rich_edit("invalid persisted structural attribute"));
  std::vector<BodyProjectionV2Attribute> out;
  for (auto& [name, value] : *decoded) out.push_back({name, std::move(value)});
  return out;
}

BlockSnapshot wrap_in_column(BlockSnapshot block) {
  StoredAttrs attrs{{std::string(kNodeKindKey), std::string("column")},
                    {"flex", int64_t{1}},
                    {std::string(kTextlessKey), true}};
  BlockSnapshot out{sevo_body::new_block_id(), {}, std::move(attrs), {}};
  out.children.push_back(std::move(block));
  return out;
}


}  // namespace morva::crdt::sevo_textkit_compat
