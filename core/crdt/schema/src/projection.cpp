#include "morva/crdt/projection.h"

#include <set>

#include "morva/crdt/block_queries.h"
#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

std::string root_handle() { return block_handle(kBodyRootText); }

std::vector<std::string> link_targets(const std::vector<BodyStructuralSubtreeSnapshot>& roots) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  std::vector<const BodyStructuralNodeSnapshot*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&it->root);
  while (!stack.empty()) {
    const BodyStructuralNodeSnapshot* n = stack.back();
    stack.pop_back();
    const auto* e = std::get_if<node_snapshot::Element>(&n->node);
    if (e == nullptr) continue;
    if (e->nodeKind == "subPage" || e->nodeKind == "mention") {
      for (const auto& a : e->attributes) {
        if (a.name != "pageId") continue;
        if (a.value.is_string()) {
          const std::string& id = a.value.get_ref<const std::string&>();
          if (!id.empty() && seen.insert(id).second) out.push_back(id);
        }
        break;
      }
    }
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

namespace {
uint32_t clamp_u32(uint64_t v) { return v > kMaxUtf16 ? kMaxUtf16 : static_cast<uint32_t>(v); }
}  // namespace

CompatResult<BodyStructuralParentGuard> parent_guard_of(const sevo_body::SevoBody& body,
                                                        const std::optional<std::string>& block_id) {
  if (!block_id) return BodyStructuralParentGuard{root_handle(), "doc", {}, clamp_u32(body.root_count())};
  auto block = body.block(*block_id);
  if (!block) return fail(E::body(block.error()));
  auto attrs = public_block_attributes(*block);
  if (!attrs) return fail(attrs.error());
  return BodyStructuralParentGuard{block_handle(block->id), block_node_kind(block->attrs), std::move(*attrs),
                                   clamp_u32(projected_child_count(*block))};
}

CompatResult<BodyProjectionV2Node> element_projection_node(const BlockSnapshot& block, std::string parent_handle,
                                                           uint32_t child_index, bool children_complete,
                                                           std::optional<BodyProjectionV2ListContext> list_context) {
  auto attrs = public_block_attributes(block);
  if (!attrs) return fail(attrs.error());
  BodyProjectionV2Node node;
  node.handle = block_handle(block.id);
  node.parentHandle = std::move(parent_handle);
  node.childIndex = child_index;
  node.childCount = clamp_u32(projected_child_count(block));
  node.childrenComplete = children_complete;
  node.nodeKind = block_node_kind(block.attrs);
  if (auto s = sevo_textkit_schema::node_schema(node.nodeKind)) {
    node.is_inline = s->get().is_inline && s->get().atom;
    node.atom = s->get().atom;
    node.editable = !s->get().atom;
  }
  for (const auto& a : *attrs) {
    if (a.name == "blockId") {
      if (a.value.is_string()) node.blockId = a.value.get<std::string>();
      break;
    }
  }
  for (const auto& a : *attrs) {
    if (a.name == "checked") {
      if (a.value.is_boolean()) node.checked = a.value.get<bool>();
      break;
    }
  }
  if (auto level = block.attrs.find(std::string(kLevelKey)); level != block.attrs.end()) {
    if (const int64_t* v = std::get_if<int64_t>(&level->second); v != nullptr && *v >= 0) {
      // A level beyond 32 bits is damage, not a heading level to wrap around.
      if (*v > static_cast<int64_t>(kMaxUtf16)) {
        return fail(E::invalid_rich_edit("invalid persisted structural attribute"));
      }
      node.level = static_cast<uint32_t>(*v);
    }
  }
  node.attributes = std::move(*attrs);
  node.listContext = std::move(list_context);
  return node;
}

CompatResult<BodyProjectionV2Page> root_projection_page(std::string state_vector_b64,
                                                        CompatResult<std::string> revision_b64,
                                                        std::string root, uint32_t offset, uint32_t total_children,
                                                        std::vector<std::string> roots,
                                                        std::vector<BodyProjectionV2Node> nodes) {
  if (!revision_b64) return fail(revision_b64.error());
  BodyProjectionV2Page page;
  page.schemaSha256 = std::string(sevo_textkit_schema::kSchemaDigest);
  page.stateVectorB64 = std::move(state_vector_b64);
  page.revisionB64 = std::move(*revision_b64);
  page.rootHandle = std::move(root);
  page.offset = offset;
  page.totalChildren = total_children;
  page.hasMore = saturating_add(offset, clamp_u32(roots.size())) < total_children;
  for (const auto& n : nodes) page.nodesComplete = page.nodesComplete && n.childrenComplete;
  page.roots = std::move(roots);
  page.nodes = std::move(nodes);
  return page;
}

}  // namespace morva::crdt::sevo_textkit_compat
