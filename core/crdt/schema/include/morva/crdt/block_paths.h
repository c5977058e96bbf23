#pragma once
// Read-only walks over block trees (paths, text leaves, first caret
// positions, semantic selection remaps), copies of subtrees with fresh ids
// and the handle remaps that let the editor follow a copy, and the derived
// references of a body. Every walk uses an explicit stack.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/history_tokens.h"
#include "morva/crdt/version_history.h"
#include "morva/error/error.h"

namespace morva::crdt {

struct BodyStructuralSemanticSelectionRemap {
  std::string sourceHandle;
  uint32_t destinationItem = 0;
  std::vector<uint32_t> destinationPath;
  uint32_t offsetUtf16 = 0;
};

struct NoteDerivedReference {
  enum class Kind : uint8_t { kTask, kMention };
  Kind kind = Kind::kTask;
  std::string targetId;
  friend auto operator<=>(const NoteDerivedReference&, const NoteDerivedReference&) = default;
};

namespace sevo_textkit_compat {

// The blocks along `path`, first to last.
CompatResult<std::vector<const BlockSnapshot*>> resolve_block_path(const std::vector<BlockSnapshot>& blocks,
                                                                   const std::vector<size_t>& path);
CompatResult<std::optional<std::string>> parent_id_of_path(const std::vector<BlockSnapshot>& blocks,
                                                           const std::vector<size_t>& path);
std::optional<std::vector<size_t>> text_leaf_path(const BlockSnapshot& block);
std::optional<BodyEditorSelection> first_text_position(const BlockSnapshot& block);
const BlockSnapshot* first_text_block(const std::vector<BlockSnapshot>& blocks);
std::vector<std::vector<size_t>> text_block_paths(const std::vector<BlockSnapshot>& blocks);
std::optional<BodyEditorSelection> resolve_semantic_selection_remap(const std::vector<BlockSnapshot>& blocks,
                                                                    const BodyStructuralSemanticSelectionRemap& remap);
bool subtree_has_handle(const BlockSnapshot& block, std::string_view handle);

// A copy with a fresh id for every block; the block handle remaps are
// appended in pre-order.
BlockSnapshot copy_with_fresh_ids(const BlockSnapshot& block, std::vector<BodyStructuralHandleRemap>& remaps);
void refresh_block_ids(BlockSnapshot& block);
std::vector<BodyStructuralHandleRemap> subtree_handle_remaps(
    const std::vector<std::pair<const std::vector<BlockSnapshot>*, const std::vector<BlockSnapshot>*>>& pairs);
void remap_text_handles(const BlockSnapshot& source, const BlockSnapshot& copy,
                        std::vector<BodyStructuralHandleRemap>& remaps);
void remap_subtree_handles(const BlockSnapshot& source, const BlockSnapshot& copy,
                           std::vector<BodyStructuralHandleRemap>& remaps);

void collect_derived_references(const BlockSnapshot& block, std::set<NoteDerivedReference>& seen,
                                std::vector<NoteDerivedReference>& out);
SevoTextKitCompatError compat_message_from_core_error(error::Error&& e);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
