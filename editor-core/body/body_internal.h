#pragma once
// Helpers shared by the body's reads, writes and sync steps: field readers
// over a node's metadata map, node snapshots and positions, and the index.
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sevo/body/body.h"
#include "sevo/handlers/handler.h"

namespace sevo_body {

// The deepest block nesting a body may hold (root blocks are level 1). Reads
// recurse once per level, and the page protocols above cannot carry deeper
// trees, so deeper bodies are refused when opened or imported and deeper
// writes are refused before they start.
inline constexpr size_t kMaxBlockDepth = 48;

struct SevoBody::Index {
  mutable std::shared_mutex mutex;
  std::unordered_map<std::string, sevo::TreeID> map;  // guarded by mutex
  // Held across an import's trial and the import itself, so that two
  // imports do not interleave between check and apply.
  std::mutex import_mutex;
};

namespace detail {

using sevo::MapHandler;
using sevo::TextHandler;
using sevo::TreeHandler;
using sevo::TreeID;
using sevo::TreeParentId;

TreeHandler body_tree(const sevo::SevoDoc& doc);
BodyResult<MapHandler> meta_of(const TreeHandler& tree, TreeID node);
BodyResult<BlockId> read_block_id(const MapHandler& meta);
BodyResult<BlockKind> read_block_kind(const MapHandler& meta);
BodyResult<TextHandler> read_text_container(const MapHandler& meta);
BodyResult<MapHandler> read_attrs_container(const MapHandler& meta);
BodyResult<BlockAttrs> read_block_attrs(const MapHandler& attrs);

TreeParentId parent_ref(const std::optional<TreeID>& node);
std::vector<TreeID> children_of(const TreeHandler& tree, const TreeParentId& parent);
BodyResult<BlockSnapshot> snapshot_node(const TreeHandler& tree, TreeID node);

// Where a live node stands: its parent (none: the root level) and index.
struct Position {
  std::optional<TreeID> parent;
  size_t index = 0;
};
std::optional<Position> node_position(const TreeHandler& tree, TreeID node);
// Whether a known node is deleted, without the engine's whole-tree walk per
// call; an error for a node the tree does not know.
BodyResult<bool> is_deleted(const TreeHandler& tree, TreeID node);
// Levels from the root level down to the node (a root block is 1); none
// when the chain is broken.
std::optional<size_t> node_depth(const TreeHandler& tree, TreeID node);
// Levels of the subtree below and including the node (a leaf is 1).
size_t subtree_height(const TreeHandler& tree, TreeID node);

sevo::SevoValue to_engine_value(const BlockAttrValue& value);
// Pre-order ids of a node's subtree.
BodyResult<void> collect_subtree_ids(const TreeHandler& tree, TreeID node, std::vector<BlockId>& out);

// Creates one block (and, from a snapshot, its children) under `parent` at
// `index`, collecting (id, node) pairs. Writes only; checks come before.
BodyResult<TreeID> create_block(const TreeHandler& tree, const BlockId& id, const std::optional<TreeID>& parent,
                                size_t index, std::string_view text, const BlockAttrs& attrs);
BodyResult<void> create_subtree(const TreeHandler& tree, const BlockSnapshot& block,
                                const std::optional<TreeID>& parent, size_t index,
                                std::vector<std::pair<BlockId, TreeID>>& created);
size_t snapshot_height(const BlockSnapshot& block);

struct Scan {
  std::unordered_map<std::string, TreeID> index;
  // Ids held by more than one live node: every such node, ascending.
  std::map<std::string, std::vector<TreeID>> duplicates;
};
// Reads every live node of a document as validation does. With
// `allow_duplicates`, nodes sharing an id are listed instead of refused.
BodyResult<Scan> scan_body(const sevo::SevoDoc& doc, bool allow_duplicates);

}  // namespace detail
}  // namespace sevo_body
