#pragma once
// Structural node snapshots (engine-neutral subtrees the editor sends) into
// body blocks, and the per-item steps of structural edits that carry rules
// of their own. Conversion walks at most kMaxStructuralDepth levels, the same
// bound as the canonical form, so editor-supplied trees cannot exhaust the
// stack.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/body_records.h"
#include "morva/crdt/inline_mark.h"

namespace morva::crdt::sevo_textkit_compat {

inline constexpr uint32_t kMaxStructuralDepth = 256;

// The text of the first attribute named `name` when it is a JSON text.
std::optional<std::string> structural_text_attribute(const std::vector<BodyProjectionV2Attribute>& attributes,
                                                     std::string_view name);
// A generic structural mark as a typed inline mark.
CompatResult<BodyInlineMark> inline_mark_from_structural(const BodyProjectionV2Mark& mark);
// The stored attributes of a structural node (its "level" kept privately).
CompatResult<StoredAttrs> stored_attributes_from_structural(std::string_view kind,
                                                            const std::vector<BodyProjectionV2Attribute>& attributes);
// Converts one subtree into a block; `id` names the root (a new id when absent).
CompatResult<BlockSnapshot> block_from_structural_node(const BodyStructuralNodeSnapshot& node,
                                                       std::optional<std::string> id);
// A copy without text children that have neither attributes nor runs.
BodyStructuralNodeSnapshot prune_empty_text_nodes(const BodyStructuralNodeSnapshot& node);

// ---- Per-item steps of structural edits.

// The roots of snapshots made against this schema, converted; InvalidRichEdit
// "structural subtree schema mismatch" for any other version or digest.
CompatResult<std::vector<BlockSnapshot>> schema_matched_subtree_roots(
    const std::vector<BodyStructuralSubtreeSnapshot>& snapshots);
// A structural node's attribute object as stored scalars, in entry order.
CompatResult<std::vector<std::pair<std::string, sevo_body::BlockAttrValue>>> structural_attribute_entries(
    const support::json::Document& attributes);
// The stored entries that `kind` declares, in key order.
std::vector<std::pair<std::string, sevo_body::BlockAttrValue>> declared_attribute_entries(std::string_view kind,
                                                                                          const StoredAttrs& attrs,
                                                                                          bool drop_block_id);
// Copies of the marks whose kind name differs from `kind`.
std::vector<BodyInlineMark> marks_without_kind(const std::vector<BodyInlineMark>& marks, std::string_view kind);
// New cells for positions 0..count-1 of a row modelled on `source` (header
// cells where the source has one); InvalidRichEdit when the source holds a
// node that is no cell.
CompatResult<std::vector<BlockSnapshot>> table_row_cells(const BlockSnapshot* source, uint32_t count);

}  // namespace morva::crdt::sevo_textkit_compat
