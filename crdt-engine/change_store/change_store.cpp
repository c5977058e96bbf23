#include "sevo/change_store/change_store.h"

#include <algorithm>

#include "sevo/change_store/stored_blocks.h"
#include "sevo/kv_store/mem_kv_store.h"
#include "support/fatal.h"
#include "support/varint.h"

namespace sevo {

namespace {

using BlockMap = std::map<ID, SharedBlock>;

const char kVvKey[] = "vv";
const char kFrKey[] = "fr";
const char kSvKey[] = "sv";
const char kSfKey[] = "sf";

ByteView key_view(const char* k) { return support::as_bytes(std::string_view(k)); }

// One node per change, merged where the causal graph merges them. A block
// held as bytes answers from its header without decoding its ops; none when
// that header does not decode.
std::optional<std::vector<AppDagNode>> nodes_of_block(const ChangesBlock& block) {
  std::vector<AppDagNode> out;
  auto push = [&](AppDagNodeInner node) {
    if (!out.empty() && out.back()->is_mergable(node)) {
      make_mut(out.back()).merge(node);
    } else {
      out.push_back(std::make_shared<const AppDagNodeInner>(std::move(node)));
    }
  };
  if (block.has_changes()) {
    for (const Change& c : *block.changes()) push(AppDagNodeInner(c.id.peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
    return out;
  }
  auto header = block.encoded()->header();
  if (!header) return std::nullopt;  // "failed to decode change block header"
  const ChangesBlockHeader& h = **header;
  for (size_t i = 0; i < h.n_changes; ++i) {
    push(AppDagNodeInner(h.peer, h.counters[i], h.lamports[i], h.deps[i],
                         static_cast<size_t>(h.counters[i + 1] - h.counters[i])));
  }
  return out;
}

// The block of `peer` in memory with the greatest key not above (peer, counter).
BlockMap::iterator block_at_or_before(BlockMap& mem, PeerID peer, Counter counter) {
  auto it = mem.upper_bound(ID{peer, counter});
  if (it == mem.begin()) return mem.end();
  --it;
  return it->first.peer == peer ? it : mem.end();
}

}  // namespace

// The root container names the history mentions, collected on the first
// query and kept current by insertion while known.
struct RootNames {
  enum class State { kUnscanned, kKnown, kGaveUp };
  // The most name bytes kept; a history with more answers every query with true.
  static constexpr size_t kBudget = 262144;
  State state = State::kUnscanned;
  std::unordered_set<InternalString> names;
  size_t total = 0;

  // Whether collecting may go on; only non-mergeable root names are kept.
  bool record(const ContainerID& id) {
    if (!id.is_root() || id.is_mergeable() || names.count(id.name())) return true;
    if (total + id.name().size() > kBudget) return false;
    total += id.name().size();
    names.insert(id.name());
    return true;
  }
  bool record_all(const std::vector<ContainerID>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const ContainerID& id) { return record(id); });
  }
  bool record_ops(const Change& change, const SharedArena& arena) {
    for (const Op& op : change.ops) {
      auto id = arena.get_container_id(op.container);
      if (!id || !record(*id)) return false;
    }
    return true;
  }
  void give_up() {
    state = State::kGaveUp;
    names.clear();
    total = 0;
  }
};

struct ChangeStore::Shared {
  SharedArena arena;
  std::shared_ptr<std::atomic<int64_t>> merge_interval;
  mutable std::mutex mu;  // guards mem and the counters below
  BlockMap mem;
  SharedKvStore kv = make_shared_store(std::make_unique<MemKvStore>());
  VersionVector external_vv;  // guarded by mu: the end counter of each peer's flushed blocks
  // Guarded by mu: where a shallow history starts (empty for a full one).
  VersionVector start_vv;
  Frontiers start_frontiers;
  size_t blocks_written = 0;
  mutable std::mutex names_mu;  // guards root_names; taken before mu or the kv lock, never with both
  RootNames root_names;

  // Parses the map's own entry so the map keeps the parsed block.
  Result<SharedBlock, SevoError> parsed(BlockMap::iterator it) {
    if (it->second->has_changes()) return it->second;
    ChangesBlock copy = *it->second;
    if (auto r = copy.parse_changes(arena); !r) return support::fail(r.error());
    it->second = std::make_shared<ChangesBlock>(std::move(copy));
    return it->second;
  }

  // The parsed block holding `id`, read from the key-value store when memory
  // has none. Requires mu.
  std::optional<SharedBlock> block_containing(ID id) {
    auto it = block_at_or_before(mem, id.peer, id.counter);
    if (it != mem.end() && id.counter < it->second->counter_end()) {
      auto b = parsed(it);
      if (!b) return std::nullopt;  // "failed to parse cached change block"
      return *b;
    }
    std::lock_guard kv_lock(kv->mutex);
    auto stored = stored_block_at_or_before(*kv->store, id.peer, id.counter);
    if (!stored) return std::nullopt;
    auto block = ChangesBlock::from_stored(stored->id, stored->bytes);
    if (!block) return std::nullopt;  // "failed to decode external change block"
    if (stored->id.peer != id.peer || id.counter < stored->id.counter || block->counter_end() <= id.counter) {
      return std::nullopt;
    }
    if (auto r = block->parse_changes(arena); !r) return std::nullopt;  // "failed to parse external change block"
    SharedBlock shared = std::make_shared<ChangesBlock>(std::move(*block));
    mem[stored->id] = shared;
    return shared;
  }

  // Requires mu.
  void load_at_or_before(PeerID peer, Counter counter) {
    std::lock_guard kv_lock(kv->mutex);
    auto stored = stored_block_at_or_before(*kv->store, peer, counter);
    if (!stored || mem.count(stored->id)) return;
    auto block = ChangesBlock::from_stored(stored->id, stored->bytes);
    if (!block) return;  // "failed to decode external change block"
    mem[stored->id] = std::make_shared<ChangesBlock>(std::move(*block));
  }

  std::optional<StoredChange> answer_by_lamport(BlockMap::iterator it, Lamport lamport) {
    auto b = parsed(it);
    if (!b) return std::nullopt;  // "failed to parse change block"
    auto index = (*b)->change_index_by_lamport(lamport);
    if (!index) return std::nullopt;
    return StoredChange(*b, *index);
  }

  void insert(Change change, bool split, bool is_local, ChangeStoreJournal* journal);
  void insert_split(Change change, ChangeStoreJournal* journal);
};

ChangeStore ChangeStore::new_mem(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval) {
  ChangeStore s(std::make_shared<Shared>());
  s.inner_->arena = std::move(arena);
  s.inner_->merge_interval = std::move(merge_interval);
  return s;
}

std::optional<StoredChange> ChangeStore::get_change(ID id) const {
  std::lock_guard lock(inner_->mu);
  auto block = inner_->block_containing(id);
  if (!block) return std::nullopt;
  auto index = (*block)->change_index_by_counter(id.counter);
  support::check(index.found, "change store: a block does not hold a counter inside its range");
  return StoredChange(*block, index.index);
}

std::optional<StoredChange> ChangeStore::get_change_by_lamport_lte(PeerID peer, Lamport lamport) const {
  std::lock_guard lock(inner_->mu);
  BlockMap& mem = inner_->mem;
  // Walk the peer's blocks in memory from the last one back. Memory answers
  // when the first block at or below the Lamport number is followed by a
  // gap-free run of blocks; otherwise the stored blocks decide.
  Counter hi = INT32_MAX;
  auto first = mem.lower_bound(ID{peer, 0});
  for (auto it = mem.upper_bound(ID{peer, INT32_MAX}); it != first;) {
    --it;
    const ChangesBlock& b = *it->second;
    if (b.lamport_start() > lamport) {
      hi = b.counter_start();
      continue;
    }
    // The topmost block in memory answers only when no later block is stored.
    bool contiguous = hi == INT32_MAX ? b.counter_end() >= inner_->external_vv.get_or_zero(peer) : hi == b.counter_end();
    if (contiguous) return inner_->answer_by_lamport(it, lamport);
    break;  // "There is a hole between the last block and the current block"
  }

  // The memory candidate below hi, and the stored one.
  auto candidate = mem.end();
  for (auto it = mem.lower_bound(ID{peer, hi}); it != first;) {
    --it;
    if (it->second->lamport_start() <= lamport) {
      candidate = it;
      break;
    }
  }
  std::optional<StoredBlock> stored;
  {
    std::lock_guard kv_lock(inner_->kv->mutex);
    stored = stored_block_by_lamport(*inner_->kv->store, peer, hi, lamport);
  }
  if (stored && (candidate == mem.end() || stored->id.counter > candidate->first.counter)) {
    auto block = ChangesBlock::from_stored(stored->id, stored->bytes);
    if (!block) return std::nullopt;  // "failed to decode external change block"
    if (auto r = block->parse_changes(inner_->arena); !r) return std::nullopt;  // "failed to parse external change block"
    auto [it, added] = mem.insert_or_assign(stored->id, std::make_shared<ChangesBlock>(std::move(*block)));
    return inner_->answer_by_lamport(it, lamport);
  }
  if (candidate != mem.end()) return inner_->answer_by_lamport(candidate, lamport);
  return std::nullopt;
}

void ChangeStore::load_block_at_or_before(PeerID peer, Counter counter) const {
  std::lock_guard lock(inner_->mu);
  inner_->load_at_or_before(peer, counter);
}

void ChangeStore::load_blocks_in_range(BoundKind start_kind, ID start, BoundKind end_kind, ID end) const {
  auto bound = [](BoundKind kind, ID id) {
    Bytes k = id.to_bytes();
    switch (kind) {
      case BoundKind::kIncluded: return Bound::included(ByteView(k));
      case BoundKind::kExcluded: return Bound::excluded(ByteView(k));
      case BoundKind::kUnbounded: break;
    }
    return Bound::unbounded();
  };
  // The first id the range covers; an excluded start at the largest counter stays there.
  ID start_pos = start;
  if (start_kind == BoundKind::kExcluded && start.counter < INT32_MAX) start_pos.counter = start.counter + 1;
  bool saw_start = false;
  std::lock_guard lock(inner_->mu);
  {
    std::lock_guard kv_lock(inner_->kv->mutex);
    auto scan = inner_->kv->store->scan(bound(start_kind, start), bound(end_kind, end));
    while (auto entry = scan->next()) {
      if (entry->first.size() != 12) continue;
      ID id = ID::from_bytes(entry->first);
      if (id == start_pos) saw_start = true;
      if (inner_->mem.count(id)) continue;
      auto block = ChangesBlock::from_stored(id, entry->second);
      if (!block) continue;  // "failed to decode external change block"
      inner_->mem[id] = std::make_shared<ChangesBlock>(std::move(*block));
    }
  }
  if (start_kind != BoundKind::kUnbounded && !saw_start) inner_->load_at_or_before(start_pos.peer, start_pos.counter);
}

size_t ChangeStore::change_num() const {
  load_blocks_in_range(BoundKind::kUnbounded, ID{}, BoundKind::kUnbounded, ID{});
  std::lock_guard lock(inner_->mu);
  size_t n = 0;
  for (const auto& [key, block] : inner_->mem) n += block->change_num();
  return n;
}

std::vector<StoredChange> ChangeStore::iter_changes(IdSpan span) const {
  const PeerID peer = span.peer;
  const Counter s = span.counter.start;
  const Counter e = span.counter.end;
  std::vector<StoredChange> out;
  if (s >= e) return out;
  load_blocks_in_range(BoundKind::kIncluded, ID{peer, s}, BoundKind::kExcluded, ID{peer, e});
  std::lock_guard lock(inner_->mu);
  BlockMap& mem = inner_->mem;
  // A history that starts after `s` (a shallow one) has no block at or
  // before it; its first block then starts the walk.
  auto it = block_at_or_before(mem, peer, s);
  if (it == mem.end()) it = mem.lower_bound(ID{peer, s});
  for (; it != mem.end() && it->first < ID{peer, e}; ++it) {
    if (it->second->counter_end() <= s) continue;
    auto block = inner_->parsed(it);
    if (!block) continue;  // "failed to parse change block": the other blocks still answer
    const ChangesBlock& b = **block;
    size_t from = 0;
    size_t to = b.changes()->size();
    if (b.counter_start() < s || b.counter_end() > e) {
      from = b.change_index_by_counter(s).index;
      auto last = b.change_index_by_counter(e - 1);
      to = last.found ? last.index + 1 : last.index;
    }
    for (size_t i = from; i < to; ++i) out.emplace_back(*block, i);
  }
  return out;
}

void ChangeStore::visit_all_changes(const std::function<void(const Change&)>& visit) const {
  load_blocks_in_range(BoundKind::kUnbounded, ID{}, BoundKind::kUnbounded, ID{});
  std::lock_guard lock(inner_->mu);
  for (auto it = inner_->mem.begin(); it != inner_->mem.end(); ++it) {
    auto block = inner_->parsed(it);
    if (!block) continue;  // "failed to parse change block": skip it, visit the rest
    for (const Change& c : *(*block)->changes()) visit(c);
  }
}

bool ChangeStore::root_history_contains_any(const std::unordered_set<InternalString>& names) const {
  if (names.empty()) return false;
  std::lock_guard names_lock(inner_->names_mu);
  RootNames& found = inner_->root_names;
  if (found.state == RootNames::State::kUnscanned) {
    RootNames fresh;
    bool ok = true;
    {
      std::lock_guard kv_lock(inner_->kv->mutex);
      auto scan = inner_->kv->store->scan(Bound::unbounded(), Bound::unbounded());
      while (ok) {
        auto entry = scan->next();
        if (!entry) break;
        if (entry->first.size() != 12) continue;
        auto tables = decode_header_keys_and_cids(entry->second.view(), nullptr);
        ok = tables && fresh.record_all(tables->cids);
      }
    }
    if (ok) {
      std::lock_guard lock(inner_->mu);
      for (const auto& [key, block] : inner_->mem) {
        if (block->has_changes()) {
          for (const Change& c : *block->changes()) {
            ok = fresh.record_ops(c, inner_->arena);
            if (!ok) break;
          }
        } else {
          auto header = block->encoded()->header();
          auto tables = header ? decode_header_keys_and_cids(block->encoded()->bytes().view(), header->get())
                               : Result<BlockTables, SevoError>(support::fail(header.error()));
          ok = tables && fresh.record_all(tables->cids);
        }
        if (!ok) break;
      }
    }
    if (ok) {
      fresh.state = RootNames::State::kKnown;
      found = std::move(fresh);
    } else {
      found.give_up();
    }
  }
  if (found.state == RootNames::State::kGaveUp) return true;
  return std::any_of(names.begin(), names.end(), [&](const InternalString& n) { return found.names.count(n) > 0; });
}

size_t ChangeStore::kv_size() const {
  std::lock_guard kv_lock(inner_->kv->mutex);
  size_t total = 0;
  auto scan = inner_->kv->store->scan(Bound::unbounded(), Bound::unbounded());
  while (auto entry = scan->next()) total += entry->first.size() + entry->second.size();
  return total;
}

ChangeStore ChangeStore::fork(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval,
                              const VersionVector& latest_vv, const Frontiers& latest_frontiers) const {
  flush_and_compact(latest_vv, latest_frontiers);
  ChangeStore out = new_mem(std::move(arena), std::move(merge_interval));
  std::lock_guard lock(inner_->mu);
  std::lock_guard kv_lock(inner_->kv->mutex);
  out.inner_->start_vv = inner_->start_vv;
  out.inner_->start_frontiers = inner_->start_frontiers;
  out.inner_->external_vv = inner_->external_vv;
  out.inner_->kv = inner_->kv->store->clone_store();
  return out;
}

Bytes ChangeStore::export_from(const VersionVector& start_vv, const Frontiers& start_frontiers,
                               const VersionVector& latest_vv, const Frontiers& latest_frontiers) const {
  ChangeStore slice = new_mem(inner_->arena.share(), inner_->merge_interval);
  for (const auto& [peer, end] : latest_vv) {
    const Counter start = std::max<Counter>(start_vv.get_or_zero(peer), 0);
    if (start >= end) continue;
    copy_range_into(slice, peer, start, end);
  }
  {
    // Inner before the key-value store, as everywhere in the change store.
    std::lock_guard lock(slice.inner_->mu);
    std::lock_guard kv_lock(slice.inner_->kv->mutex);
    slice.inner_->kv->store->set(key_view(kSvKey), SharedBytes(start_vv.encode()));
    slice.inner_->kv->store->set(key_view(kSfKey), SharedBytes(start_frontiers.encode()));
    slice.inner_->start_vv = start_vv;
    slice.inner_->start_frontiers = start_frontiers;
  }
  return slice.encode_all(latest_vv, latest_frontiers);
}

void ChangeStore::copy_range_into(ChangeStore& target, PeerID peer, Counter start, Counter end) const {
  for (const StoredChange& stored : iter_changes(IdSpan::make(peer, start, end))) {
    const Change& c = *stored;
    const int64_t k = c.id.counter;
    const int64_t n = static_cast<int64_t>(c.atom_len());
    const int64_t from = std::min(std::max<int64_t>(int64_t{start} - k, 0), n);
    const int64_t to = std::min(std::max<int64_t>(int64_t{end} - k, 0), n);
    if (from == to) continue;
    Change piece = from == 0 && to == n ? c : c.slice(static_cast<size_t>(from), static_cast<size_t>(to));
    target.insert_change(std::move(piece), false, false, nullptr);
  }
}

void ChangeStore::export_blocks(Bytes& out) const {
  std::lock_guard lock(inner_->mu);
  for (const auto& [key, shared] : inner_->mem) {
    // Encoding works on a copy, so the stored block is left as it was.
    ChangesBlock block = *shared;
    SharedBytes bytes = block.to_bytes(inner_->arena);
    support::write_uleb(out, bytes.size());
    out.insert(out.end(), bytes.view().begin(), bytes.view().end());
  }
}

bool trim_change_to_counter(Change& change, Counter counter) {
  if (change.id.counter >= counter) return true;
  if (change.ops.empty() || counter >= change.ctr_end()) return false;
  change = change.slice(static_cast<size_t>(counter - change.id.counter), change.atom_len());
  return true;
}

void append_change_beyond(const Change& change, const VersionVector& vv, std::vector<Change>& out) {
  const Counter t = vv.get_or_zero(change.id.peer);
  if (change.id.counter >= t) {
    out.push_back(change);
  } else if (t < change.ctr_end()) {
    out.push_back(change.slice(static_cast<size_t>(t - change.id.counter), change.atom_len()));
  }
}

void ChangeStore::insert_change(Change change, bool split, bool is_local, ChangeStoreJournal* journal) {
  inner_->insert(std::move(change), split, is_local, journal);
}

void ChangeStore::Shared::insert(Change change, bool split, bool is_local, ChangeStoreJournal* journal) {
  size_t estimate = change_estimate(change);
  if (split && estimate > kMaxBlockSize) {
    insert_split(std::move(change), journal);
    return;
  }
  {
    std::lock_guard names_lock(names_mu);
    if (root_names.state == RootNames::State::kKnown && !root_names.record_ops(change, arena)) root_names.give_up();
  }
  std::lock_guard lock(mu);
  auto it = block_at_or_before(mem, change.id.peer, change.id.counter);
  // A last block whose stored bytes do not decode cannot take the change;
  // the change then starts a block of its own.
  if (it != mem.end() && parsed(it)) {
    if (it->second->counter_end() != change.id.counter) support::fatal("counter should be continuous");
    if (journal && it->first.counter < journal->vv.get_or_zero(change.id.peer)) {
      journal->entries_before_mutation.try_emplace(it->first, it->second);
    }
    // Blocks are created non-const; one nobody else holds is taken over.
    ChangesBlock block = it->second.use_count() == 1 ? std::move(const_cast<ChangesBlock&>(*it->second))
                                                     : *it->second;
    int64_t interval = is_local ? merge_interval->load() : 0;
    auto back = block.push_change(std::move(change), estimate, interval);
    it->second = std::make_shared<ChangesBlock>(std::move(block));
    if (!back) return;
    change = std::move(*back);
  } else if (it != mem.end() && it->second->counter_end() != change.id.counter) {
    support::fatal("counter should be continuous");
  }
  ID key = change.id;
  mem[key] = std::make_shared<ChangesBlock>(ChangesBlock::new_block(std::move(change), estimate));
}

void ChangeStore::Shared::insert_split(Change change, ChangeStoreJournal* journal) {
  const size_t total = change.atom_len();
  size_t inserted = 0;
  auto empty_piece = [](const Change& from, ID id, Lamport lamport, Frontiers deps) {
    Change piece;
    piece.id = id;
    piece.lamport = lamport;
    piece.deps = std::move(deps);
    piece.timestamp = from.timestamp;
    piece.commit_msg = from.commit_msg;
    return piece;
  };
  Change pending = empty_piece(change, change.id, change.lamport, change.deps);
  int64_t running = 4 * static_cast<int64_t>(std::max<size_t>(1, change.deps.size()));
  auto flush_piece = [&] {
    size_t len = pending.atom_len();
    if (pending.ops.empty() || len == 0) return;
    Change next = empty_piece(pending, pending.id_end(), pending.lamport + static_cast<Lamport>(len),
                              Frontiers(pending.id_last()));
    inserted += len;
    insert(std::move(pending), false, false, journal);
    running = 4;
    pending = std::move(next);
  };
  const int64_t limit = static_cast<int64_t>(kMaxBlockSize);
  for (Op& whole : change.ops) {
    Op op = std::move(whole);
    auto estimate = [&] { return static_cast<int64_t>(op_estimate(op)); };
    if (estimate() >= limit - running) flush_piece();
    while (estimate() > limit - running) {
      const InnerListOp* list = op.content.as_list();
      if (!list) break;
      int64_t room = limit - running;
      size_t n;
      if (std::holds_alternative<InnerListInsertText>(list->v)) {
        n = static_cast<size_t>(room);
      } else if (std::holds_alternative<InnerListInsert>(list->v)) {
        bool text = op.container.get_type() == ContainerType::Text;
        n = static_cast<size_t>(text ? room : room / 4);
      } else {
        break;
      }
      // A cut that keeps nothing, or everything, is no cut: the op goes whole.
      if (n == 0 || n >= op.atom_len()) break;
      pending.push_op(op.slice(0, n));
      flush_piece();
      op = op.slice(n, op.atom_len());
    }
    running += estimate();
    pending.push_op(std::move(op));
  }
  if (!pending.ops.empty()) {
    inserted += pending.atom_len();
    insert(std::move(pending), false, false, journal);
  }
  support::check(inserted == total, "change store: split pieces do not add up to the change");
}

void ChangeStore::rollback(const ChangeStoreJournal& journal) {
  std::lock_guard lock(inner_->mu);
  BlockMap& mem = inner_->mem;
  std::erase_if(mem, [&](const auto& entry) { return !journal.vv.includes_id(entry.first); });
  for (const auto& [key, old] : journal.entries_before_mutation) {
    if (old) {
      mem[key] = *old;
    } else {
      mem.erase(key);
    }
  }
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_dag_nodes_that_contains(ID id) const {
  std::lock_guard lock(inner_->mu);
  inner_->load_at_or_before(id.peer, id.counter);
  auto it = block_at_or_before(inner_->mem, id.peer, id.counter);
  if (it == inner_->mem.end() || id.counter >= it->second->counter_end()) return std::nullopt;
  return nodes_of_block(*it->second);
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_last_dag_nodes_for_peer(PeerID peer) const {
  std::lock_guard lock(inner_->mu);
  inner_->load_at_or_before(peer, INT32_MAX);
  auto it = block_at_or_before(inner_->mem, peer, INT32_MAX);
  if (it == inner_->mem.end()) return std::nullopt;
  return nodes_of_block(*it->second);
}

void ChangeStore::flush_and_compact(const VersionVector& vv, const Frontiers& frontiers) const {
  std::lock_guard lock(inner_->mu);
  std::lock_guard kv_lock(inner_->kv->mutex);
  KvStore& kv = *inner_->kv->store;
  for (auto& [key, shared] : inner_->mem) {
    if (shared->flushed()) continue;
    PeerID peer = shared->peer();
    Counter c = inner_->external_vv.get_or_zero(peer);
    if (shared->counter_end() <= c) {
      support::fatal("Peer=" + std::to_string(peer) + " Block Counter Range=" + std::to_string(shared->counter_start()) +
                     ".." + std::to_string(shared->counter_end()) + ", counter_start=" + std::to_string(c));
    }
    Bytes k = key.to_bytes();
    if (shared->counter_start() < c && !kv.contains_key(k)) {
      support::fatal("change store: a block extends a stored block that is missing");
    }
    inner_->external_vv.insert(peer, shared->counter_end());
    ChangesBlock block = *shared;
    SharedBytes bytes = block.to_bytes(inner_->arena);
    block.set_flushed(true);
    kv.set(k, bytes);
    ++inner_->blocks_written;
    shared = std::make_shared<ChangesBlock>(std::move(block));
  }
  kv.set(key_view(kVvKey), SharedBytes(vv.encode()));
  kv.set(key_view(kFrKey), SharedBytes(frontiers.encode()));
}

Bytes ChangeStore::encode_all(const VersionVector& vv, const Frontiers& frontiers) const {
  flush_and_compact(vv, frontiers);
  std::lock_guard kv_lock(inner_->kv->mutex);
  SharedBytes file = inner_->kv->store->export_all();
  return Bytes(file.view().begin(), file.view().end());
}

Result<DecodedStoreVersion, SevoError> ChangeStore::decode_all(ByteView bytes) {
  std::lock_guard lock(inner_->mu);
  std::lock_guard kv_lock(inner_->kv->mutex);
  KvStore& kv = *inner_->kv->store;
  if (kv.len() > 2) support::fatal("kv store should be empty when using decode_all");
  if (auto r = kv.import_all(SharedBytes::copy_of(bytes)); !r) return support::fail(SevoError::decode_error(r.error().message()));
  auto read = [&](const char* key) {
    auto v = kv.get(key_view(key));
    return v ? Bytes(v->view().begin(), v->view().end()) : Bytes{};
  };
  DecodedStoreVersion out;
  auto vv = VersionVector::decode(read(kVvKey));
  if (!vv) return support::fail(vv.error());
  auto fr = Frontiers::decode(read(kFrKey));
  if (!fr) return support::fail(fr.error());
  out.vv = std::move(*vv);
  out.frontiers = std::move(*fr);
  Bytes sv = read(kSvKey);
  if (!sv.empty()) {
    auto start_vv = VersionVector::decode(sv);
    if (!start_vv) return support::fail(start_vv.error());
    auto start_fr = Frontiers::decode(read(kSfKey));
    if (!start_fr) return support::fail(start_fr.error());
    if (!start_vv->empty()) out.shallow_start.emplace(std::move(*start_vv), std::move(*start_fr));
  }
  inner_->external_vv = out.vv;
  return out;
}

size_t ChangeStore::block_count() const {
  std::lock_guard lock(inner_->mu);
  return inner_->mem.size();
}

size_t ChangeStore::blocks_written() const {
  std::lock_guard lock(inner_->mu);
  return inner_->blocks_written;
}

bool ChangeStore::same_contents(const ChangeStore& other) const {
  std::scoped_lock lock(inner_->mu, other.inner_->mu);
  BlockMap& a = inner_->mem;
  BlockMap& b = other.inner_->mem;
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first) return false;
    auto pa = inner_->parsed(x);
    auto pb = other.inner_->parsed(y);
    if (!pa || !pb) return false;
    const auto& ca = *(*pa)->changes();
    const auto& cb = *(*pb)->changes();
    if (ca.size() != cb.size()) return false;
    for (size_t i = 0; i < ca.size(); ++i) {
      if (!(ca[i] == cb[i])) return false;
    }
  }
  return true;
}

}  // namespace sevo
