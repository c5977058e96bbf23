#pragma once
// How a body block carries what the editor needs: the node kind and other
// private entries of the stored attribute map, one U+FFFC per inline node
// child in the text, block and text handles, and small builders and
// classifiers. All pure functions of their arguments and the schema index.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/compat_error.h"
#include "morva/crdt/mark_spans.h"
#include "morva/crdt/sevo_body.h"

namespace morva::crdt::sevo_textkit_compat {

using sevo_body::BlockSnapshot;
using sevo_body::StoredAttrs;

inline constexpr std::string_view kNodeKindKey = "_morva_node_kind";
inline constexpr std::string_view kTextlessKey = "_morva_textless_v1";
inline constexpr std::string_view kLevelKey = "_morva_level";

// A UTF-16 range of a block text between two placeholders.
struct TextSegment {
  uint32_t start = 0;
  uint32_t length = 0;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// The editor node kind: the private kind text, "paragraph" when absent or not
// a text; "bulletListItem" reads as "listItem".
std::string block_node_kind(const StoredAttrs& attrs);
// Standard Base64 of the block id.
std::string block_handle(std::string_view block_id);
// Standard Base64 of "<id>:text:<n>".
std::string text_child_handle(std::string_view block_id, uint32_t segment);
// The segment number of a text child handle; nothing for any other text.
std::optional<uint32_t> text_child_index(std::string_view handle);
// Writes the spans under the marks key (an empty list removes the key).
CompatStatus store_mark_spans(BlockSnapshot& block, std::vector<MarkSpan> spans);
// The text segments between placeholders; InvalidRichEdit when the number of
// placeholders differs from the number of children.
CompatResult<std::vector<TextSegment>> inline_text_segments(const BlockSnapshot& block);
// At least one child, and every child of a kind that is inline and atom.
bool children_are_inline_nodes(const std::vector<BlockSnapshot>& children);
// The number of children a projection shows for the block.
uint64_t projected_child_count(const BlockSnapshot& block);
// What an inline node contributes to plain text: a line feed for a hard
// break, "@label" for a labelled mention, nothing otherwise.
std::string inline_node_plain_text(const StoredAttrs& attrs);
// The stored entries that `kind` declares (private keys, and with
// drop_block_id "blockId", dropped); empty for an unknown kind.
StoredAttrs declared_stored_attributes(std::string_view kind, const StoredAttrs& attrs, bool drop_block_id);
// A new paragraph block holding `text`.
BlockSnapshot plain_text_block(std::string text);
// A new textless container of `kind`: a fresh id, empty text, `attrs` with
// the node kind and the textless flag written over them.
BlockSnapshot textless_container_block(std::string_view kind, StoredAttrs attrs, std::vector<BlockSnapshot> children);
// A new textless columnList block holding `columns` as they are.
BlockSnapshot column_list_block(std::vector<BlockSnapshot> columns);
bool is_list_container_kind(std::string_view kind);
bool is_column_placeable_kind(std::string_view kind);

}  // namespace morva::crdt::sevo_textkit_compat
