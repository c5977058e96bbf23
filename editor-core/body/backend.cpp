// The editor backend: invalidations worked out from root-block snapshots,
// windows of root blocks, remote updates and snapshots.
#include "sevo/body/backend.h"

#include <algorithm>
#include <limits>

namespace sevo_body {

namespace session {
WindowContractError WindowContractError::reversed_range(uint64_t start, uint64_t end) {
  return WindowContractError("root range is reversed: start " + std::to_string(start) + ", end " + std::to_string(end));
}
WindowContractError WindowContractError::range_beyond_roots(uint64_t end, uint64_t roots) {
  return WindowContractError("root range ends at " + std::to_string(end) + ", beyond " + std::to_string(roots) +
                             " roots");
}
}  // namespace session

namespace sevo_backend {

using namespace session;

namespace {

SevoEditorBackendError body_error(const SevoBodyError& e) { return SevoEditorBackendError::body(e); }

struct Found {
  BlockId root;
  std::optional<BlockId> parent;
  size_t index = 0;
};

bool search(const std::vector<BlockSnapshot>& siblings, const BlockId& target, const BlockId& root,
            const std::optional<BlockId>& parent, Found& out) {
  for (size_t i = 0; i < siblings.size(); ++i) {
    const auto& b = siblings[i];
    if (b.id == target) {
      out = Found{root, parent, i};
      return true;
    }
    if (search(b.children, target, root, b.id, out)) return true;
  }
  return false;
}

BackendResult<Found> locate(const SevoBody& body, const BlockId& id) {
  auto roots = body.root_blocks();
  if (!roots) return support::fail(body_error(roots.error()));
  for (size_t i = 0; i < roots->size(); ++i) {
    const auto& r = (*roots)[i];
    if (r.id == id) return Found{r.id, std::nullopt, i};
    Found f{r.id, std::nullopt, 0};
    if (search(r.children, id, r.id, r.id, f)) return f;
  }
  return support::fail(body_error(SevoBodyError::block_not_found(id.str())));
}

invalidation::RootSubtrees subtrees(const BlockId& a, const std::optional<BlockId>& b = std::nullopt) {
  invalidation::RootSubtrees out{{a}};
  if (b && *b != a) out.ids.push_back(*b);
  return out;
}

BackendResult<WindowInvalidation> plan(const SevoBody& body, const BodyOp& body_op) {
  return std::visit(
      [&](const auto& o) -> BackendResult<WindowInvalidation> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::InsertText> || std::is_same_v<T, op::DeleteText> ||
                      std::is_same_v<T, op::ReplaceText> || std::is_same_v<T, op::UpdateAttributes>) {
          return invalidation::Blocks{{o.block}};
        } else if constexpr (std::is_same_v<T, op::InsertBlock>) {
          if (!o.parent) return invalidation::RootSplice{{o.id}, o.index, 0};
          SUPPORT_TRY_ASSIGN(Found p, locate(body, *o.parent));
          return subtrees(p.root);
        } else if constexpr (std::is_same_v<T, op::SplitBlock>) {
          SUPPORT_TRY_ASSIGN(Found f, locate(body, o.block));
          if (!f.parent) return invalidation::RootSplice{{o.block, o.new_block}, f.index, 1};
          return subtrees(f.root);
        } else if constexpr (std::is_same_v<T, op::MergeBlocks>) {
          SUPPORT_TRY_ASSIGN(Found a, locate(body, o.first));
          SUPPORT_TRY_ASSIGN(Found b, locate(body, o.second));
          if (!a.parent && !b.parent) return invalidation::RootSplice{{o.first}, a.index, 2};
          return subtrees(a.root, b.root);
        } else if constexpr (std::is_same_v<T, op::MoveBlock>) {
          SUPPORT_TRY_ASSIGN(Found a, locate(body, o.block));
          if (!o.parent) return invalidation::Full{};
          SUPPORT_TRY_ASSIGN(Found p, locate(body, *o.parent));
          if (!a.parent) return invalidation::Full{};
          return subtrees(a.root, p.root);
        } else {
          static_assert(std::is_same_v<T, op::DeleteBlock>);
          SUPPORT_TRY_ASSIGN(Found f, locate(body, o.block));
          if (!f.parent) return invalidation::RootSplice{{}, f.index, 1};
          return subtrees(f.root);
        }
      },
      body_op);
}

}  // namespace

BackendResult<SevoEditorBackend> SevoEditorBackend::from_snapshot(support::ByteView bytes) {
  auto body = SevoBody::from_snapshot(bytes);
  if (!body) return support::fail(body_error(body.error()));
  return SevoEditorBackend(std::move(*body));
}

BackendResult<BackendOutcome> SevoEditorBackend::apply_intent(BodyOp op) const {
  SUPPORT_TRY_ASSIGN(WindowInvalidation inv, plan(body_, op));
  auto before = body_.version_vector();
  if (auto r = body_.apply(std::move(op)); !r) return support::fail(body_error(r.error()));
  auto after = body_.version_vector();
  bool changed = after != before;
  return BackendOutcome{changed ? std::move(inv) : WindowInvalidation(invalidation::Unchanged{}), std::move(after),
                        std::nullopt, changed};
}

BackendResult<BackendOutcome> SevoEditorBackend::remote_apply(support::Bytes update) const {
  auto before = body_.version_vector();
  auto status = body_.import_update(update);
  if (!status) return support::fail(body_error(status.error()));
  auto after = body_.version_vector();
  bool changed = after != before;
  return BackendOutcome{changed ? WindowInvalidation(invalidation::Full{}) : WindowInvalidation(invalidation::Unchanged{}),
                        std::move(after), std::move(*status), changed};
}

BackendResult<EditorWindow> SevoEditorBackend::request_window(const WindowRequest& request) const {
  if (const auto* range = std::get_if<RootRange>(&request)) {
    auto roots = body_.root_blocks();
    if (!roots) return support::fail(body_error(roots.error()));
    const uint64_t n = roots->size();
    if (range->end > n)
      return support::fail(SevoEditorBackendError::window(WindowContractError::range_beyond_roots(range->end, n)));
    if (range->start > range->end)
      return support::fail(SevoEditorBackendError::window(WindowContractError::reversed_range(range->start, range->end)));
    auto start = static_cast<size_t>(range->start), end = static_cast<size_t>(range->end);
    return EditorWindow{std::vector<BlockSnapshot>(roots->begin() + static_cast<ptrdiff_t>(start),
                                                   roots->begin() + static_cast<ptrdiff_t>(end)),
                        start, end, roots->size()};
  }
  const auto& around = std::get<AroundBlock>(request);
  auto id = BlockId::parse(around.handle);
  if (!id) return support::fail(body_error(id.error()));
  auto roots = body_.root_blocks();
  if (!roots) return support::fail(body_error(roots.error()));
  const size_t n = roots->size();
  std::optional<size_t> at;
  for (size_t i = 0; i < n && !at; ++i) {
    Found f;
    if ((*roots)[i].id == *id || search((*roots)[i].children, *id, (*roots)[i].id, std::nullopt, f)) at = i;
  }
  if (!at) return support::fail(body_error(SevoBodyError::block_not_found(id->str())));
  size_t start = *at > around.before ? *at - around.before : 0;
  size_t end = std::min(n, *at + size_t{around.after} + 1);
  if (end < start) return support::fail(SevoEditorBackendError::window(WindowContractError::reversed_range(start, end)));
  return EditorWindow{std::vector<BlockSnapshot>(roots->begin() + static_cast<ptrdiff_t>(start),
                                                 roots->begin() + static_cast<ptrdiff_t>(end)),
                      start, end, n};
}

BackendResult<BackendSnapshot> SevoEditorBackend::snapshot() const {
  auto bytes = body_.export_snapshot();
  if (!bytes) return support::fail(body_error(bytes.error()));
  return BackendSnapshot{std::move(*bytes), body_.version_vector()};
}

}  // namespace sevo_backend
}  // namespace sevo_body
