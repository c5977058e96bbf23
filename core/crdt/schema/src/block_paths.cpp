#include "morva/crdt/block_paths.h"

#include "morva/crdt/block_queries.h"
#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;
namespace schema = sevo_textkit_schema;

namespace {
bool is_plain_text_block(const BlockSnapshot& b) {
  const std::string kind = block_node_kind(b.attrs);
  return kind == "heading" || kind == "paragraph" || kind == "codeBlock";
}

std::optional<schema::ContentModel> content_model_of(const BlockSnapshot& b) {
  auto s = schema::node_schema(block_node_kind(b.attrs));
  if (!s) return std::nullopt;
  return s->get().content_model;
}

bool is_schema_text_block(const BlockSnapshot& b) { return content_model_of(b) == schema::ContentModel::kText; }

template <class Visit>
void preorder(const std::vector<BlockSnapshot>& blocks, Visit&& visit) {
  std::vector<const BlockSnapshot*> stack;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (!visit(*b)) continue;  // false: do not descend
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}
}  // namespace

CompatResult<std::vector<const BlockSnapshot*>> resolve_block_path(const std::vector<BlockSnapshot>& blocks,
                                                                   const std::vector<size_t>& path) {
  if (path.empty()) return fail(E::invalid_rich_edit("block path is empty"));
  std::vector<const BlockSnapshot*> out;
  const std::vector<BlockSnapshot>* list = &blocks;
  for (size_t index : path) {
    if (index >= list->size()) return fail(E::invalid_rich_edit("block path is stale"));
    out.push_back(&(*list)[index]);
    list = &(*list)[index].children;
  }
  return out;
}

CompatResult<std::optional<std::string>> parent_id_of_path(const std::vector<BlockSnapshot>& blocks,
                                                           const std::vector<size_t>& path) {
  if (path.size() <= 1) return std::optional<std::string>();
  auto along = resolve_block_path(blocks, std::vector<size_t>(path.begin(), path.end() - 1));
  if (!along) return fail(along.error());
  return std::optional<std::string>(along->back()->id);
}

std::optional<std::vector<size_t>> text_leaf_path(const BlockSnapshot& block) {
  static const std::set<std::string, std::less<>> kLeafKinds{"heading",  "listItem",  "taskItem",   "paragraph",
                                                              "codeBlock", "tableCell", "tableHeader"};
  if (kLeafKinds.count(block_node_kind(block.attrs)) == 0) return std::nullopt;
  std::vector<std::vector<size_t>> leaves;
  std::vector<std::pair<const BlockSnapshot*, std::vector<size_t>>> stack{{&block, {}}};
  while (!stack.empty() && leaves.size() < 2) {
    auto [b, path] = std::move(stack.back());
    stack.pop_back();
    if (b->children.empty()) {
      if (!is_textless_block(b->attrs)) leaves.push_back(std::move(path));
      continue;
    }
    for (size_t i = b->children.size(); i-- > 0;) {
      auto child_path = path;
      child_path.push_back(i);
      stack.emplace_back(&b->children[i], std::move(child_path));
    }
  }
  if (leaves.size() != 1) return std::nullopt;
  return leaves[0];
}

std::optional<BodyEditorSelection> first_text_position(const BlockSnapshot& block) {
  std::vector<const BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (is_schema_text_block(*b)) return BodyEditorSelection{block_handle(b->id), 0};
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return std::nullopt;
}

const BlockSnapshot* first_text_block(const std::vector<BlockSnapshot>& blocks) {
  const BlockSnapshot* found = nullptr;
  preorder(blocks, [&](const BlockSnapshot& b) {
    if (found != nullptr) return false;
    if (is_plain_text_block(b)) {
      found = &b;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<std::vector<size_t>> text_block_paths(const std::vector<BlockSnapshot>& blocks) {
  std::vector<std::vector<size_t>> out;
  std::vector<std::pair<const BlockSnapshot*, std::vector<size_t>>> stack;
  for (size_t i = blocks.size(); i-- > 0;) stack.emplace_back(&blocks[i], std::vector<size_t>{i});
  while (!stack.empty()) {
    auto [b, path] = std::move(stack.back());
    stack.pop_back();
    if (is_plain_text_block(*b)) {
      out.push_back(std::move(path));
      continue;
    }
    for (size_t i = b->children.size(); i-- > 0;) {
      auto child_path = path;
      child_path.push_back(i);
      stack.emplace_back(&b->children[i], std::move(child_path));
    }
  }
  return out;
}

std::optional<BodyEditorSelection> resolve_semantic_selection_remap(const std::vector<BlockSnapshot>& blocks,
                                                                    const BodyStructuralSemanticSelectionRemap& remap) {
  if (remap.destinationItem >= blocks.size()) return std::nullopt;
  const BlockSnapshot* at = &blocks[remap.destinationItem];
  const auto& path = remap.destinationPath;
  for (size_t k = 0; k < path.size(); ++k) {
    auto model = content_model_of(*at);
    if (model == schema::ContentModel::kContainer && path[k] < at->children.size()) {
      at = &at->children[path[k]];
    } else if (model == schema::ContentModel::kText && path[k] == 0 && k + 1 == path.size()) {
      break;
    } else {
      return std::nullopt;
    }
  }
  if (!is_schema_text_block(*at) || remap.offsetUtf16 > utf16_length(at->text)) return std::nullopt;
  return BodyEditorSelection{block_handle(at->id), remap.offsetUtf16};
}

bool subtree_has_handle(const BlockSnapshot& block, std::string_view handle) {
  bool found = false;
  std::vector<const BlockSnapshot*> stack{&block};
  while (!stack.empty() && !found) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    found = block_handle(b->id) == handle;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return found;
}

BlockSnapshot copy_with_fresh_ids(const BlockSnapshot& block, std::vector<BodyStructuralHandleRemap>& remaps) {
  BlockSnapshot root;
  std::vector<std::pair<const BlockSnapshot*, BlockSnapshot*>> stack{{&block, &root}};
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    dst->id = sevo_body::new_block_id();
    remaps.push_back({block_handle(src->id), block_handle(dst->id)});
    dst->text = src->text;
    dst->attrs = src->attrs;
    dst->children.resize(src->children.size());
    for (size_t i = src->children.size(); i-- > 0;) stack.emplace_back(&src->children[i], &dst->children[i]);
  }
  return root;
}

void refresh_block_ids(BlockSnapshot& block) {
  std::vector<BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    BlockSnapshot* b = stack.back();
    stack.pop_back();
    b->id = sevo_body::new_block_id();
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

void remap_text_handles(const BlockSnapshot& source, const BlockSnapshot& copy,
                        std::vector<BodyStructuralHandleRemap>& remaps) {
  if (is_textless_block(source.attrs) || is_textless_block(copy.attrs)) return;
  if (!children_are_inline_nodes(source.children) && !children_are_inline_nodes(copy.children)) {
    remaps.push_back({block_text_handle(source.id), block_text_handle(copy.id)});
    return;
  }
  auto a = inline_text_segments(source);
  auto b = inline_text_segments(copy);
  if (!a || !b) return;
  for (size_t k = 0; k < std::min(a->size(), b->size()); ++k) {
    if ((*a)[k].length != 0 && (*b)[k].length != 0) {
      remaps.push_back({text_child_handle(source.id, static_cast<uint32_t>(k)),
                        text_child_handle(copy.id, static_cast<uint32_t>(k))});
    }
  }
}

void remap_subtree_handles(const BlockSnapshot& source, const BlockSnapshot& copy,
                           std::vector<BodyStructuralHandleRemap>& remaps) {
  std::vector<std::pair<const BlockSnapshot*, const BlockSnapshot*>> stack;
  auto push_children = [&](const BlockSnapshot& s, const BlockSnapshot& c) {
    for (size_t i = std::min(s.children.size(), c.children.size()); i-- > 0;) {
      stack.emplace_back(&s.children[i], &c.children[i]);
    }
  };
  push_children(source, copy);
  while (!stack.empty()) {
    auto [s, c] = stack.back();
    stack.pop_back();
    remaps.push_back({block_handle(s->id), block_handle(c->id)});
    remap_text_handles(*s, *c, remaps);
    push_children(*s, *c);
  }
}

std::vector<BodyStructuralHandleRemap> subtree_handle_remaps(
    const std::vector<std::pair<const std::vector<BlockSnapshot>*, const std::vector<BlockSnapshot>*>>& pairs) {
  std::vector<BodyStructuralHandleRemap> all;
  for (const auto& [sources, copies] : pairs) {
    if (sources->size() != copies->size()) continue;
    for (size_t k = 0; k < sources->size(); ++k) {
      all.push_back({block_handle((*sources)[k].id), block_handle((*copies)[k].id)});
      remap_text_handles((*sources)[k], (*copies)[k], all);
      remap_subtree_handles((*sources)[k], (*copies)[k], all);
    }
  }
  std::vector<BodyStructuralHandleRemap> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& r : all) {
    if (seen.emplace(r.sourceHandle, r.destinationHandle).second) out.push_back(std::move(r));
  }
  return out;
}

void collect_derived_references(const BlockSnapshot& block, std::set<NoteDerivedReference>& seen,
                                std::vector<NoteDerivedReference>& out) {
  auto trimmed_text = [](const StoredAttrs& attrs, const char* key) -> std::optional<std::string> {
    auto it = attrs.find(key);
    if (it == attrs.end()) return std::nullopt;
    const auto* s = std::get_if<std::string>(&it->second);
    if (s == nullptr) return std::nullopt;
    std::string_view t = trim_white_space(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  std::vector<const BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    const std::string kind = block_node_kind(b->attrs);
    std::optional<NoteDerivedReference> candidate;
    if (kind == "mention") {
      auto target = trimmed_text(b->attrs, "personPub");
      if (!target) target = trimmed_text(b->attrs, "pageId");
      if (target) candidate = NoteDerivedReference{NoteDerivedReference::Kind::kMention, std::move(*target)};
    } else if (kind == "taskItem") {
      candidate = NoteDerivedReference{NoteDerivedReference::Kind::kTask, b->id};
    }
    if (candidate && seen.insert(*candidate).second) out.push_back(std::move(*candidate));
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

SevoTextKitCompatError compat_message_from_core_error(error::Error&& e) {
  if (e.kind() == error::Error::Kind::Crypto) {
    std::string_view m = e.detail();
    if (m.substr(0, 6) == "body: ") m.remove_prefix(6);
    return E::message(m);
  }
  return E::message(std::move(e).into_text());
}

}  // namespace morva::crdt::sevo_textkit_compat
