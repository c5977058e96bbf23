#include "sevo/oplog/oplog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "sevo/change_store/dep_status.h"
#include "sevo/common/utf8.h"
#include "support/fatal.h"

namespace sevo {

OpLog::OpLog(SharedArena arena, Configure configure, std::shared_ptr<const support::Clock> clock)
    : arena_(std::move(arena)),
      configure_(std::move(configure)),
      clock_(clock ? std::move(clock) : std::make_shared<const support::SystemClock>()),
      change_store_(ChangeStore::new_mem(arena_.share(), configure_.merge_interval_in_s)),
      dag_(std::make_unique<AppDag>(change_store_.share())) {}

// ---- appending ----

void OpLog::record_history(const Change& change) {
  if (!history_cache_.map_and_movable_list && !history_cache_.trees) return;
  for (const Op& op : change.ops) {
    if (op.container.is_unknown()) continue;
    HistoryEntry e{op.container, change.id.peer,
                   change.lamport + static_cast<Lamport>(op.counter - change.id.counter), op.counter,
                   change.timestamp, op.atom_len()};
    switch (op.container.get_type().kind()) {
      case ContainerType::Kind::Map:
      case ContainerType::Kind::MovableList:
        if (history_cache_.map_and_movable_list) history_cache_.map_and_movable_list->push_back(e);
        break;
      case ContainerType::Kind::Tree:
        support::check(op.content.as_tree() != nullptr, "an op on a tree container that is not a tree op");
        if (history_cache_.trees) (*history_cache_.trees)[op.container].push_back(e);
        break;
      default:
        break;
    }
  }
}

void OpLog::insert_new_change(Change change, bool from_txn) {
  dag_->handle_new_change(change, from_txn);
  record_history(change);
  for (const Op& op : change.ops) {
    op.content.visit_created_children(arena_, [&](const ContainerID& child) {
      ContainerIdx idx = arena_.register_container(child);
      arena_.set_parent(idx, op.container);
    });
  }
  change_store_.insert_change(std::move(change), true, from_txn,
                              import_journal_ ? &import_journal_->change_store_journal : nullptr);
  shared_op_count_->store(count_ops());
}

namespace {

// A peer's op must be of a kind its container can hold: every later step
// (state, diff, storage estimates) relies on it.
bool content_fits_container(const Op& op) {
  const auto kind = op.container.get_type().kind();
  if (kind == ContainerType::Kind::Unknown) return true;
  if (op.content.as_map()) return kind == ContainerType::Kind::Map;
  if (op.content.as_tree()) return kind == ContainerType::Kind::Tree;
  if (op.content.as_list()) {
    return kind == ContainerType::Kind::List || kind == ContainerType::Kind::MovableList ||
           kind == ContainerType::Kind::Text;
  }
  return true;
}

}  // namespace

support::Result<void, SevoError> OpLog::check_remote_change(const Change& change) const {
  auto bad = [] { return support::fail(SevoError::decode_data_corruption_error()); };
  if (change.id.counter < 0) return bad();
  Counter expect = change.id.counter;
  for (const Op& op : change.ops) {
    if (op.counter != expect) return bad();
    if (!content_fits_container(op)) return bad();
    size_t len = op.atom_len();
    if (len == 0 || len > static_cast<size_t>(std::numeric_limits<Counter>::max() - expect)) return bad();
    expect += static_cast<Counter>(len);
  }
  size_t len = change.atom_len();
  if (len > 0 && change.lamport > std::numeric_limits<Lamport>::max() - len) return bad();
  auto lamport = dag_->get_change_lamport_from_deps(change.deps);
  if (!lamport || *lamport != change.lamport) return bad();
  if (change.id.counter > 0) {
    ID prev{change.id.peer, change.id.counter - 1};
    auto own = change.deps.as_single();
    if (own && own->peer == change.id.peer && *own != prev) return bad();
    auto prev_lamport = dag_->get_lamport(prev);
    if (!prev_lamport || *prev_lamport >= change.lamport) return bad();
  }
  return {};
}

// ---- lookups ----

ID OpLog::next_id(PeerID peer) const { return ID{peer, dag_->vv().get_or_zero(peer)}; }

std::optional<BlockChangeRef> OpLog::get_change_at(ID id) const { return change_store_.get_change(id); }

std::optional<std::pair<BlockChangeRef, size_t>> OpLog::get_op_containing(ID id) const {
  auto change = change_store_.get_change(id);
  if (!change) return std::nullopt;
  const Change& c = **change;
  if (id.counter >= c.ctr_end()) return std::nullopt;
  auto it = std::upper_bound(c.ops.begin(), c.ops.end(), id.counter,
                             [](Counter v, const Op& op) { return v < op.counter; });
  if (it == c.ops.begin()) return std::nullopt;
  return std::make_pair(*change, static_cast<size_t>(it - c.ops.begin() - 1));
}

std::optional<RemoteChange> OpLog::get_remote_change_at(ID id) const {
  auto stored = change_store_.get_change(id);
  if (!stored) return std::nullopt;
  const Change& c = **stored;
  RemoteChange out{c.id, c.lamport, c.deps, c.timestamp, c.commit_msg, {}};
  for (const Op& op : c.ops) {
    auto cid = arena_.get_container_id(op.container);
    support::check(cid.has_value(), "op of a container the arena does not know");
    RemoteOp r{op.counter, *cid, {}};
    std::visit(
        [&](const auto& content) {
          using T = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<T, InnerListOp>) {
            ListOp list;
            if (const auto* ins = std::get_if<InnerListOp::Insert>(&content.v)) {
              auto kind = op.container.get_type().kind();
              if (kind == ContainerType::Kind::List || kind == ContainerType::Kind::MovableList) {
                list.v = ListOp::Insert{ListSlice::from_values(arena_.values_in_range(ins->slice.start, ins->slice.end)),
                                        ins->pos};
              } else {
                support::check(kind == ContainerType::Kind::Text, "value insert into a container without a list");
                auto text = arena_.str_by_unicode(ins->slice.start, ins->slice.end);
                support::check(text.has_value(), "text insert beyond the stored text");
                list.v = ListOp::Insert{ListSlice::from_borrowed_str(*text), ins->pos};
              }
            } else if (const auto* txt = std::get_if<InnerListOp::InsertText>(&content.v)) {
              support::check(is_valid_utf8(txt->slice.as_str()), "stored text is not valid UTF-8");
              list.v = ListOp::Insert{ListSlice{RawStr{std::string(txt->slice.as_str()), txt->unicode_len}}, txt->pos};
            } else {
              std::visit(
                  [&](const auto& other) {
                    using L = std::decay_t<decltype(other)>;
                    if constexpr (!std::is_same_v<L, InnerListOp::Insert> && !std::is_same_v<L, InnerListOp::InsertText>) {
                      list.v = other;
                    }
                  },
                  content.v);
            }
            r.content.v = std::move(list);
          } else if constexpr (std::is_same_v<T, MapSet> || std::is_same_v<T, TreeOp>) {
            r.content.v = content;
          } else {
            if (const auto* inc = std::get_if<double>(&content.v)) {
              r.content.v = *inc;
            } else {
              const auto& u = std::get<FutureUnknown>(content.v);
              r.content.v = RawUnknown{u.prop, *u.value};
            }
          }
        },
        op.content.v);
    out.ops.push_back(std::move(r));
  }
  return out;
}

std::optional<BlockChangeRef> OpLog::get_change_with_lamport_lte(PeerID peer, Lamport lamport) const {
  return change_store_.get_change_by_lamport_lte(peer, lamport);
}

std::optional<Change> OpLog::strip_known_prefix(const Change& change) const {
  auto entry = dag_->vv().get(change.id.peer);
  if (!entry || change.id.counter >= *entry) return change;
  Counter end = change.ctr_end();
  if (change.ops.empty() || end <= *entry) return std::nullopt;
  return change.slice(static_cast<size_t>(*entry - change.id.counter), change.atom_len());
}

uint64_t OpLog::count_ops() const {
  uint32_t total = 0, shallow = 0;
  for (const auto& [p, c] : dag_->vv()) total += static_cast<uint32_t>(c);
  for (const auto& [p, c] : dag_->shallow_since_vv()) shallow += static_cast<uint32_t>(c);
  return static_cast<uint64_t>(static_cast<int64_t>(total) - static_cast<int64_t>(shallow));
}

// ---- timestamps ----

int64_t OpLog::get_timestamp_for_next_txn() const {
  if (!configure_.record_timestamp->load()) return 0;
  double ms = static_cast<double>(clock_->now_ms());
  int64_t v;
  if (std::isnan(ms)) {
    v = 0;
  } else if (ms >= 9.2e18) {
    v = std::numeric_limits<int64_t>::max();
  } else if (ms <= -9.2e18) {
    v = std::numeric_limits<int64_t>::min();
  } else {
    v = static_cast<int64_t>(ms);
  }
  if (v > std::numeric_limits<int64_t>::max() - 500) return v / 1000;
  return (v + 500) / 1000;
}

int64_t OpLog::get_greatest_timestamp(const Frontiers& f) const {
  int64_t best = 0;
  f.for_each([&](ID id) {
    auto c = change_store_.get_change(id);
    support::check(c.has_value(), "get_greatest_timestamp: the change of a version id is not stored");
    best = std::max(best, (*c)->timestamp);
  });
  return best;
}

int64_t OpLog::get_timestamp_of_version(const Frontiers& f) const {
  int64_t best = 0;
  f.for_each([&](ID id) {
    if (auto c = change_store_.get_change(id)) best = std::max(best, (*c)->timestamp);
  });
  return best;
}

// ---- causal walk ----

struct CausalIter::Walk {
  const AppDag* dag;
  PeerSpanMap spans;
  std::unordered_map<ID, int> in_degree;
  std::map<ID, std::vector<ID>> succ;
  std::vector<ID> stack;

  // One step: the next node whose dependencies inside the spans have all
  // been yielded, or null at the end.
  AppDagNode next() {
    while (!stack.empty()) {
      ID id = stack.back();
      stack.pop_back();
      CounterSpan& span = spans.at(id.peer);
      if (id.counter != span.start) continue;
      AppDagNode node = dag->get_node(id);
      support::check(node != nullptr, "causal walk: id not in the causal graph");
      Counter part_start = std::max(node->cnt, span.start);
      Counter part_end = std::min(node->end_counter(), span.end);
      if (part_start >= part_end) continue;
      span.start = part_end;
      if (span.start < span.end) {
        ID more{id.peer, span.start};
        if (!in_degree.count(more) && std::find(stack.begin(), stack.end(), more) == stack.end()) {
          stack.push_back(more);
        }
      }
      std::vector<ID> ready;
      auto lo = succ.lower_bound(ID{node->peer, node->cnt});
      auto hi = succ.lower_bound(ID{node->peer, node->end_counter()});
      for (auto it = lo; it != hi; ++it) {
        for (ID s : it->second) {
          if (--in_degree[s] == 0) {
            in_degree.erase(s);
            ready.push_back(s);
          }
        }
      }
      succ.erase(lo, hi);
      PeerID own = node->peer;
      auto key = [&](ID x) { return std::make_tuple(x.peer != own, x.peer, x.counter); };
      std::sort(ready.begin(), ready.end(), [&](ID a, ID b) { return key(a) > key(b); });
      for (ID r : ready) stack.push_back(r);
      return node;
    }
    return nullptr;
  }
};

CausalIter::CausalIter(const OpLog& oplog, std::shared_ptr<Walk> walk, VersionVector lca, VersionVector merged)
    : oplog_(&oplog), walk_(std::move(walk)), lca_(std::move(lca)), merged_(std::move(merged)) {
  current_ = walk_->next();
}

std::optional<CausalItem> CausalIter::next() {
  if (!current_) return std::nullopt;
  vv_ = VersionVector::from_im_vv(oplog_->dag_->ensure_vv_for(current_));
  PeerID peer = current_->peer;
  Counter cnt = std::max({current_->cnt, current_counter_, lca_.get_or_zero(peer)});
  Counter end = std::min(current_->end_counter(), merged_.get_or_zero(peer));
  auto change = oplog_->get_change_at(ID{peer, cnt});
  support::check(change.has_value(), "causal walk: a node's change is not stored");
  if ((*change)->ctr_end() < end) {
    current_counter_ = (*change)->ctr_end();
  } else {
    current_ = walk_->next();
    current_counter_ = 0;
  }
  if ((*change)->id.counter > 0) vv_.extend_to_include_end_id((*change)->id);
  return CausalItem{*change, CounterSpan{cnt, end}, &vv_};
}

support::Result<void, SevoError> OpLog::frontiers_in_graph(const Frontiers& f) const {
  std::optional<ID> missing;
  f.for_each([&](ID id) {
    if (!missing && !dag_->get_node(id)) missing = id;
  });
  if (missing) return support::fail(SevoError::frontiers_not_found(*missing));
  return {};
}

CausalFromLca OpLog::iter_causally_from_lca(const VersionVector& from_vv, const Frontiers& from_f,
                                            const VersionVector& to_vv, const Frontiers& to_f) const {
  VersionVector merged = from_vv;
  merged.merge(to_vv);
  Frontiers ancestors;
  DiffStrategy strategy = DiffStrategy::kCheckout;
  if (!to_f.empty()) {
    auto found = common_ancestor_search(*dag_, from_f, to_f);
    ancestors = std::move(found.ancestors);
    strategy = found.strategy;
  }
  if (strategy == DiffStrategy::kCheckout && to_vv.partial_cmp(from_vv) == std::partial_ordering::greater) {
    strategy = DiffStrategy::kImport;
  }
  auto lca_opt = dag_->frontiers_to_vv(ancestors);
  support::check(lca_opt.has_value(), "common ancestors without a version vector");
  VersionVector lca = std::move(*lca_opt);
  VersionVector shallow = VersionVector::from_im_vv(dag_->shallow_since_vv());
  auto o = lca.partial_cmp(shallow);
  if (!shallow.empty() && (o == std::partial_ordering::less || o == std::partial_ordering::unordered)) {
    ancestors = dag_->shallow_since_frontiers();
    lca = dag_->frontiers_to_vv(ancestors).value_or(shallow);
  }
  auto walk = std::make_shared<CausalIter::Walk>();
  walk->dag = dag_.get();
  walk->spans = lca.diff(merged).right;
  std::vector<ID> to_visit;
  for (const auto& [peer, span] : walk->spans) {
    if (span.start < span.end) to_visit.push_back(ID{peer, span.start});
  }
  std::vector<ID> visited;
  while (!to_visit.empty()) {
    ID id = to_visit.back();
    to_visit.pop_back();
    AppDagNode node = dag_->get_node(id);
    support::check(node != nullptr, "causal walk: span id not in the causal graph");
    int count = 0;
    node->deps.for_each([&](ID d) {
      auto s = walk->spans.find(d.peer);
      if (s != walk->spans.end() && d.counter >= s->second.start && d.counter < s->second.end) {
        walk->succ[d].push_back(id);
        ++count;
      }
    });
    walk->in_degree[id] = count;
    visited.push_back(id);
    const CounterSpan& own = walk->spans.at(id.peer);
    if (node->end_counter() < own.end) to_visit.push_back(ID{id.peer, node->end_counter()});
  }
  std::sort(visited.begin(), visited.end());
  for (size_t i = 1; i < visited.size(); ++i) {
    if (visited[i].peer != visited[i - 1].peer) continue;
    walk->in_degree[visited[i]] += 1;
    walk->succ[visited[i - 1]].push_back(visited[i]);
  }
  for (auto it = walk->in_degree.begin(); it != walk->in_degree.end();) {
    if (it->second == 0) {
      walk->stack.push_back(it->first);
      it = walk->in_degree.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(walk->stack.begin(), walk->stack.end(), std::greater<ID>());
  return CausalFromLca{lca, strategy, CausalIter(*this, std::move(walk), lca, std::move(merged))};
}

support::Bytes OpLog::encode_change_store() const { return change_store_.encode_all(dag_->vv(), dag_->frontiers()); }

void OpLog::ensure_history_cache(bool with_trees) {
  if (!history_cache_.map_and_movable_list) history_cache_.map_and_movable_list.emplace();
  if (with_trees && !history_cache_.trees) history_cache_.trees.emplace();
}

void OpLog::reset_with_arena_rollback(const ArenaCheckpoint& checkpoint) {
  arena_.rollback(checkpoint);
  change_store_ = ChangeStore::new_mem(arena_.share(), configure_.merge_interval_in_s);
  history_cache_ = ContainerHistoryCache{};
  dag_ = std::make_unique<AppDag>(change_store_.share());
  pending_changes_.clear();
  uncommitted_change_.reset();
  import_journal_.reset();
  shared_op_count_->store(0);
}

// ---- import preflight and rollback ----

namespace {
bool touches_list_or_tree(const Change& c) {
  return std::any_of(c.ops.begin(), c.ops.end(), [](const Op& op) {
    return !op.container.is_unknown() && (op.container.type_tag() == 1 || op.container.type_tag() == 3);
  });
}
}  // namespace

PreflightResult OpLog::preflight_import_changes(const std::vector<Change>& changes) const {
  bool pending_touch = false;
  for (const auto& [peer, lists] : pending_changes_) {
    for (const auto& [counter, list] : lists) {
      for (const Change& c : list) pending_touch = pending_touch || touches_list_or_tree(c);
    }
  }
  PreflightResult r;
  bool op_touch = false;
  for (const Change& c : changes) {
    Counter end = c.ctr_end();
    if (end <= dag_->vv().get_or_zero(c.id.peer)) continue;
    if (dag_->deps_before_shallow_start(c.deps)) {
      r.depends_on_trimmed = true;
      continue;
    }
    if (dag_->get_change_lamport_from_deps(c.deps)) {
      r.has_applicable = true;
      op_touch = op_touch || touches_list_or_tree(c);
    }
  }
  r.needs_journal = op_touch || (pending_touch && r.has_applicable);
  return r;
}

void OpLog::begin_import_rollback_with_arena(ArenaCheckpoint checkpoint) {
  VersionVector vv0 = dag_->vv();
  dag_->begin_journal();
  import_journal_ = OpLogRollback{{}, vv0, ChangeStoreJournal{vv0, {}}, checkpoint};
}

void OpLog::commit_import_rollback() {
  dag_->commit_journal();
  import_journal_.reset();
}

void OpLog::rollback_import() {
  if (!import_journal_) return;
  OpLogRollback j = std::move(*import_journal_);
  import_journal_.reset();
  change_store_.rollback(j.change_store_journal);
  dag_->restore_from_journal();
  for (auto it = j.pending_log.rbegin(); it != j.pending_log.rend(); ++it) {
    if (const auto* added = std::get_if<OpLogRollback::PendingAdded>(&*it)) {
      auto& lists = pending_changes_[added->peer];
      auto& list = lists[added->counter];
      if (list.size() > added->len_before) list.resize(added->len_before);
      if (list.empty()) lists.erase(added->counter);
      if (lists.empty()) pending_changes_.erase(added->peer);
    } else {
      auto& taken = std::get<OpLogRollback::PendingTaken>(*it);
      pending_changes_[taken.peer][taken.counter] = std::move(taken.list);
    }
  }
  history_cache_ = ContainerHistoryCache{};
  arena_.rollback(j.arena_checkpoint);
  shared_op_count_->store(count_ops());
}

// ---- appending a batch ----

namespace {

enum class PendingTest { kApplicable, kHeld, kAwaiting };

// Whether a change can be appended now, is held already, or waits; `missing`
// receives the first id it waits for.
PendingTest pending_test(const OpLog& oplog, const Change& c, ID& missing) {
  DepStatus status = check_change_deps(oplog.dag().vv(), c);
  switch (status.kind) {
    case DepStatus::Kind::kAlreadyKnown: return PendingTest::kHeld;
    case DepStatus::Kind::kMissing: missing = status.missing; return PendingTest::kAwaiting;
    case DepStatus::Kind::kReady: break;
  }
  return PendingTest::kApplicable;
}

struct BatchImporter {
  OpLog& oplog;
  ImportStatus status;
  std::set<ID> filed;  // first ids of the batch's changes that went to wait

  // Appends, files or drops one change; an appended change may release
  // waiting ones, which are handled in turn (no recursion).
  support::Result<void, SevoError> handle(Change first) {
    std::vector<Change> work;
    work.push_back(std::move(first));
    bool from_input = true;  // the first item is the batch's own change; the rest were waiting before
    while (!work.empty()) {
      Change c = std::move(work.back());
      work.pop_back();
      const bool own = std::exchange(from_input, false);
      if (oplog.dag().deps_before_shallow_start(c.deps) && c.ctr_end() > oplog.dag().vv().get_or_zero(c.id.peer)) {
        status.depends_on_trimmed = true;
        continue;
      }
      ID missing{};
      switch (pending_test(oplog, c, missing)) {
        case PendingTest::kHeld:
          continue;
        case PendingTest::kAwaiting: {
          auto& list = oplog.pending_changes()[missing.peer][missing.counter];
          if (auto* j = oplog.import_journal()) {
            j->pending_log.push_back(OpLogRollback::PendingAdded{missing.peer, missing.counter, list.size()});
          }
          if (own) filed.insert(c.id);
          list.push_back(std::move(c));
          continue;
        }
        case PendingTest::kApplicable:
          break;
      }
      auto stripped = oplog.strip_known_prefix(c);
      if (!stripped) continue;
      if (auto ok = oplog.check_remote_change(*stripped); !ok) return support::fail(ok.error());
      IdSpan span = stripped->id_span();
      status.success.extends_to_include_id_span(span);
      oplog.insert_new_change(std::move(*stripped), false);
      // Release the lists waiting for ids the op log now holds.
      auto& pending = oplog.pending_changes();
      auto peer_it = pending.find(span.peer);
      if (peer_it == pending.end()) continue;
      auto& lists = peer_it->second;
      Counter have = oplog.dag().vv().get_or_zero(span.peer);
      for (auto it = lists.begin(); it != lists.end() && it->first < have;) {
        if (auto* j = oplog.import_journal()) {
          j->pending_log.push_back(OpLogRollback::PendingTaken{span.peer, it->first, it->second});
        }
        for (auto ch = it->second.rbegin(); ch != it->second.rend(); ++ch) work.push_back(std::move(*ch));
        it = lists.erase(it);
      }
      if (lists.empty()) pending.erase(peer_it);
    }
    return {};
  }
};

}  // namespace

support::Result<ImportStatus, SevoError> apply_decoded_changes_to_oplog(OpLog& oplog, std::vector<Change> changes) {
  bool own_journal = oplog.import_journal() == nullptr;
  if (own_journal) oplog.begin_import_rollback_with_arena(oplog.arena().checkpoint_for_rollback());
  BatchImporter importer{oplog, {}, {}};
  for (Change& c : changes) {
    if (auto ok = importer.handle(std::move(c)); !ok) {
      if (own_journal) oplog.rollback_import();
      return support::fail(ok.error());
    }
  }
  if (own_journal) oplog.commit_import_rollback();
  // Only this batch's changes that still wait; a change a later one of the
  // batch released is not among them.
  for (const auto& [peer, lists] : oplog.pending_changes()) {
    for (const auto& [counter, list] : lists) {
      for (const Change& c : list) {
        if (importer.filed.count(c.id)) importer.status.pending.push_back(c.id_span());
      }
    }
  }
  return std::move(importer.status);
}

}  // namespace sevo
