#pragma once
// Block tree queries, UTF-16 text cuts and block builders that the
// compatibility layer's projection, edits, comments and versions share.
// Walks over block trees use explicit stacks: bodies may nest deeper than the
// call stack should.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/body_records.h"

namespace morva::crdt::sevo_textkit_compat {

bool is_textless_block(const StoredAttrs& attrs);
// Standard Base64 of "<id>:text".
std::string block_text_handle(std::string_view block_id);
// The UTF-16 units [start, start + length) as UTF-8; half surrogate pairs
// become U+FFFD. Both ends are clipped to the text (a start beyond it gives
// the empty text).
std::string utf16_substring(std::string_view text, uint32_t start, uint32_t length);
// The text before / from a character boundary at UTF-16 offset `offset`;
// nothing when the offset is inside a surrogate pair or beyond the end.
std::optional<std::string_view> utf16_prefix(std::string_view text, uint32_t offset);
std::optional<std::string_view> utf16_suffix(std::string_view text, uint32_t offset);

// The child list of the block named by `path` (child indexes from `roots`).
// Requires: the returned pointer is used while `roots` is unchanged.
CompatResult<std::vector<BlockSnapshot>*> children_at_block_path(std::vector<BlockSnapshot>& roots,
                                                                 const std::vector<uint32_t>& path);

struct ListContext {
  bool over_list_items = false;
  std::string list_kind;
};
// The block receiving one further line of a multi-line range replacement.
BlockSnapshot fresh_line_block(const BlockSnapshot& templ, const ListContext& context);
// Sets the text and mark spans of a leaf (of the first child for a list item).
CompatStatus set_leaf_text_and_marks(BlockSnapshot& block, bool list_item, std::string_view text,
                                     std::vector<MarkSpan> spans);

// Child indexes from `blocks` down to the first block (document order) with id `id`.
std::optional<std::vector<uint32_t>> find_block_path(const std::vector<BlockSnapshot>& blocks, std::string_view id);
bool subtree_contains_id(std::string_view id, const BlockSnapshot& block);
bool subtree_contains_optional_id(const BlockSnapshot& block, const std::optional<std::string>& id);
// The checked state of a task item; nothing for any other block.
std::optional<bool> task_item_checked(const StoredAttrs& attrs);
// The block's public attributes, the private level under "level";
// InvalidRichEdit "invalid persisted structural attribute" when they do not
// decode for the block's kind.
CompatResult<std::vector<BodyProjectionV2Attribute>> public_block_attributes(const BlockSnapshot& block);
// A new column (flex 1) holding `block`.
BlockSnapshot wrap_in_column(BlockSnapshot block);

}  // namespace morva::crdt::sevo_textkit_compat
