#include "sevo/containers/tree_state.h"

#include <algorithm>
#include <deque>

#include "support/fatal.h"

namespace sevo {
namespace {

const auto kCount = [](const auto& cache) { return cache.count; };

ContainerID meta_map_id(TreeID id) { return ContainerID::normal(id.peer, id.counter, ContainerType::Map); }

bool is_import_mode(DiffApplyMode mode) {
  return mode == DiffApplyMode::Import || mode == DiffApplyMode::ImportGreaterUpdates;
}

}  // namespace

std::strong_ordering operator<=>(const NodePosition& a, const NodePosition& b) {
  if (auto c = a.position <=> b.position; c != 0) return c;
  if (auto c = a.idlp.lamport <=> b.idlp.lamport; c != 0) return c;
  return a.idlp.peer <=> b.idlp.peer;
}

// ---- SiblingList ----

SiblingList::Cache SiblingList::Traits::combine(std::span<const Cache> children) {
  Cache c{children.front().first, children.back().last, 0};
  for (const Cache& x : children) c.count += x.count;
  return c;
}

SiblingList::SiblingList(const SiblingList& other)
    : small_(other.small_), tree_(other.tree_ ? std::make_unique<Tree>(*other.tree_) : nullptr) {}

SiblingList& SiblingList::operator=(const SiblingList& other) {
  if (this != &other) {
    small_ = other.small_;
    tree_ = other.tree_ ? std::make_unique<Tree>(*other.tree_) : nullptr;
  }
  return *this;
}

void SiblingList::convert() {
  tree_ = std::make_unique<Tree>();
  std::vector<Entry> old = std::move(small_);
  small_.clear();
  for (Entry& e : old) tree_insert(std::move(e));
}

namespace {

// Descends to the leaf next to which a key belongs: in each node the last
// child whose first key is not above the key, or its neighbour when the key
// lies outside that child's range.
struct SeekSlot {
  const NodePosition* key;
  template <class Caches>
  btree::FindResult find_child(Caches caches) {
    size_t n = caches.size();
    size_t lo = 0, hi = n;  // first child whose first key is above the key
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (*caches[mid].first <= *key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    size_t h = lo == 0 ? 0 : lo - 1;
    if (*key < *caches[h].first) return {std::min(h, n - 1), true};
    if (*key > *caches[h].last) return {std::min(h + 1, n - 1), true};
    return {h, true};
  }
  template <class Elem>
  btree::LeafFind find_in_leaf(const Elem&) {
    return {0, true};
  }
};

}  // namespace

void SiblingList::tree_insert(Entry e) {
  TreeID id = e.second;
  btree::LeafHandle h;
  if (tree_->tree.empty()) {
    h = tree_->tree.push_back_leaf(std::move(e));
  } else {
    auto q = tree_->tree.query(SeekSlot{e.first.get()});
    const Entry& here = tree_->tree.get(q->cursor.leaf);
    auto c = *e.first <=> *here.first;
    if (c == 0) unreachable();
    h = c > 0 ? tree_->tree.insert_after(q->cursor.leaf, std::move(e))
              : tree_->tree.insert_before(q->cursor.leaf, std::move(e));
  }
  tree_->leaf_of[id] = h;
}

void SiblingList::insert_sibling(NodePosition key, TreeID id) {
  Entry e{std::make_shared<const NodePosition>(std::move(key)), id};
  if (!tree_ && small_.size() >= kSmallMax) convert();
  if (tree_) {
    tree_insert(std::move(e));
    return;
  }
  auto it = std::upper_bound(small_.begin(), small_.end(), *e.first,
                             [](const NodePosition& k, const Entry& x) { return k < *x.first; });
  if (it != small_.begin() && *std::prev(it)->first == *e.first) unreachable();
  small_.insert(it, std::move(e));
}

bool SiblingList::append_sibling(NodePosition key, TreeID id) {
  Entry e{std::make_shared<const NodePosition>(std::move(key)), id};
  if (!tree_ && small_.size() >= kSmallMax) convert();
  if (tree_) {
    if (auto last = tree_->tree.last_leaf(); last && !(*tree_->tree.get(*last).first < *e.first)) return false;
    tree_->leaf_of[id] = tree_->tree.push_back_leaf(std::move(e));
    return true;
  }
  if (!small_.empty() && !(*small_.back().first < *e.first)) return false;
  small_.push_back(std::move(e));
  return true;
}

void SiblingList::remove_sibling(TreeID id) {
  if (tree_) {
    auto it = tree_->leaf_of.find(id);
    if (it == tree_->leaf_of.end()) return;
    btree::LeafHandle h = it->second;
    tree_->leaf_of.erase(it);
    tree_->tree.remove(h);
    return;
  }
  auto it = std::find_if(small_.begin(), small_.end(), [&](const Entry& e) { return e.second == id; });
  if (it != small_.end()) small_.erase(it);
}

size_t SiblingList::size() const {
  return tree_ ? static_cast<size_t>(tree_->tree.root_cache().count) : small_.size();
}

std::optional<size_t> SiblingList::index_of(TreeID id) const {
  if (tree_) {
    auto it = tree_->leaf_of.find(id);
    if (it == tree_->leaf_of.end()) return std::nullopt;
    return static_cast<size_t>(tree_->tree.position_of(it->second, kCount));
  }
  for (size_t i = 0; i < small_.size(); ++i)
    if (small_[i].second == id) return i;
  return std::nullopt;
}

std::optional<SiblingList::Entry> SiblingList::sibling_at(size_t i) const {
  if (tree_) {
    auto q = tree_->tree.query_by(i, kCount);
    if (!q || !q->found) return std::nullopt;
    return tree_->tree.get(q->cursor.leaf);
  }
  if (i >= small_.size()) return std::nullopt;
  return small_[i];
}

std::vector<SiblingList::Entry> SiblingList::entries() const {
  if (!tree_) return small_;
  std::vector<Entry> out;
  out.reserve(size());
  for (const Entry& e : tree_->tree) out.push_back(e);
  return out;
}

// ---- FractionalIndexConfig ----

FractionalIndex FractionalIndexConfig::with_jitter(const FractionalIndex& key) {
  if (!enabled || enabled->jitter == 0) return key;
  support::Bytes b = key.bytes();
  b.push_back(0x80);
  for (uint8_t i = 0; i < enabled->jitter; ++i) b.push_back(static_cast<uint8_t>(enabled->rng.next_u32()));
  return FractionalIndex::from_bytes(std::move(b));
}

// ---- TreeState queries ----

std::optional<TreeParentId> TreeState::parent(TreeID target) const {
  auto it = nodes_.find(target);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.parent;
}

bool TreeState::is_parent(TreeID target, const TreeParentId& parent) const {
  auto p = this->parent(target);
  return p && *p == parent;
}

const SiblingList* TreeState::get_children(const TreeParentId& parent) const {
  auto it = children_.find(parent);
  return it == children_.end() ? nullptr : &it->second;
}

std::optional<size_t> TreeState::children_num(const TreeParentId& parent) const {
  const SiblingList* l = get_children(parent);
  if (!l) return std::nullopt;
  return l->size();
}

std::optional<ID> TreeState::get_last_move_id(TreeID target) const {
  auto it = nodes_.find(target);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.last_move_op.id();
}

std::vector<TreeID> TreeState::nodes() const {
  std::vector<TreeID> out;
  out.reserve(nodes_.size());
  for (const auto& [id, _] : nodes_) out.push_back(id);
  return out;
}

bool TreeState::is_empty() const {
  const SiblingList* roots = get_children(TreeParentId::root());
  return !roots || roots->size() == 0;
}

const TreeNodeState* TreeState::node_state(TreeID target) const {
  auto it = nodes_.find(target);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::optional<size_t> TreeState::sibling_index_of(TreeID target) const {
  auto p = parent(target);
  if (!p || p->kind() == TreeParentId::Kind::kDeleted) return std::nullopt;
  const SiblingList* l = get_children(*p);
  if (!l) return std::nullopt;
  return l->index_of(target);
}

bool TreeState::is_ancestor_of(TreeID candidate, const TreeParentId& parent) const {
  if (!nodes_.count(candidate)) return false;
  TreeParentId p = parent;
  // Bounded by the number of nodes: a walk that runs longer has met a loop,
  // which counts as a cycle, so the move is refused.
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    switch (p.kind()) {
      case TreeParentId::Kind::kRoot:
      case TreeParentId::Kind::kDeleted: return false;
      case TreeParentId::Kind::kUnexist: unreachable();
      case TreeParentId::Kind::kNode: break;
    }
    if (p.id() == candidate) return true;
    auto it = nodes_.find(p.id());
    if (it == nodes_.end()) return false;  // the parent check reports it
    if (it->second.parent == p) support::fatal("is_ancestor_of loop");
    p = it->second.parent;
  }
  return true;
}

bool TreeState::walk_reaches_root(const TreeParentId& parent) const {
  TreeParentId p = parent;
  // A node below a parent the state does not hold, or on a loop, is not
  // alive; neither can arise from a diff that passed validate_diff, and
  // neither may stop the program.
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    switch (p.kind()) {
      case TreeParentId::Kind::kRoot: return true;
      case TreeParentId::Kind::kDeleted: return false;
      case TreeParentId::Kind::kUnexist: unreachable();
      case TreeParentId::Kind::kNode: break;
    }
    auto it = nodes_.find(p.id());
    if (it == nodes_.end()) return false;
    p = it->second.parent;
  }
  return false;
}

bool TreeState::is_alive(TreeID target) const {
  auto it = nodes_.find(target);
  return it != nodes_.end() && walk_reaches_root(it->second.parent);
}

std::vector<TreeNodeInfo> TreeState::nodes_under(const TreeParentId& parent) const {
  std::vector<TreeNodeInfo> out;
  std::deque<std::pair<TreeParentId, const SiblingList*>> queue;
  if (const SiblingList* l = get_children(parent)) queue.emplace_back(parent, l);
  while (!queue.empty()) {
    TreeParentId p = queue.front().first;
    const SiblingList* list = queue.front().second;
    queue.pop_front();
    size_t i = 0;
    list->for_each([&](const NodePosition& key, TreeID id) {
      auto it = nodes_.find(id);
      if (it == nodes_.end()) unreachable();
      out.push_back(TreeNodeInfo{id, p, key.position, i++, it->second.last_move_op});
      if (const SiblingList* sub = get_children(TreeParentId::node(id))) queue.emplace_back(TreeParentId::node(id), sub);
    });
  }
  return out;
}

std::vector<TreeNodeInfo> TreeState::collect_for_snapshot(const TreeParentId& parent) const {
  std::vector<TreeNodeInfo> out;
  std::vector<TreeParentId> stack{parent};
  while (!stack.empty()) {
    TreeParentId p = stack.back();
    stack.pop_back();
    const SiblingList* list = get_children(p);
    if (!list) continue;
    size_t first = out.size();
    size_t i = 0;
    list->for_each([&](const NodePosition& key, TreeID id) {
      auto it = nodes_.find(id);
      if (it == nodes_.end()) unreachable();
      out.push_back(TreeNodeInfo{id, p, key.position, i++, it->second.last_move_op});
    });
    for (size_t k = out.size(); k-- > first;) stack.push_back(TreeParentId::node(out[k].id));
  }
  return out;
}

std::vector<TreeNodeValueRecord> TreeState::hierarchy_under(const TreeParentId& parent) const {
  // Built without recursion so that a deep tree cannot exhaust the stack:
  // the nodes in breadth-first order, then assembled from the last one up.
  std::vector<TreeNodeInfo> flat = nodes_under(parent);
  std::unordered_map<TreeID, size_t> row;
  row.reserve(flat.size());
  for (size_t i = 0; i < flat.size(); ++i) row[flat[i].id] = i;
  std::vector<TreeNodeValueRecord> built(flat.size());
  std::vector<TreeNodeValueRecord> top;
  for (size_t i = flat.size(); i-- > 0;) {
    TreeNodeValueRecord& r = built[i];
    r.parent = flat[i].parent;
    r.position = flat[i].position;
    r.id = flat[i].id;
    r.index = flat[i].index;
    std::reverse(r.children.begin(), r.children.end());
    if (flat[i].parent == parent) {
      top.push_back(std::move(r));
    } else {
      built[row.at(flat[i].parent.id())].children.push_back(std::move(r));
    }
  }
  std::reverse(top.begin(), top.end());
  return top;
}

// ---- changes ----

support::Result<void, SevoError> TreeState::mov(TreeID target, const TreeParentId& parent, IdFull op,
                                                std::optional<FractionalIndex> position, bool check) {
  if (check) {
    if (parent.kind() == TreeParentId::Kind::kNode && !nodes_.count(parent.id())) {
      return support::fail(SevoError::tree_error(SevoTreeError::tree_node_parent_not_found(parent.id())));
    }
    if (is_ancestor_of(target, parent)) return support::fail(SevoError::tree_error(SevoTreeError::cyclic_move_error()));
  }
  if (auto it = nodes_.find(target); it != nodes_.end()) {
    if (auto l = children_.find(it->second.parent); l != children_.end()) l->second.remove_sibling(target);
  }
  NodePosition key{position ? *position : FractionalIndex(), IdLp{op.peer, op.lamport}};
  list_of(parent).insert_sibling(std::move(key), target);
  nodes_[target] = TreeNodeState{parent, std::move(position), op};
  return {};
}

void TreeState::remove_node(TreeID target) {
  auto it = nodes_.find(target);
  if (it == nodes_.end()) return;
  // The entry goes with the record whatever the parent, Deleted included:
  // a listed id without a record would stop every later snapshot export.
  if (auto l = children_.find(it->second.parent); l != children_.end()) l->second.remove_sibling(target);
  nodes_.erase(it);
}

void TreeState::enable_fractional_index(uint8_t jitter) {
  if (config_.enabled) {
    config_.enabled->jitter = jitter;
    return;
  }
  config_.enabled = FractionalIndexConfig::Enabled{jitter, ChaCha12Rng::seed_from_u64(peer_)};
}

support::Result<LocalOpEffect, SevoError> TreeState::apply_local_op(const RawOp& raw, const Op&) {
  const TreeOp* t = std::get_if<TreeOp>(&raw.content.v);
  if (!t || !*t) unreachable();
  const TreeOpData& op = **t;
  LocalOpEffect effect;
  if (op.kind == TreeOpData::Kind::kDelete) {
    auto r = mov(op.target, TreeParentId::deleted(), raw.id, std::nullopt, true);
    if (!r) return support::fail(r.error());
    effect.removed_children.push_back(meta_map_id(op.target));
    return effect;
  }
  auto r = mov(op.target, tree_parent_from_op(op.parent), raw.id, FractionalIndex::from_bytes(op.position), true);
  if (!r) return support::fail(r.error());
  return effect;
}

support::Result<void, SevoError> TreeState::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  TreeDelta* items = diff.as_tree();
  if (!items) return {};
  for (TreeChangeItem& item : *items) {
    const TreeChangeAction& a = item.action;
    switch (a.kind) {
      case TreeChangeAction::Kind::Create:
      case TreeChangeAction::Kind::Move:
        // A failing checked move is skipped: a missing parent or a cycle
        // leaves the tree as it was.
        (void)mov(item.target, a.parent, item.effective_op, a.position, is_import_mode(ctx.mode));
        break;
      case TreeChangeAction::Kind::Delete:
      case TreeChangeAction::Kind::MoveInDelete:
        (void)mov(item.target, a.parent, item.effective_op, a.position, false);
        break;
      case TreeChangeAction::Kind::UnCreate: remove_node(item.target); break;
    }
  }
  return {};
}

support::Result<void, SevoError> TreeState::validate_diff(const StateDiff& diff) const {
  const TreeDelta* items = diff.as_tree();
  if (!items) return {};
  auto fail = [](std::string text) { return support::fail(SevoError::unknown("tree diff " + text)); };
  // The parent of every node the diff touches, as the diff leaves it; none
  // for a node it uncreates.
  std::unordered_map<TreeID, std::optional<TreeParentId>> after;
  for (const TreeChangeItem& item : *items) {
    const TreeChangeAction& a = item.action;
    if (a.kind == TreeChangeAction::Kind::UnCreate) {
      after[item.target] = std::nullopt;
      continue;
    }
    if (a.parent.kind() == TreeParentId::Kind::kUnexist) return fail("names a parent that does not exist");
    bool placed = a.kind == TreeChangeAction::Kind::Create || a.kind == TreeChangeAction::Kind::Move;
    if (placed && !a.position) return fail("places a node without a position");
    after[item.target] = a.parent;
  }
  auto parent_of = [&](TreeID id) -> std::optional<TreeParentId> {
    if (auto it = after.find(id); it != after.end()) return it->second;
    return parent(id);
  };
  const size_t bound = nodes_.size() + after.size() + 1;
  for (const auto& entry : after) {
    const TreeID target = entry.first;
    const std::optional<TreeParentId>& p = entry.second;
    if (!p) {
      // An uncreated node must not leave children behind.
      bool orphans = false;
      const TreeParentId here = TreeParentId::node(target);
      if (const SiblingList* kids = get_children(here)) {
        kids->for_each([&](const NodePosition&, TreeID kid) {
          auto kp = parent_of(kid);
          if (kp && *kp == here) orphans = true;
        });
      }
      if (orphans) return fail("uncreates " + target.to_string() + " with children below it");
      continue;
    }
    TreeParentId at = *p;
    for (size_t steps = 0; at.kind() == TreeParentId::Kind::kNode; ++steps) {
      if (at.id() == target || steps > bound) return fail("closes a cycle at " + target.to_string());
      auto next = parent_of(at.id());
      if (!next) return fail("places " + target.to_string() + " below the missing node " + at.id().to_string());
      at = *next;
    }
  }
  return {};
}

Diff TreeState::apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) {
  TreeDiff out;
  TreeDelta* items = diff.as_tree();
  if (!items) return Diff(std::move(out));
  auto required_index = [&](TreeID id) {
    auto i = sibling_index_of(id);
    if (!i) unreachable();
    return *i;
  };
  auto emit = [&](TreeID target, TreeEventAction a) { out.diff.push_back(TreeDiffItem{target, std::move(a)}); };
  bool import = is_import_mode(ctx.mode);
  for (TreeChangeItem& item : *items) {
    const TreeChangeAction& a = item.action;
    TreeID target = item.target;
    switch (a.kind) {
      case TreeChangeAction::Kind::Create: {
        // Creates are checked in the import modes exactly as apply_diff
        // checks them, so that recording events never changes the outcome.
        if (!mov(target, a.parent, item.effective_op, a.position, import)) break;
        if (walk_reaches_root(a.parent)) {
          emit(target, TreeEventAction::create(a.parent, required_index(target), a.position.value_or(FractionalIndex())));
        }
        break;
      }
      case TreeChangeAction::Kind::UnCreate: {
        const TreeNodeState* s = node_state(target);
        if (!s) break;
        if (walk_reaches_root(s->parent)) emit(target, TreeEventAction::del(s->parent, required_index(target)));
        remove_node(target);
        break;
      }
      case TreeChangeAction::Kind::Move: {
        // A node the state does not hold counts as deleted before the move.
        const TreeNodeState* s = node_state(target);
        bool was_alive = s && walk_reaches_root(s->parent);
        TreeParentId old_parent = s ? s->parent : TreeParentId::unexist();
        std::optional<size_t> old_index = s ? sibling_index_of(target) : std::nullopt;
        if (!mov(target, a.parent, item.effective_op, a.position, import)) break;
        bool now_alive = walk_reaches_root(a.parent);
        if (now_alive && !was_alive) {
          emit(target, TreeEventAction::create(a.parent, required_index(target), a.position.value_or(FractionalIndex())));
        } else if (now_alive) {
          if (!old_index) unreachable();
          emit(target, TreeEventAction::move(a.parent, required_index(target), a.position.value_or(FractionalIndex()), old_parent, *old_index));
        } else if (was_alive) {
          if (!old_index) unreachable();
          emit(target, TreeEventAction::del(old_parent, *old_index));
        }
        break;
      }
      case TreeChangeAction::Kind::Delete: {
        const TreeNodeState* s = node_state(target);
        if (s && walk_reaches_root(s->parent)) emit(target, TreeEventAction::del(s->parent, required_index(target)));
        (void)mov(target, a.parent, item.effective_op, a.position, false);
        break;
      }
      case TreeChangeAction::Kind::MoveInDelete:
        (void)mov(target, a.parent, item.effective_op, a.position, false);
        break;
    }
  }
  return Diff(std::move(out));
}

Diff TreeState::to_diff(DocContext&) const {
  TreeDiff out;
  for (const TreeNodeInfo& n : nodes_under(TreeParentId::root())) {
    out.diff.push_back(TreeDiffItem{n.id, TreeEventAction::create(n.parent, n.index, n.position)});
  }
  return Diff(std::move(out));
}

namespace {

SevoValue node_value(TreeNodeValueRecord& r, std::vector<SevoValue> children) {
  ValueMap m;
  m.emplace("id", SevoValue(r.id.to_string()));
  auto parent = tree_parent_tree_id(r.parent);
  m.emplace("parent", parent ? SevoValue(parent->to_string()) : SevoValue());
  m.emplace("meta", SevoValue(meta_map_id(r.id)));
  m.emplace("index", SevoValue(static_cast<int64_t>(r.index)));
  m.emplace("fractional_index", SevoValue(r.position.to_string()));
  m.emplace("children", SevoValue(std::move(children)));
  return SevoValue(std::move(m));
}

}  // namespace

SevoValue TreeState::get_value() const {
  // Assembled bottom-up without recursion, like hierarchy_under.
  std::vector<TreeNodeInfo> flat = nodes_under(TreeParentId::root());
  std::unordered_map<TreeID, size_t> row;
  row.reserve(flat.size());
  for (size_t i = 0; i < flat.size(); ++i) row[flat[i].id] = i;
  std::vector<std::vector<SevoValue>> kids(flat.size());
  std::vector<SevoValue> top;
  for (size_t i = flat.size(); i-- > 0;) {
    TreeNodeValueRecord r{flat[i].parent, {}, flat[i].position, flat[i].id, flat[i].index};
    std::reverse(kids[i].begin(), kids[i].end());
    SevoValue v = node_value(r, std::move(kids[i]));
    if (flat[i].parent.kind() == TreeParentId::Kind::kRoot) {
      top.push_back(std::move(v));
    } else {
      kids[row.at(flat[i].parent.id())].push_back(std::move(v));
    }
  }
  std::reverse(top.begin(), top.end());
  return SevoValue(std::move(top));
}

SevoValue TreeState::resolve_tree_deep_value(const SevoValue& value, DocContext& doc) {
  const SevoListValue* list = value.as_list();
  if (!list) unreachable();
  std::vector<SevoValue> out;
  out.reserve(list->get().size());
  for (const SevoValue& node : list->get()) {
    const SevoMapValue* map = node.as_map();
    if (!map) unreachable();
    ValueMap m = map->get();
    auto meta = m.find("meta");
    auto children = m.find("children");
    if (meta == m.end() || children == m.end() || !meta->second.as_container()) unreachable();
    ContainerIdx idx = doc.arena().register_container(*meta->second.as_container());
    meta->second = doc.container_deep_value(idx);
    children->second = resolve_tree_deep_value(children->second, doc);
    out.push_back(SevoValue(std::move(m)));
  }
  return SevoValue(std::move(out));
}

std::optional<Index> TreeState::get_child_index(const ContainerID& child) const {
  if (!child.is_normal()) return std::nullopt;
  TreeID id{child.peer(), child.counter()};
  if (!is_alive(id)) return std::nullopt;
  return Index::node(id);
}

std::vector<ContainerID> TreeState::get_child_containers() const {
  std::vector<ContainerID> out;
  out.reserve(nodes_.size());
  for (const auto& [id, _] : nodes_) out.push_back(meta_map_id(id));
  return out;
}

bool TreeState::contains_child(const ContainerID& child) const {
  if (!child.is_normal()) return false;
  return is_alive(TreeID{child.peer(), child.counter()});
}

std::unique_ptr<ContainerState> TreeState::fork(const Configure&) const {
  return std::unique_ptr<TreeState>(new TreeState(*this));
}

// ---- calculator and op group ----

TreeChangeItem tree_change_item(const TreeOpData& op, IdFull id) {
  TreeChangeItem item;
  item.target = op.target;
  item.effective_op = id;
  switch (op.kind) {
    case TreeOpData::Kind::kCreate:
      item.action = TreeChangeAction{TreeChangeAction::Kind::Create, tree_parent_from_op(op.parent),
                                     FractionalIndex::from_bytes(op.position)};
      break;
    case TreeOpData::Kind::kMove:
      item.action = TreeChangeAction{TreeChangeAction::Kind::Move, tree_parent_from_op(op.parent),
                                     FractionalIndex::from_bytes(op.position)};
      break;
    case TreeOpData::Kind::kDelete:
      item.action = TreeChangeAction{TreeChangeAction::Kind::Delete, TreeParentId::deleted(), std::nullopt};
      break;
  }
  return item;
}

void TreeDiffCalculator::start_tracking(DiffApplyMode mode) {
  pending_.clear();
  switch (mode) {
    case DiffApplyMode::Checkout:
    case DiffApplyMode::Import: mode_ = Mode::None; break;
    case DiffApplyMode::ImportGreaterUpdates: mode_ = Mode::GreaterUpdates; break;
    case DiffApplyMode::Linear: mode_ = Mode::Linear; break;
  }
}

void TreeDiffCalculator::apply_change(const RichOp& op) {
  if (mode_ == Mode::None) return;
  const TreeOp* t = op.op->content.as_tree();
  if (!t || !*t) unreachable();
  IdFull id{op.peer, op.lamport_start(), op.op->counter + static_cast<Counter>(op.start)};
  pending_.push_back(tree_change_item(**t, id));
}

void TreeDiffCalculator::finish_this_round() {
  pending_.clear();
  mode_ = Mode::None;
}

void TreeOpGroup::insert(const RichOp& op) {
  const TreeOp* t = op.op->content.as_tree();
  if (!t || !*t) unreachable();
  ops_[{op.lamport_start(), op.peer}] = Entry{*t, op.op->counter + static_cast<Counter>(op.start)};
}

}  // namespace sevo
