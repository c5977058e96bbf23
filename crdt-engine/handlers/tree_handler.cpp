#include "sevo/handlers/tree_handler.h"

#include <functional>
#include <limits>

#include "sevo/handlers/handler.h"

namespace sevo {
namespace {

constexpr PeerID kDetachedPeer = std::numeric_limits<PeerID>::max();
// The id standing for the deleted root where a parent is an optional id.
constexpr TreeID kDeletedRootId{std::numeric_limits<PeerID>::max(), std::numeric_limits<Counter>::max()};

SevoError tree_error(SevoTreeError e) { return SevoError::tree_error(std::move(e)); }

std::optional<TreeID> parent_key(const TreeParentId& parent) {
  switch (parent.kind()) {
    case TreeParentId::Kind::kNode:
      return parent.id();
    case TreeParentId::Kind::kDeleted:
      return kDeletedRootId;
    default:
      return std::nullopt;
  }
}

TreeParentId parent_from_key(const std::optional<TreeID>& key) {
  if (!key) return TreeParentId::root();
  if (*key == kDeletedRootId) return TreeParentId::deleted();
  return TreeParentId::node(*key);
}

// A key between two optional bounds with `jitter` random bytes after 0x80.
std::optional<FractionalIndex> between_with_jitter(const std::optional<FractionalIndex>& lower,
                                                   const std::optional<FractionalIndex>& upper,
                                                   FractionalIndexConfig& config) {
  auto key = FractionalIndex::make(lower, upper);
  if (!key) return std::nullopt;
  return config.with_jitter(*key);
}

// n keys strictly between the bounds by bisection: the middle first, then
// the lower half below it and the upper half above it.
bool spread_with_jitter(const std::optional<FractionalIndex>& lower, const std::optional<FractionalIndex>& upper,
                        size_t n, FractionalIndexConfig& config, std::vector<FractionalIndex>& out, size_t at) {
  if (n == 0) return true;
  size_t mid = n / 2;
  auto key = between_with_jitter(lower, upper, config);
  if (!key) return false;
  out[at + mid] = *key;
  return spread_with_jitter(lower, key, mid, config, out, at) &&
         spread_with_jitter(key, upper, n - mid - 1, config, out, at + mid + 1);
}

// The parent as ops carry it; the state's marker of an unknown node is no
// parent an op can name.
support::Result<std::optional<TreeID>, SevoError> op_parent(const TreeParentId& parent) {
  if (parent.kind() == TreeParentId::Kind::kUnexist) return support::fail(tree_error(SevoTreeError::invalid_parent()));
  return tree_parent_tree_id(parent);
}

}  // namespace

template <class F>
auto TreeHandler::with_tree(F&& f) const {
  return basic().with_state([&](State& s) { return f(*s.as<TreeState>()); });
}

TreeHandler TreeHandler::new_detached() { return TreeHandler(std::make_shared<Record>()); }

ContainerID TreeHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::Tree);
}

std::string TreeHandler::debug() const {
  return is_attached() ? "TreeHandler " + basic().id().to_string() : "TreeHandler Detached";
}

// ---- reads ----

std::optional<std::vector<TreeID>> TreeHandler::children(const TreeParentId& parent) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.children.find(parent_key(parent));
    if (it == record().value.children.end()) return std::nullopt;
    return it->second;
  }
  auto r = with_tree([&](TreeState& t) -> std::optional<std::vector<TreeID>> {
    const SiblingList* list = t.get_children(parent);
    if (!list) return std::nullopt;
    std::vector<TreeID> out;
    list->for_each([&](const NodePosition&, TreeID id) { out.push_back(id); });
    return out;
  });
  return r ? *r : std::nullopt;
}

std::optional<size_t> TreeHandler::children_num(const TreeParentId& parent) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.children.find(parent_key(parent));
    if (it == record().value.children.end()) return std::nullopt;
    return it->second.size();
  }
  auto r = with_tree([&](TreeState& t) { return t.children_num(parent); });
  return r ? *r : std::nullopt;
}

std::optional<TreeID> TreeHandler::get_child_at(const TreeParentId& parent, size_t index) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.children.find(parent_key(parent));
    if (it == record().value.children.end() || index >= it->second.size()) return std::nullopt;
    return it->second[index];
  }
  if (parent.kind() == TreeParentId::Kind::kDeleted) return std::nullopt;
  auto r = with_tree([&](TreeState& t) -> std::optional<TreeID> {
    const SiblingList* list = t.get_children(parent);
    if (!list) return std::nullopt;
    auto entry = list->sibling_at(index);
    if (!entry) return std::nullopt;
    return entry->second;
  });
  return r ? *r : std::nullopt;
}

std::vector<TreeID> TreeHandler::roots() const {
  auto r = children(TreeParentId::root());
  return r ? *r : std::vector<TreeID>{};
}

std::vector<TreeID> TreeHandler::nodes() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    std::vector<TreeID> out;
    for (const auto& [id, meta] : record().value.nodes) out.push_back(id);
    return out;
  }
  auto r = with_tree([](TreeState& t) { return t.nodes(); });
  return r ? *r : std::vector<TreeID>{};
}

bool TreeHandler::contains(TreeID id) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.nodes.count(id) != 0;
  }
  auto r = with_tree([&](TreeState& t) { return t.contains(id); });
  return r && *r;
}

bool TreeHandler::is_empty() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.nodes.empty();
  }
  auto n = children_num(TreeParentId::root());
  return !n || *n == 0;
}

bool TreeHandler::is_parent(TreeID id, const TreeParentId& parent) const {
  auto p = get_node_parent(id);
  return p && *p == parent;
}

std::optional<TreeParentId> TreeHandler::get_node_parent(TreeID id) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.parent_links.find(id);
    if (it == record().value.parent_links.end()) return std::nullopt;
    return parent_from_key(it->second);
  }
  auto r = with_tree([&](TreeState& t) { return t.parent(id); });
  return r ? *r : std::nullopt;
}

support::Result<bool, SevoError> TreeHandler::is_node_deleted(TreeID id) const {
  if (!is_attached()) {
    // A detached tree keeps no deleted nodes: a node it holds is alive.
    if (!contains(id)) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(id)));
    return false;
  }
  auto r = with_tree([&](TreeState& t) -> support::Result<bool, SevoError> {
    TreeID cur = id;
    for (size_t steps = 0; steps <= t.nodes().size(); ++steps) {
      auto parent = t.parent(cur);
      if (!parent) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(id)));
      switch (parent->kind()) {
        case TreeParentId::Kind::kRoot:
          return false;
        case TreeParentId::Kind::kDeleted:
          return true;
        case TreeParentId::Kind::kNode:
          cur = parent->id();
          break;
        case TreeParentId::Kind::kUnexist:
          return support::fail(tree_error(SevoTreeError::tree_node_not_exist(id)));
      }
    }
    return support::fail(tree_error(SevoTreeError::tree_node_not_exist(id)));
  });
  if (!r) return support::propagate(std::move(r));
  return std::move(*r);
}

std::optional<size_t> TreeHandler::get_index_by_tree_id(TreeID id) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto link = record().value.parent_links.find(id);
    if (link == record().value.parent_links.end()) return std::nullopt;
    auto list = record().value.children.find(link->second);
    if (list == record().value.children.end()) return std::nullopt;
    for (size_t i = 0; i < list->second.size(); ++i) {
      if (list->second[i] == id) return i;
    }
    return std::nullopt;
  }
  auto r = with_tree([&](TreeState& t) { return t.sibling_index_of(id); });
  return r ? *r : std::nullopt;
}

std::optional<FractionalIndex> TreeHandler::get_position_by_tree_id(TreeID id) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (!record().value.parent_links.count(id)) return std::nullopt;
    return FractionalIndex();
  }
  auto r = with_tree([&](TreeState& t) -> std::optional<FractionalIndex> {
    const TreeNodeState* node = t.node_state(id);
    if (!node) return std::nullopt;
    return node->position;
  });
  return r ? *r : std::nullopt;
}

std::optional<ID> TreeHandler::get_last_move_id(TreeID id) const {
  if (!is_attached()) return std::nullopt;
  auto r = with_tree([&](TreeState& t) { return t.get_last_move_id(id); });
  return r ? *r : std::nullopt;
}

std::vector<TreeNodeRecord> TreeHandler::get_nodes_under(const TreeParentId& parent) const {
  std::vector<TreeNodeRecord> out;
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    const DetachedTree& tree = record().value;
    struct Entry {
      size_t index;
      TreeID id;
      TreeParentId parent;
    };
    std::deque<Entry> queue;
    auto push_children = [&](const std::optional<TreeID>& key, const TreeParentId& p) {
      auto it = tree.children.find(key);
      if (it == tree.children.end()) return;
      for (size_t i = 0; i < it->second.size(); ++i) queue.push_back(Entry{i, it->second[i], p});
    };
    push_children(parent_key(parent), parent);
    while (!queue.empty()) {
      Entry e = queue.front();
      queue.pop_front();
      out.push_back(TreeNodeRecord{e.id, e.parent, FractionalIndex(), e.index});
      push_children(e.id, TreeParentId::node(e.id));
    }
    return out;
  }
  auto r = with_tree([&](TreeState& t) {
    for (const TreeNodeInfo& info : t.nodes_under(parent)) {
      out.push_back(TreeNodeRecord{info.id, info.parent, info.position, info.index});
    }
  });
  (void)r;
  return out;
}

support::Result<TreeID, SevoError> TreeHandler::next_tree_id() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return TreeID{kDetachedPeer, record().value.next_counter};
  }
  return run_in_txn(*basic().doc(), [](Transaction& txn) -> support::Result<TreeID, SevoError> {
    return TreeID{txn.peer(), txn.next_counter()};
  });
}

// ---- positions ----

void TreeHandler::enable_fractional_index(uint8_t jitter) const {
  if (!is_attached()) return;
  (void)with_tree([&](TreeState& t) { t.enable_fractional_index(jitter); });
}

void TreeHandler::disable_fractional_index() const {
  if (!is_attached()) return;
  (void)with_tree([](TreeState& t) { t.disable_fractional_index(); });
}

bool TreeHandler::is_fractional_index_enabled() const {
  if (!is_attached()) return true;
  auto r = with_tree([](TreeState& t) { return t.is_fractional_index_enabled(); });
  return !r || *r;
}

PositionPlan TreeHandler::plan_position(TreeID node, const TreeParentId& parent, size_t index,
                                        UnconfiguredPolicy policy) const {
  auto r = with_tree([&](TreeState& t) -> PositionPlan {
    FractionalIndexConfig& config = t.fractional_index_config();
    if (!config.enabled) {
      if (policy == UnconfiguredPolicy::Refuse) return PositionPlan{PositionPlan::Kind::NotEnabled, {}, {}};
      if (policy == UnconfiguredPolicy::DefaultPosition) {
        return PositionPlan{PositionPlan::Kind::Position, FractionalIndex(), {}};
      }
    }
    FractionalIndexConfig plain;  // jitter 0 while positions are off
    plain.enabled.reset();
    FractionalIndexConfig& use = config.enabled ? config : plain;
    uint8_t jitter = use.enabled ? use.enabled->jitter : 0;

    // The siblings without the node itself: a node moved within its parent
    // is planned among the others.
    std::vector<SiblingList::Entry> siblings;
    if (const SiblingList* list = t.get_children(parent)) {
      for (auto& e : list->entries()) {
        if (e.second != node) siblings.push_back(std::move(e));
      }
    }
    size_t n = siblings.size();
    if (n == 0) {
      if (jitter == 0) return PositionPlan{PositionPlan::Kind::Position, FractionalIndex(), {}};
      support::Bytes b{0x80};
      for (uint8_t i = 0; i < jitter; ++i) b.push_back(static_cast<uint8_t>(use.enabled->rng.next_u32()));
      return PositionPlan{PositionPlan::Kind::Position, FractionalIndex::from_bytes(std::move(b)), {}};
    }
    std::optional<FractionalIndex> left;
    std::optional<FractionalIndex> right;
    if (index > 0) left = siblings[index - 1].first->position;
    if (index < n) right = siblings[index].first->position;
    if (left && right && *left == *right) {
      std::vector<TreeID> run{siblings[index].second};
      size_t k = index + 1;
      while (k < n && siblings[k].first->position == *left) run.push_back(siblings[k++].second);
      std::optional<FractionalIndex> upper;
      if (k < n) upper = siblings[k].first->position;
      std::vector<FractionalIndex> keys;
      if (jitter == 0) {
        auto made = FractionalIndex::generate_n_evenly(*left, upper, run.size() + 1);
        support::check(made.has_value(), "tree positions between sorted neighbours");
        keys = std::move(*made);
      } else {
        keys.resize(run.size() + 1);
        support::check(spread_with_jitter(left, upper, keys.size(), use, keys, 0),
                       "tree positions between sorted neighbours");
      }
      PositionPlan plan{PositionPlan::Kind::Respace, {}, {}};
      plan.respace.emplace_back(node, keys[0]);
      for (size_t i = 0; i < run.size(); ++i) plan.respace.emplace_back(run[i], keys[i + 1]);
      return plan;
    }
    auto key = jitter == 0 ? FractionalIndex::make(left, right) : between_with_jitter(left, right, use);
    support::check(key.has_value(), "tree position between sorted neighbours");
    return PositionPlan{PositionPlan::Kind::Position, *key, {}};
  });
  if (!r) return PositionPlan{PositionPlan::Kind::Position, FractionalIndex(), {}};
  return std::move(*r);
}

// ---- edits ----

support::Result<void, SevoError> TreeHandler::apply_create_op(Transaction& txn, TreeID node, const TreeParentId& parent,
                                                              const FractionalIndex& position, size_t index) const {
  auto to = op_parent(parent);
  if (!to) return support::propagate(std::move(to));
  TreeOp op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, node, *to, position.bytes()});
  return txn.apply_local_op(basic().idx(), RawOpContent{op}, EventHint{EventHint::Tree{op, index, false, {}, 0}},
                            *basic().doc());
}

support::Result<void, SevoError> TreeHandler::apply_move_op(Transaction& txn, TreeID node, const TreeParentId& parent,
                                                            const FractionalIndex& position, size_t index,
                                                            size_t old_index) const {
  auto old_parent = get_node_parent(node);
  if (!old_parent) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(node)));
  auto to = op_parent(parent);
  if (!to) return support::propagate(std::move(to));
  auto from = op_parent(*old_parent);
  if (!from) return support::propagate(std::move(from));
  TreeOp op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kMove, node, *to, position.bytes()});
  return txn.apply_local_op(basic().idx(), RawOpContent{op},
                            EventHint{EventHint::Tree{op, index, true, *from, old_index}}, *basic().doc());
}

support::Result<TreeID, SevoError> TreeHandler::create_with_txn(Transaction& txn, const TreeParentId& parent,
                                                                size_t index, UnconfiguredPolicy policy) const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  TreeID id{txn.peer(), txn.next_counter()};
  PositionPlan plan = plan_position(id, parent, index, policy);
  switch (plan.kind) {
    case PositionPlan::Kind::NotEnabled:
      return support::fail(tree_error(SevoTreeError::fractional_index_not_enabled()));
    case PositionPlan::Kind::Position: {
      auto r = apply_create_op(txn, id, parent, plan.position, index);
      if (!r) return support::propagate(std::move(r));
      return id;
    }
    case PositionPlan::Kind::Respace: {
      auto r = apply_create_op(txn, id, parent, plan.respace[0].second, index);
      if (!r) return support::propagate(std::move(r));
      for (size_t i = 1; i < plan.respace.size(); ++i) {
        r = apply_move_op(txn, plan.respace[i].first, parent, plan.respace[i].second, index + i, index + i);
        if (!r) return support::propagate(std::move(r));
      }
      return id;
    }
  }
  return id;
}

support::Result<void, SevoError> TreeHandler::move_at_with_txn(Transaction& txn, TreeID node,
                                                               const TreeParentId& parent, size_t index,
                                                               UnconfiguredPolicy policy) const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  size_t n = children_num(parent).value_or(0);
  auto current_parent = get_node_parent(node);
  auto current_index = get_index_by_tree_id(node);
  if (current_parent && *current_parent == parent && current_index) {
    if (index == *current_index) return {};
    if (index > n - 1) return support::fail(tree_error(SevoTreeError::index_out_of_bound(n - 1, index)));
  } else {
    if (index > n) return support::fail(tree_error(SevoTreeError::index_out_of_bound(n, index)));
    if (!current_index) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(node)));
  }
  PositionPlan plan = plan_position(node, parent, index, policy);
  switch (plan.kind) {
    case PositionPlan::Kind::NotEnabled:
      return support::fail(tree_error(SevoTreeError::fractional_index_not_enabled()));
    case PositionPlan::Kind::Position:
      return apply_move_op(txn, node, parent, plan.position, index, *current_index);
    case PositionPlan::Kind::Respace:
      for (size_t i = 0; i < plan.respace.size(); ++i) {
        auto r = apply_move_op(txn, plan.respace[i].first, parent, plan.respace[i].second, index + i,
                               *current_index);
        if (!r) return r;
      }
      return {};
  }
  return {};
}

namespace {

// Files a new detached node under the parent key at the index.
TreeID detached_create(DetachedTree& tree, const std::optional<TreeID>& parent, size_t index) {
  TreeID id{kDetachedPeer, tree.next_counter++};
  tree.nodes.emplace(id, MapHandler::new_detached());
  tree.parent_links[id] = parent;
  std::vector<TreeID>& list = tree.children[parent];
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), id);
  return id;
}

void detached_unlink(DetachedTree& tree, TreeID node) {
  auto link = tree.parent_links.find(node);
  if (link == tree.parent_links.end()) return;
  auto list = tree.children.find(link->second);
  if (list != tree.children.end()) std::erase(list->second, node);
}

}  // namespace

support::Result<TreeID, SevoError> TreeHandler::create(const TreeParentId& parent) const {
  if (parent.kind() == TreeParentId::Kind::kDeleted || parent.kind() == TreeParentId::Kind::kUnexist) {
    return support::fail(tree_error(SevoTreeError::invalid_parent()));
  }
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto key = parent_key(parent);
    auto it = record().value.children.find(key);
    size_t end = it == record().value.children.end() ? 0 : it->second.size();
    return detached_create(record().value, key, end);
  }
  size_t end = children_num(parent).value_or(0);
  return run_in_txn(*basic().doc(), [&](Transaction& txn) {
    return create_with_txn(txn, parent, end, UnconfiguredPolicy::DefaultPosition);
  });
}

support::Result<TreeID, SevoError> TreeHandler::create_at(const TreeParentId& parent, size_t index) const {
  if (parent.kind() == TreeParentId::Kind::kDeleted || parent.kind() == TreeParentId::Kind::kUnexist) {
    return support::fail(tree_error(SevoTreeError::invalid_parent()));
  }
  size_t n = children_num(parent).value_or(0);
  if (index > n) return support::fail(tree_error(SevoTreeError::index_out_of_bound(n, index)));
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return detached_create(record().value, parent_key(parent), index);
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) {
    return create_with_txn(txn, parent, index, UnconfiguredPolicy::Refuse);
  });
}

support::Result<void, SevoError> TreeHandler::mov(TreeID node, const TreeParentId& parent) const {
  size_t end = children_num(parent).value_or(0);
  auto current = get_node_parent(node);
  if (current && *current == parent && end > 0) end -= 1;
  if (!is_attached()) return move_to(node, parent, end);
  return run_in_txn(*basic().doc(), [&](Transaction& txn) {
    return move_at_with_txn(txn, node, parent, end, UnconfiguredPolicy::DefaultPosition);
  });
}

support::Result<void, SevoError> TreeHandler::move_to(TreeID node, const TreeParentId& parent, size_t index) const {
  if (is_attached()) {
    return run_in_txn(*basic().doc(), [&](Transaction& txn) {
      return move_at_with_txn(txn, node, parent, index, UnconfiguredPolicy::Refuse);
    });
  }
  std::lock_guard<std::mutex> lock(record().mutex);
  DetachedTree& tree = record().value;
  if (!tree.parent_links.count(node)) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(node)));
  auto target = parent_key(parent);
  // The new parent must not be the node or below it.
  for (std::optional<TreeID> cur = target; cur && *cur != kDeletedRootId;) {
    if (*cur == node) return support::fail(tree_error(SevoTreeError::cyclic_move_error()));
    auto link = tree.parent_links.find(*cur);
    if (link == tree.parent_links.end()) break;
    cur = link->second;
  }
  size_t len = 0;
  if (auto it = tree.children.find(target); it != tree.children.end()) {
    for (TreeID id : it->second) len += id == node ? 0 : 1;
  }
  if (index > len) return support::fail(tree_error(SevoTreeError::index_out_of_bound(len, index)));
  detached_unlink(tree, node);
  tree.parent_links[node] = target;
  std::vector<TreeID>& list = tree.children[target];
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), node);
  return {};
}

support::Result<void, SevoError> TreeHandler::mov_before(TreeID node, TreeID sibling) const {
  auto parent = get_node_parent(sibling);
  if (!parent) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(sibling)));
  auto i = get_index_by_tree_id(sibling);
  if (!i) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(sibling)));
  size_t index = *i;
  auto own_parent = get_node_parent(node);
  auto own_index = get_index_by_tree_id(node);
  if (own_parent && *own_parent == *parent && index > 0 && own_index && *own_index < index) index -= 1;
  return move_to(node, *parent, index);
}

support::Result<void, SevoError> TreeHandler::mov_after(TreeID node, TreeID sibling) const {
  auto parent = get_node_parent(sibling);
  if (!parent) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(sibling)));
  auto i = get_index_by_tree_id(sibling);
  if (!i) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(sibling)));
  size_t index = *i + 1;
  auto own_parent = get_node_parent(node);
  auto own_index = get_index_by_tree_id(node);
  if (own_parent && *own_parent == *parent && own_index && *own_index <= *i) index = *i;
  return move_to(node, *parent, index);
}

support::Result<void, SevoError> TreeHandler::delete_with_txn(Transaction& txn, TreeID node) const {
  auto index = get_index_by_tree_id(node);
  if (!index) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(node)));
  auto parent = get_node_parent(node);
  if (!parent) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(node)));
  auto from = op_parent(*parent);
  if (!from) return support::propagate(std::move(from));
  TreeOp op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kDelete, node, std::nullopt, {}});
  return txn.apply_local_op(basic().idx(), RawOpContent{op}, EventHint{EventHint::Tree{op, 0, true, *from, *index}},
                            *basic().doc());
}

support::Result<void, SevoError> TreeHandler::delete_(TreeID node) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    DetachedTree& tree = record().value;
    if (!tree.parent_links.count(node)) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(node)));
    detached_unlink(tree, node);
    tree.parent_links.erase(node);
    tree.nodes.erase(node);
    tree.children.erase(std::optional<TreeID>(node));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return delete_with_txn(txn, node); });
}

support::Result<void, SevoError> TreeHandler::clear() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    DetachedTree& tree = record().value;
    tree.nodes.clear();
    tree.parent_links.clear();
    tree.children.clear();
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) -> support::Result<void, SevoError> {
    for (const TreeNodeRecord& r : get_nodes_under(TreeParentId::root())) {
      auto done = delete_with_txn(txn, r.id);
      if (!done) return done;
    }
    return {};
  });
}

support::Result<MapHandler, SevoError> TreeHandler::get_meta(TreeID node) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.nodes.find(node);
    if (it == record().value.nodes.end()) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(node)));
    return it->second;
  }
  if (!contains(node)) return support::fail(tree_error(SevoTreeError::tree_node_not_exist(node)));
  return MapHandler(BasicHandler(ContainerID::normal(node.peer, node.counter, ContainerType::Map), basic().doc()));
}

// ---- diff application ----

std::optional<size_t> TreeHandler::index_for_position(const TreeParentId& parent, const FractionalIndex& position,
                                                      IdLp idlp) const {
  auto r = with_tree([&](TreeState& t) -> std::optional<size_t> {
    const SiblingList* list = t.get_children(parent);
    if (!list) return std::nullopt;
    size_t n = 0;
    list->for_each([&](const NodePosition& p, TreeID) {
      auto c = p.position <=> position;
      if (c == 0) c = p.idlp.lamport <=> idlp.lamport;
      if (c == 0) c = p.idlp.peer <=> idlp.peer;
      if (c < 0) ++n;
    });
    return n;
  });
  return r ? *r : std::nullopt;
}

support::Result<IdLp, SevoError> TreeHandler::next_idlp() const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  return run_in_txn(*basic().doc(), [](Transaction& txn) -> support::Result<IdLp, SevoError> {
    return IdLp{txn.peer(), txn.next_lamport()};
  });
}

support::Result<bool, SevoError> TreeHandler::move_for_diff(const TreeParentId& parent,
                                                            const FractionalIndex& position, TreeID node) const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  auto current_parent = get_node_parent(node);
  auto current_position = get_position_by_tree_id(node);
  if (current_parent && current_position && *current_parent == parent && *current_position == position) {
    return false;
  }
  auto i = get_index_by_tree_id(node);
  if (!current_parent || !i) return support::fail(tree_error(SevoTreeError::tree_node_deleted_or_not_exist(node)));
  auto idlp = next_idlp();
  if (!idlp) return support::propagate(std::move(idlp));
  size_t k = index_for_position(parent, position, *idlp).value_or(0);
  if (*current_parent == parent && *i < k) k -= 1;
  if (parent.kind() == TreeParentId::Kind::kNode) {
    auto deleted = is_node_deleted(parent.id());
    if (!deleted) return support::propagate(std::move(deleted));
    if (*deleted) return false;
  }
  auto to = op_parent(parent);
  if (!to) return support::propagate(std::move(to));
  auto from = op_parent(*current_parent);
  if (!from) return support::propagate(std::move(from));
  return run_in_txn(*basic().doc(), [&](Transaction& txn) -> support::Result<bool, SevoError> {
    TreeOp op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kMove, node, *to, position.bytes()});
    auto r = txn.apply_local_op(basic().idx(), RawOpContent{op},
                                EventHint{EventHint::Tree{op, k, true, *from, *i}}, *basic().doc());
    if (!r) return support::propagate(std::move(r));
    return true;
  });
}

support::Result<bool, SevoError> TreeHandler::create_for_diff(const TreeParentId& parent,
                                                              const FractionalIndex& position, TreeID node) const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  // Children are recreated level by level with an explicit list, so a deep
  // tree cannot exhaust the stack.
  struct Item {
    TreeParentId parent;
    FractionalIndex position;
    TreeID node;
  };
  std::vector<Item> pending{Item{parent, position, node}};
  bool first_result = false;
  bool first = true;
  while (!pending.empty()) {
    Item item = std::move(pending.back());
    pending.pop_back();
    bool recorded = false;
    bool recreate = true;
    if (auto current = get_node_parent(item.node)) {
      if (*current == item.parent) {
        recreate = false;
      } else if (current->kind() == TreeParentId::Kind::kRoot) {
        auto moved = move_for_diff(item.parent, item.position, item.node);
        if (!moved) return moved;
        recorded = *moved;
        recreate = false;
      } else if (current->kind() == TreeParentId::Kind::kNode) {
        auto deleted = is_node_deleted(current->id());
        if (!deleted) return deleted;
        if (!*deleted) {
          auto moved = move_for_diff(item.parent, item.position, item.node);
          if (!moved) return moved;
          recorded = *moved;
          recreate = false;
        }
      }
    }
    if (recreate && item.parent.kind() == TreeParentId::Kind::kNode) {
      auto deleted = is_node_deleted(item.parent.id());
      if (!deleted) return deleted;
      if (*deleted) recreate = false;
    }
    if (recreate) {
      auto idlp = next_idlp();
      if (!idlp) return support::propagate(std::move(idlp));
      size_t k = index_for_position(item.parent, item.position, *idlp).value_or(0);
      auto r = run_in_txn(*basic().doc(),
                          [&](Transaction& txn) { return apply_create_op(txn, item.node, item.parent, item.position, k); });
      if (!r) return support::propagate(std::move(r));
      recorded = true;
      auto kids = with_tree([&](TreeState& t) {
        std::vector<Item> out;
        if (const SiblingList* list = t.get_children(TreeParentId::node(item.node))) {
          list->for_each([&](const NodePosition& p, TreeID id) {
            out.push_back(Item{TreeParentId::node(item.node), p.position, id});
          });
        }
        return out;
      });
      if (!kids) return support::propagate(std::move(kids));
      for (auto it = kids->rbegin(); it != kids->rend(); ++it) pending.push_back(std::move(*it));
    }
    if (first) {
      first_result = recorded;
      first = false;
    }
  }
  return first_result;
}

// ---- values and attach ----

SevoValue TreeHandler::detached_value(bool deep) const {
  std::lock_guard<std::mutex> lock(record().mutex);
  const DetachedTree& tree = record().value;
  struct Entry {
    size_t index;
    TreeID id;
    std::optional<TreeID> parent;
  };
  std::deque<Entry> queue;
  auto push_children = [&](const std::optional<TreeID>& key) {
    auto it = tree.children.find(key);
    if (it == tree.children.end()) return;
    for (size_t i = 0; i < it->second.size(); ++i) queue.push_back(Entry{i, it->second[i], key});
  };
  push_children(std::nullopt);
  std::vector<SevoValue> out;
  while (!queue.empty()) {
    Entry e = queue.front();
    queue.pop_front();
    ValueMap node;
    node.emplace("id", SevoValue(e.id.to_string()));
    node.emplace("parent", e.parent ? SevoValue(e.parent->to_string()) : SevoValue());
    auto meta = tree.nodes.find(e.id);
    node.emplace("meta", deep && meta != tree.nodes.end() ? meta->second.get_deep_value() : SevoValue("UnResolved"));
    node.emplace("index", SevoValue(static_cast<int64_t>(e.index)));
    out.emplace_back(std::move(node));
    push_children(e.id);
  }
  return SevoValue(std::move(out));
}

SevoValue TreeHandler::get_value() const { return is_attached() ? basic().get_value() : detached_value(false); }

SevoValue TreeHandler::get_deep_value() const {
  return is_attached() ? basic().get_deep_value() : detached_value(true);
}

support::Result<TreeHandler, SevoError> TreeHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                            const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  TreeHandler target{BasicHandler(new_id, doc)};
  auto copy_node = [&](const TreeParentId& new_parent, size_t index,
                       const MapHandler& meta) -> support::Result<TreeID, SevoError> {
    auto id = target.create_with_txn(txn, new_parent, index, UnconfiguredPolicy::Generate);
    if (!id) return id;
    auto m = meta.attach(txn, target.basic(), ContainerID::normal(id->peer, id->counter, ContainerType::Map));
    if (!m) return support::propagate(std::move(m));
    return id;
  };
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    const DetachedTree& tree = record().value;
    struct Entry {
      size_t index;
      TreeID old_id;
      TreeParentId new_parent;
    };
    std::deque<Entry> queue;
    auto push_children = [&](const std::optional<TreeID>& key, const TreeParentId& new_parent) {
      auto it = tree.children.find(key);
      if (it == tree.children.end()) return;
      for (size_t i = 0; i < it->second.size(); ++i) queue.push_back(Entry{i, it->second[i], new_parent});
    };
    push_children(std::nullopt, TreeParentId::root());
    while (!queue.empty()) {
      Entry e = queue.front();
      queue.pop_front();
      auto id = copy_node(e.new_parent, e.index, tree.nodes.at(e.old_id));
      if (!id) return support::propagate(std::move(id));
      push_children(e.old_id, TreeParentId::node(*id));
    }
    record().attached = target.basic();
    return target;
  }
  auto hierarchy = with_tree([](TreeState& t) { return t.hierarchy_under(TreeParentId::root()); });
  if (!hierarchy) return support::propagate(std::move(hierarchy));
  // Depth first without recursion: a node, its whole subtree, then its next
  // sibling.
  std::vector<std::pair<const TreeNodeValueRecord*, TreeParentId>> stack;
  for (auto it = hierarchy->rbegin(); it != hierarchy->rend(); ++it) stack.emplace_back(&*it, TreeParentId::root());
  while (!stack.empty()) {
    auto [rec, new_parent] = stack.back();
    stack.pop_back();
    auto meta = get_meta(rec->id);
    if (!meta) return support::propagate(std::move(meta));
    auto id = copy_node(new_parent, rec->index, *meta);
    if (!id) return support::propagate(std::move(id));
    for (auto it = rec->children.rbegin(); it != rec->children.rend(); ++it) {
      stack.emplace_back(&*it, TreeParentId::node(*id));
    }
  }
  return target;
}

std::optional<TreeHandler> TreeHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return TreeHandler(std::move(*basic));
}

}  // namespace sevo
