#pragma once
// Turning a text leaf into another block kind ("setBlockType"), and reading a
// block's stored marks as the runs of a flattened projection block.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/body_records.h"

namespace morva::crdt::sevo_textkit_compat {

enum class BodyBlockKind : uint8_t { kParagraph, kHeading, kCodeBlock, kBulletList, kOrderedList, kBlockquote };

// What the flattened projection shows for the converted leaf.
struct BlockPlacement {
  std::optional<std::string> kind_override;
  std::optional<std::string> listId;
  std::optional<uint32_t> listOrdinal;
  uint32_t indent = 0;
  std::optional<bool> checked;
  friend bool operator==(const BlockPlacement&, const BlockPlacement&) = default;
};

struct BlockKindConversion {
  BlockSnapshot replacement;  // the converted leaf, or a new container holding it
  BlockSnapshot leaf;         // the converted leaf
  BlockPlacement placement;
};

// Requires: `leaf` is a text leaf (its children are its inline nodes).
CompatResult<BlockKindConversion> convert_block_kind(const BlockSnapshot& leaf, BodyBlockKind target,
                                                     std::optional<uint32_t> level,
                                                     const StoredAttrs* container_attrs,
                                                     const StoredAttrs* item_attrs);
// The block's text cut into runs of equal marks, covering all of it.
CompatResult<std::vector<BodyProjectionV2Run>> block_mark_spans(const BlockSnapshot& block);

}  // namespace morva::crdt::sevo_textkit_compat
