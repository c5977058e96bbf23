// Reads of a body: counts, snapshots, positions, ancestor chains, outlines,
// windows of root blocks and a plain-text prefix. None changes anything.
#include <algorithm>
#include <limits>

#include "body_internal.h"

namespace sevo_body {

using namespace detail;

size_t SevoBody::root_count() const { return body_tree(doc_).roots().size(); }

BodyResult<std::vector<BlockSnapshot>> SevoBody::root_blocks() const {
  TreeHandler tree = body_tree(doc_);
  std::vector<BlockSnapshot> out;
  for (TreeID root : tree.roots()) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot s, snapshot_node(tree, root));
    out.push_back(std::move(s));
  }
  return out;
}

BodyResult<BodySnapshot> SevoBody::body_snapshot() const {
  SUPPORT_TRY_ASSIGN(auto blocks, root_blocks());
  return BodySnapshot{std::move(blocks)};
}

BodyResult<std::optional<BlockSnapshot>> SevoBody::root_block_at(size_t index) const {
  TreeHandler tree = body_tree(doc_);
  auto roots = tree.roots();
  if (index >= roots.size()) return std::optional<BlockSnapshot>();
  SUPPORT_TRY_ASSIGN(BlockSnapshot s, snapshot_node(tree, roots[index]));
  return std::optional<BlockSnapshot>(std::move(s));
}

BodyResult<std::optional<BlockId>> SevoBody::root_block_id_at(size_t index) const {
  TreeHandler tree = body_tree(doc_);
  auto roots = tree.roots();
  if (index >= roots.size()) return std::optional<BlockId>();
  SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, roots[index]));
  SUPPORT_TRY_ASSIGN(BlockId id, read_block_id(meta));
  return std::optional<BlockId>(std::move(id));
}

BodyResult<std::pair<std::optional<size_t>, size_t>> SevoBody::root_position(const BlockId& id) const {
  SUPPORT_TRY_ASSIGN(TreeID node, node_for_block(id));
  auto roots = body_tree(doc_).roots();
  std::optional<size_t> index;
  if (auto it = std::find(roots.begin(), roots.end(), node); it != roots.end())
    index = static_cast<size_t>(it - roots.begin());
  return std::make_pair(index, roots.size());
}

BodyResult<BlockSnapshot> SevoBody::block(const BlockId& id) const {
  SUPPORT_TRY_ASSIGN(TreeID node, node_for_block(id));
  return snapshot_node(body_tree(doc_), node);
}

BodyResult<BlockLocation> SevoBody::locate_block(const BlockId& id) const {
  SUPPORT_TRY_ASSIGN(TreeID node, node_for_block(id));
  TreeHandler tree = body_tree(doc_);
  auto pos = node_position(tree, node);
  if (!pos) return support::fail(SevoBodyError::block_not_found(id.str()));
  BlockLocation out;
  if (pos->parent) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot parent, snapshot_node(tree, *pos->parent));
    out.parent = std::move(parent);
  }
  SUPPORT_TRY_ASSIGN(out.block, snapshot_node(tree, node));
  out.index = pos->index;
  return out;
}

BodyResult<std::vector<BlockAncestor>> SevoBody::ancestor_chain(const BlockId& id) const {
  SUPPORT_TRY_ASSIGN(TreeID current, node_for_block(id));
  TreeHandler tree = body_tree(doc_);
  std::vector<BlockAncestor> chain;
  // Opened bodies nest at most kMaxBlockDepth levels; the bound also ends a
  // walk over a broken parent chain.
  for (size_t step = 0; step <= kMaxBlockDepth; ++step) {
    auto parent = tree.get_node_parent(current);
    if (!parent || (parent->kind() != TreeParentId::Kind::kNode && parent->kind() != TreeParentId::Kind::kRoot))
      return support::fail(SevoBodyError::block_not_found(id.str()));
    std::optional<size_t> index;
    bool goes_on = parent->kind() == TreeParentId::Kind::kNode;
    if (goes_on) {
      auto siblings = children_of(tree, *parent);
      auto it = std::find(siblings.begin(), siblings.end(), current);
      if (it == siblings.end())
        return support::fail(SevoBodyError::invalid_schema(
            "the ancestor chain of block `" + id.str() + "` contains a node that its own parent does not list as a child"));
      index = static_cast<size_t>(it - siblings.begin());
    }
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, current));
    SUPPORT_TRY_ASSIGN(BlockId block_id, read_block_id(meta));
    SUPPORT_TRY_ASSIGN(BlockKind kind, read_block_kind(meta));
    SUPPORT_TRY_ASSIGN(MapHandler attrs_map, read_attrs_container(meta));
    SUPPORT_TRY_ASSIGN(BlockAttrs attrs, read_block_attrs(attrs_map));
    chain.push_back(BlockAncestor{std::move(block_id), kind, std::move(attrs), index});
    if (!goes_on) {
      std::reverse(chain.begin(), chain.end());
      return chain;
    }
    current = parent->id();
  }
  return support::fail(SevoBodyError::block_not_found(id.str()));
}

namespace {

// Id, kind and attributes of a node; the text only when asked for.
BodyResult<BlockSnapshot> outline_entry(const TreeHandler& tree, TreeID node, bool with_text) {
  SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
  SUPPORT_TRY_ASSIGN(BlockId id, read_block_id(meta));
  SUPPORT_TRY_ASSIGN(BlockKind kind, read_block_kind(meta));
  std::string text;
  if (with_text) {
    SUPPORT_TRY_ASSIGN(TextHandler t, read_text_container(meta));
    text = t.to_string();
  }
  SUPPORT_TRY_ASSIGN(MapHandler attrs_map, read_attrs_container(meta));
  SUPPORT_TRY_ASSIGN(BlockAttrs attrs, read_block_attrs(attrs_map));
  return BlockSnapshot{std::move(id), kind, std::move(text), std::move(attrs), {}};
}

}  // namespace

BodyResult<std::vector<BlockSnapshot>> SevoBody::root_outline() const {
  TreeHandler tree = body_tree(doc_);
  std::vector<BlockSnapshot> out;
  for (TreeID root : tree.roots()) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot e, outline_entry(tree, root, false));
    out.push_back(std::move(e));
  }
  return out;
}

BodyResult<BlockSnapshot> SevoBody::block_outline(const BlockId& id) const {
  SUPPORT_TRY_ASSIGN(TreeID node, node_for_block(id));
  TreeHandler tree = body_tree(doc_);
  std::vector<BlockSnapshot> children;
  for (TreeID child : children_of(tree, TreeParentId::node(node))) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot e, outline_entry(tree, child, true));
    children.push_back(std::move(e));
  }
  SUPPORT_TRY_ASSIGN(BlockSnapshot self, outline_entry(tree, node, true));
  self.children = std::move(children);
  return self;
}

BodyResult<RootBlockWindow> SevoBody::root_block_window(size_t offset, size_t limit) const {
  TreeHandler tree = body_tree(doc_);
  auto roots = tree.roots();
  size_t start = std::min(offset, roots.size());
  size_t end = limit > std::numeric_limits<size_t>::max() - start ? std::numeric_limits<size_t>::max() : start + limit;
  end = std::min(end, roots.size());
  RootBlockWindow out{start, roots.size(), {}};
  for (size_t i = start; i < end; ++i) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot s, snapshot_node(tree, roots[i]));
    out.blocks.push_back(std::move(s));
  }
  return out;
}

namespace {

struct Budget {
  size_t limit;
  size_t used = 0;
  std::string out;
  bool spent() const { return used >= limit; }
  // Copies whole characters while they fit.
  void push(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && !spent()) {
      auto lead = static_cast<unsigned char>(text[i]);
      size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (i + len > text.size()) len = 1;
      out.append(text.substr(i, len));
      i += len;
      ++used;
    }
  }
};

}  // namespace

BodyResult<std::string> SevoBody::plaintext_prefix(size_t limit) const {
  if (limit == 0) return std::string();
  TreeHandler tree = body_tree(doc_);
  Budget budget{limit, 0, {}};
  bool first = true;
  // Depth-first in document order with an explicit stack.
  auto roots = tree.roots();
  std::vector<TreeID> stack(roots.rbegin(), roots.rend());
  while (!stack.empty() && !budget.spent()) {
    TreeID node = stack.back();
    stack.pop_back();
    if (!first) budget.push("\n");
    first = false;
    if (budget.spent()) break;
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
    SUPPORT_TRY_ASSIGN(TextHandler text, read_text_container(meta));
    budget.push(text.to_string());
    auto children = children_of(tree, TreeParentId::node(node));
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return std::move(budget.out);
}

}  // namespace sevo_body
