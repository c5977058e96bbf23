#include "sevo/oplog/app_dag.h"

#include <algorithm>
#include <limits>

#include "support/fatal.h"

namespace sevo {

namespace {
constexpr Counter kMaxCounter = std::numeric_limits<Counter>::max();

bool inside_shallow(const ImVersionVector& shallow, ID id) {
  return id.counter >= 0 && shallow.get_or_zero(id.peer) > id.counter;
}
}  // namespace

AppDag::AppDag(ChangeStore change_store) : change_store_(std::move(change_store)) {}

std::map<ID, AppDagNode>::iterator AppDag::entry_at_or_before(ID id) const {
  auto it = map_.upper_bound(id);
  if (it == map_.begin()) return map_.end();
  return std::prev(it);
}

AppDagNode AppDag::get_node(ID id) const {
  parse_nodes_for_id(id);
  {
    std::lock_guard lock(map_mu_);
    auto it = entry_at_or_before(id);
    if (it != map_.end() && it->second->peer == id.peer && it->second->contains_counter(id.counter)) {
      return it->second;
    }
  }
  if (pending_txn_node_ && (*pending_txn_node_)->peer == id.peer && (*pending_txn_node_)->cnt <= id.counter) {
    support::check(id.counter < (*pending_txn_node_)->end_counter(), "id beyond the open transaction");
    return *pending_txn_node_;
  }
  return nullptr;
}

void AppDag::parse_nodes_for_id(ID id) const {
  // No op has a negative counter: nothing to parse for one.
  if (id.counter < 0 || inside_shallow(shallow_since_vv_, id)) return;
  while (true) {
    Counter end;
    {
      std::lock_guard lock(unparsed_mu_);
      end = unparsed_vv_.get(id.peer).value_or(0);
    }
    if (id.counter >= end) return;
    auto nodes = change_store_.get_dag_nodes_that_contains(ID{id.peer, end - 1});
    if (!nodes || nodes->empty()) {
      support::fatal("unparsed vv don't match with change store. Id:" + id.to_string() + " is not in change store");
    }
    insert_parsed_nodes(*nodes, id.peer);
  }
}

void AppDag::insert_parsed_nodes(const std::vector<AppDagNode>& nodes, PeerID peer) const {
  support::check(!nodes.empty(), "no nodes to insert");
  std::vector<ID> other_deps;
  std::lock_guard map_lock(map_mu_);
  Counter start = nodes.front()->cnt;
  {
    std::lock_guard unparsed_lock(unparsed_mu_);
    auto end_opt = unparsed_vv_.get(peer);
    support::check(end_opt.has_value(), "parsed a block of a peer without unparsed ops");
    Counter end = *end_opt;
    support::check(end <= nodes.back()->end_counter(), "unparsed range beyond the stored block");
    std::lock_guard dep_lock(dep_points_mu_);
    for (const AppDagNode& node : nodes) {
      if (node->cnt >= end) break;
      AppDagNode n = node;
      if (n->end_counter() > end) n = std::make_shared<const AppDagNodeInner>(n->slice(0, end - n->cnt));
      n->deps.for_each([&](ID d) {
        if (d.peer != peer) other_deps.push_back(d);
      });
      std::vector<size_t> breaks;
      for (auto it = unhandled_dep_points_.lower_bound(ID{peer, n->cnt});
           it != unhandled_dep_points_.end() && *it < ID{peer, n->end_counter()}; ++it) {
        breaks.push_back(static_cast<size_t>(it->counter - n->cnt) + 1);
      }
      auto put = [&](AppDagNode piece) {
        ID key{piece->peer, piece->cnt};
        auto cur = map_.find(key);
        journal_map_entry(key, cur == map_.end() ? std::nullopt : std::optional<AppDagNode>(cur->second));
        map_[key] = std::move(piece);
      };
      if (breaks.empty()) {
        put(n);
        continue;
      }
      size_t p = 0;
      for (size_t e : breaks) {
        AppDagNodeInner piece = n->slice(p, e);
        piece.has_succ = true;
        put(std::make_shared<const AppDagNodeInner>(piece));
        p = e;
      }
      if (p < n->len) put(std::make_shared<const AppDagNodeInner>(n->slice(p, n->len)));
      for (size_t e : breaks) {
        ID point{peer, n->cnt + static_cast<Counter>(e) - 1};
        unhandled_dep_points_.erase(point);
        journal_dep_point(DepPointLogEntry{DepPointLogEntry::Kind::kRemoved, point});
      }
    }
    if (start <= 0) {
      unparsed_vv_.remove(peer);
    } else {
      unparsed_vv_.insert(peer, start);
    }
  }
  for (ID d : other_deps) mark_dep_point(d);
}

void AppDag::mark_dep_point(ID dep) const {
  auto it = entry_at_or_before(dep);
  if (it != map_.end() && it->second->peer == dep.peer && it->second->contains_counter(dep.counter)) {
    AppDagNode& node = it->second;
    if (dep == node->last_id()) {
      if (!node->has_succ) {
        journal_map_entry(it->first, node);
        make_mut(node).has_succ = true;
      }
      return;
    }
    AppDagNode right = std::make_shared<const AppDagNodeInner>(
        node->slice(static_cast<size_t>(dep.counter - node->cnt) + 1, node->len));
    journal_map_entry(it->first, node);
    make_mut(node).len -= right->len;
    ID right_key{right->peer, right->cnt};
    auto cur = map_.find(right_key);
    journal_map_entry(right_key, cur == map_.end() ? std::nullopt : std::optional<AppDagNode>(cur->second));
    map_[right_key] = std::move(right);
    return;
  }
  bool inserted;
  {
    std::lock_guard lock(dep_points_mu_);
    inserted = unhandled_dep_points_.insert(dep).second;
  }
  if (inserted) journal_dep_point(DepPointLogEntry{DepPointLogEntry::Kind::kInserted, dep});
}

void AppDag::journal_map_entry(ID key, std::optional<AppDagNode> old) const {
  if (!import_rollback_has_journal_) return;
  std::lock_guard lock(rollback_mu_);
  if (!import_rollback_ || !import_rollback_->vv.includes_id(key)) return;
  import_rollback_->map_entries_before_mutation.try_emplace(key, std::move(old));
}

void AppDag::journal_dep_point(DepPointLogEntry entry) const {
  if (!import_rollback_has_journal_) return;
  std::lock_guard lock(rollback_mu_);
  if (import_rollback_) import_rollback_->unhandled_dep_point_log.push_back(entry);
}

std::optional<Lamport> AppDag::get_lamport(ID id) const {
  AppDagNode n = get_node(id);
  if (!n || id.counter < n->cnt || id.counter >= n->end_counter()) return std::nullopt;
  return n->lamport + static_cast<Lamport>(id.counter - n->cnt);
}

std::optional<Lamport> AppDag::get_change_lamport_from_deps(const Frontiers& deps) const {
  Lamport best = 0;
  bool missing = false;
  deps.for_each([&](ID d) {
    if (missing) return;
    auto lp = get_lamport(d);
    if (!lp) {
      missing = true;
      return;
    }
    best = std::max(best, *lp + 1);
  });
  if (missing) return std::nullopt;
  return best;
}

size_t AppDag::total_parsed_dag_node() const {
  std::lock_guard lock(map_mu_);
  return map_.size();
}

ImVersionVector AppDag::ensure_vv_for(const AppDagNode& node) const {
  if (auto cache = node->vv_cache()) return *cache;
  std::vector<AppDagNode> stack;
  stack.reserve(4);
  stack.push_back(node);
  while (!stack.empty()) {
    AppDagNode t = std::move(stack.back());
    stack.pop_back();
    if (t->vv_cache()) continue;
    if (t->deps == shallow_root_frontiers_deps_) {
      t->fill_vv_cache(shallow_since_vv_);
      continue;
    }
    bool pushed = false;
    t->deps.for_each([&](ID d) {
      AppDagNode dn = get_node(d);
      if (!dn) {
        if (inside_shallow(shallow_since_vv_, d)) return;
        support::fatal("deps should be in the dag");
      }
      if (!dn->vv_cache()) {
        if (!pushed) stack.push_back(t);
        pushed = true;
        stack.push_back(std::move(dn));
      }
    });
    if (pushed) continue;
    ImVersionVector ans;
    t->deps.for_each([&](ID d) {
      AppDagNode dn = get_node(d);
      if (dn) {
        ans.extend_to_include_im_vv(*dn->vv_cache());
        ans.insert(d.peer, std::max(ans.get_or_zero(d.peer), d.counter + 1));
      } else if (inside_shallow(shallow_since_vv_, d)) {
        ans.extend_to_include_im_vv(shallow_since_vv_);
      } else {
        support::fatal("deps should be in the dag");
      }
    });
    t->fill_vv_cache(std::move(ans));
  }
  return *node->vv_cache();
}

void AppDag::handle_new_change(const Change& change, bool from_txn) {
  size_t len = change.atom_len();
  PeerID peer = change.id.peer;
  ID last = change.id_last();
  if (!from_txn) {
    frontiers_.update_frontiers_on_new_change(last, change.deps);
    support::check(!pending_txn_node_, "an imported change while a transaction is open");
    support::check(vv_.get_or_zero(peer) == change.id.counter, "imported change does not continue its peer");
    vv_.extend_to_include_last_id(last);
  } else {
    support::check(pending_txn_node_.has_value(), "committed change without an open transaction node");
    pending_txn_node_.reset();
    support::check(vv_.get_or_zero(peer) == change.ctr_end(), "transaction did not advance the version");
  }
  auto dep = change.deps.as_single();
  if (dep && dep->peer == peer) {
    parse_nodes_for_id(*dep);
    std::lock_guard lock(map_mu_);
    auto it = entry_at_or_before(ID{peer, kMaxCounter});
    support::check(it != map_.end() && it->second->peer == peer, "peer id is not the same");
    AppDagNode& node = it->second;
    if (!node->has_succ) {
      support::check(node->end_counter() == change.id.counter, "counter is not continuous");
      support::check(node->lamport + static_cast<Lamport>(node->len) == change.lamport, "lamport is not continuous");
      journal_map_entry(it->first, node);
      make_mut(node).len = static_cast<size_t>(change.id.counter - node->cnt) + len;
      return;
    }
  }
  std::lock_guard lock(map_mu_);
  ID key = change.id;
  journal_map_entry(key, std::nullopt);
  map_[key] = std::make_shared<const AppDagNodeInner>(peer, change.id.counter, change.lamport, change.deps, len);
  change.deps.for_each([&](ID d) {
    if (d.peer != peer) mark_dep_point(d);
  });
}

// ---- versions ----

std::optional<ImVersionVector> AppDag::get_vv(ID id) const {
  AppDagNode n = get_node(id);
  if (!n) return std::nullopt;
  ImVersionVector v = ensure_vv_for(n);
  v.insert(id.peer, id.counter + 1);
  return v;
}

std::optional<VersionVector> AppDag::frontiers_to_vv(const Frontiers& f) const {
  if (f == shallow_root_frontiers_deps_) return VersionVector::from_im_vv(shallow_since_vv_);
  VersionVector out;
  bool missing = false;
  f.for_each([&](ID id) {
    if (missing) return;
    AppDagNode n = get_node(id);
    if (!n) {
      missing = true;
      return;
    }
    out.extend_to_include_im_vv(ensure_vv_for(n));
    out.extend_to_include_last_id(id);
  });
  if (missing) return std::nullopt;
  return out;
}

namespace {
template <class V>
Frontiers last_ids_outside_shallow(const V& v, const ImVersionVector& shallow) {
  Frontiers pushed;
  for (const auto& [peer, c] : v) {
    if (c >= 1 && !(shallow.get_or_zero(peer) >= c)) pushed.push(ID{peer, c - 1});
  }
  return pushed;
}
}  // namespace

Frontiers AppDag::vv_to_frontiers(const VersionVector& v) const {
  if (v.empty()) return {};
  Frontiers pushed = last_ids_outside_shallow(v, shallow_since_vv_);
  if (pushed.empty()) return shallow_since_frontiers_;
  auto shrunk = shrink_frontiers(pushed, *this);
  if (!shrunk) support::fatal("vv_to_frontiers: " + shrunk.error().to_string() + " is not in the causal graph");
  return *shrunk;
}

support::Result<Frontiers, SevoError> AppDag::try_vv_to_frontiers(const VersionVector& v) const {
  for (const auto& [peer, c] : v) {
    if (c >= 1 && c > vv_.get_or_zero(peer)) return support::fail(SevoError::frontiers_not_found(ID{peer, c - 1}));
  }
  return vv_to_frontiers(v);
}

support::Result<std::partial_ordering, SevoError> AppDag::try_cmp_version(ID a, ID b) const {
  if (a.peer != b.peer) {
    for (ID id : {a, b}) {
      if (!get_node(id)) return support::fail(SevoError::frontiers_not_found(id));
    }
  }
  return cmp_version(a, b);
}

Frontiers AppDag::im_vv_to_frontiers(const ImVersionVector& v) const {
  return vv_to_frontiers(VersionVector::from_im_vv(v));
}

std::partial_ordering AppDag::cmp_version(ID a, ID b) const {
  if (a.peer == b.peer) return a.counter <=> b.counter;
  auto va = get_vv(a);
  auto vb = get_vv(b);
  support::check(va && vb, "cmp_version of an id that is not in the causal graph");
  return va->partial_cmp(*vb);
}

support::Result<std::partial_ordering, FrontiersNotIncluded> AppDag::cmp_frontiers(const Frontiers& a,
                                                                                  const Frontiers& b) const {
  auto va = frontiers_to_vv(a);
  if (!va) return support::fail(FrontiersNotIncluded{});
  auto vb = frontiers_to_vv(b);
  if (!vb) return support::fail(FrontiersNotIncluded{});
  return va->partial_cmp(*vb);
}

std::partial_ordering AppDag::cmp_with_frontiers(const Frontiers& other) const {
  if (other == frontiers_) return std::partial_ordering::equivalent;
  bool all = true;
  other.for_each([&](ID id) { all = all && vv_.includes_id(id); });
  return all ? std::partial_ordering::greater : std::partial_ordering::less;
}

bool AppDag::frontiers_on_shallow_history(const Frontiers& f) const {
  if (shallow_since_vv_.empty()) return false;
  if (f.empty()) return true;
  bool inside = false, in_since = false;
  f.for_each([&](ID id) {
    inside = inside || inside_shallow(shallow_since_vv_, id);
    in_since = in_since || shallow_since_frontiers_.contains(id);
  });
  if (inside) return true;
  if (in_since) return !(f == shallow_since_frontiers_);
  return false;
}

bool AppDag::deps_before_shallow_start(const Frontiers& deps) const {
  if (shallow_since_vv_.empty()) return false;
  if (deps.empty()) return true;
  if (auto v = frontiers_to_vv(deps)) {
    auto o = v->partial_cmp(VersionVector::from_im_vv(shallow_since_vv_));
    return o == std::partial_ordering::less || o == std::partial_ordering::unordered;
  }
  bool in_since = false, inside = false;
  deps.for_each([&](ID d) {
    in_since = in_since || shallow_since_frontiers_.contains(d);
    inside = inside || inside_shallow(shallow_since_vv_, d);
  });
  if (in_since) return false;
  return inside;
}

void AppDag::check_dag_correctness() const {
  for (const auto& [peer, c0] : unparsed_vv()) {
    Counter c = c0;
    Counter s = shallow_since_vv_.get_or_zero(peer);
    while (c != 0 && s < c) {
      parse_nodes_for_id(ID{peer, c - 1});
      std::lock_guard lock(unparsed_mu_);
      c = unparsed_vv_.get(peer).value_or(0);
    }
  }
  {
    std::lock_guard lock(unparsed_mu_);
    unparsed_vv_.clear();
  }
  std::map<ID, AppDagNode> copy;
  {
    std::lock_guard lock(map_mu_);
    copy = map_;
  }
  // Counters are continuous per peer.
  std::optional<ID> prev_end;
  for (const auto& [key, n] : copy) {
    support::check(key == ID{n->peer, n->cnt}, "node key is not its start id");
    if (prev_end && prev_end->peer == n->peer) {
      support::check(prev_end->counter == n->cnt, "counters of a peer are not continuous");
    } else {
      support::check(n->cnt == shallow_since_vv_.get_or_zero(n->peer), "a peer's first node does not start at its start");
    }
    prev_end = ID{n->peer, n->end_counter()};
  }
  std::set<ID> ends;
  std::set<ID> deps_all;
  for (const auto& [key, n] : copy) {
    bool skip = false;
    Lamport want = 0;
    n->deps.for_each([&](ID d) {
      deps_all.insert(d);
      if (inside_shallow(shallow_since_vv_, d)) {
        skip = true;
        return;
      }
      auto it = copy.upper_bound(d);
      support::check(it != copy.begin(), "dependency has no node");
      const AppDagNode& dn = std::prev(it)->second;
      if (dn->peer == d.peer && dn->contains_counter(d.counter)) {
        support::check(dn->last_id() == d, "dependency is not the last id of its node");
      }
      want = std::max(want, dn->lamport + static_cast<Lamport>(d.counter - dn->cnt) + 1);
    });
    if (!skip) support::check(n->lamport == want, "lamport does not follow the dependencies");
    ends.insert(n->last_id());
    if (!skip) {
      VersionVector expect;
      n->deps.for_each([&](ID d) {
        expect.extend_to_include_im_vv(ensure_vv_for(get_node(d)));
        expect.extend_to_include_last_id(d);
      });
      support::check(ensure_vv_for(n) == ImVersionVector::from_vv(expect), "cached version vector is wrong");
    }
  }
  // Same-peer predecessors are dependencies too.
  for (const auto& [key, n] : copy) {
    if (n->cnt > 0) deps_all.insert(ID{n->peer, n->cnt - 1});
  }
  std::set<ID> heads;
  for (ID e : ends) {
    if (!deps_all.count(e)) heads.insert(e);
  }
  auto fv = frontiers_.to_vec();
  support::check(heads == std::set<ID>(fv.begin(), fv.end()), "frontiers are not the graph's heads");
}

// ---- fields ----

VersionVector AppDag::unparsed_vv() const {
  std::lock_guard lock(unparsed_mu_);
  return unparsed_vv_;
}

void AppDag::set_loaded_version(VersionVector vv, Frontiers frontiers, VersionVector unparsed) {
  vv_ = std::move(vv);
  frontiers_ = std::move(frontiers);
  std::lock_guard lock(unparsed_mu_);
  unparsed_vv_ = std::move(unparsed);
}

void AppDag::set_shallow(Frontiers since, Frontiers root_deps, ImVersionVector since_vv) {
  shallow_since_frontiers_ = std::move(since);
  shallow_root_frontiers_deps_ = std::move(root_deps);
  shallow_since_vv_ = std::move(since_vv);
}

void AppDag::advance_version_for_txn(ID last, const Frontiers& deps) {
  frontiers_.update_frontiers_on_new_change(last, deps);
  vv_.extend_to_include_last_id(last);
}

// ---- journal ----

void AppDag::begin_journal() {
  bool has_ops = !vv_.empty();
  std::lock_guard lock(rollback_mu_);
  AppDagRollback j;
  j.frontiers = frontiers_;
  j.vv = vv_;
  {
    std::lock_guard ul(unparsed_mu_);
    j.unparsed_vv = unparsed_vv_;
  }
  j.shallow_since_frontiers = shallow_since_frontiers_;
  j.shallow_root_frontiers_deps = shallow_root_frontiers_deps_;
  j.shallow_since_vv = shallow_since_vv_;
  j.pending_txn_node = pending_txn_node_;
  import_rollback_ = std::move(j);
  import_rollback_has_journal_ = has_ops;
}

void AppDag::commit_journal() {
  import_rollback_has_journal_ = false;
  std::lock_guard lock(rollback_mu_);
  import_rollback_.reset();
}

void AppDag::restore_from_journal() {
  std::optional<AppDagRollback> j;
  {
    std::lock_guard lock(rollback_mu_);
    j = std::move(import_rollback_);
    import_rollback_.reset();
  }
  import_rollback_has_journal_ = false;
  if (!j) return;
  {
    std::lock_guard lock(map_mu_);
    std::erase_if(map_, [&](const auto& kv) { return !j->vv.includes_id(kv.first); });
    for (auto& [key, old] : j->map_entries_before_mutation) {
      if (old) {
        map_[key] = std::move(*old);
      } else {
        map_.erase(key);
      }
    }
  }
  {
    std::lock_guard lock(unparsed_mu_);
    unparsed_vv_ = std::move(j->unparsed_vv);
  }
  {
    std::lock_guard lock(dep_points_mu_);
    if (j->vv.empty()) {
      unhandled_dep_points_.clear();
    } else {
      for (auto it = j->unhandled_dep_point_log.rbegin(); it != j->unhandled_dep_point_log.rend(); ++it) {
        if (it->kind == DepPointLogEntry::Kind::kInserted) {
          unhandled_dep_points_.erase(it->id);
        } else {
          unhandled_dep_points_.insert(it->id);
        }
      }
    }
  }
  frontiers_ = std::move(j->frontiers);
  vv_ = std::move(j->vv);
  shallow_since_frontiers_ = std::move(j->shallow_since_frontiers);
  shallow_root_frontiers_deps_ = std::move(j->shallow_root_frontiers_deps);
  shallow_since_vv_ = std::move(j->shallow_since_vv);
  pending_txn_node_ = std::move(j->pending_txn_node);
}

bool AppDag::same_state(const AppDag& other) const {
  if (!(frontiers_ == other.frontiers_) || !(vv_ == other.vv_) || !(unparsed_vv() == other.unparsed_vv())) return false;
  if (!(shallow_since_vv_ == other.shallow_since_vv_) || !(shallow_since_frontiers_ == other.shallow_since_frontiers_)) {
    return false;
  }
  std::scoped_lock lock(map_mu_, other.map_mu_);
  if (map_.size() != other.map_.size()) return false;
  for (auto a = map_.begin(), b = other.map_.begin(); a != map_.end(); ++a, ++b) {
    const auto& x = *a->second;
    const auto& y = *b->second;
    if (a->first != b->first || x.peer != y.peer || x.cnt != y.cnt || x.lamport != y.lamport || x.len != y.len ||
        !(x.deps == y.deps) || x.has_succ != y.has_succ) {
      return false;
    }
  }
  std::scoped_lock lock2(dep_points_mu_, other.dep_points_mu_);
  return unhandled_dep_points_ == other.unhandled_dep_points_;
}

}  // namespace sevo
