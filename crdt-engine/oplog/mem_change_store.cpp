#include "oplog/mem_change_store.h"

#include "support/fatal.h"

namespace sevo {

using Block = std::vector<BlockChangeRef>;

struct ChangeStore::Inner {
  SharedArena arena;
  std::shared_ptr<std::atomic<int64_t>> merge_interval;
  mutable std::mutex mu;
  std::map<ID, Block> blocks;  // keyed by the first id of the block
};

ChangeStore ChangeStore::new_mem(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval) {
  ChangeStore s;
  s.inner_ = std::make_shared<Inner>();
  s.inner_->arena = std::move(arena);
  s.inner_->merge_interval = std::move(merge_interval);
  return s;
}

namespace {

// The block at or before id of the same peer that holds it, or end().
std::map<ID, Block>::const_iterator find_block(const std::map<ID, Block>& blocks, ID id) {
  auto it = blocks.upper_bound(id);
  if (it == blocks.begin()) return blocks.end();
  --it;
  if (it->first.peer != id.peer || it->second.empty() || it->second.back()->ctr_end() <= id.counter) {
    return blocks.end();
  }
  return it;
}

std::vector<AppDagNode> nodes_of_block(const Block& block) {
  std::vector<AppDagNode> out;
  for (const auto& c : block) {
    AppDagNodeInner node(c->id.peer, c->id.counter, c->lamport, c->deps, c->atom_len());
    if (!out.empty() && out.back()->is_mergable(node)) {
      make_mut(out.back()).merge(node);
    } else {
      out.push_back(std::make_shared<const AppDagNodeInner>(node));
    }
  }
  return out;
}

}  // namespace

std::optional<BlockChangeRef> ChangeStore::get_change(ID id) const {
  std::lock_guard lock(inner_->mu);
  auto it = find_block(inner_->blocks, id);
  if (it == inner_->blocks.end() || id.counter < it->first.counter) return std::nullopt;
  const Block& b = it->second;
  auto c = std::upper_bound(b.begin(), b.end(), id.counter,
                            [](Counter v, const BlockChangeRef& ch) { return v < ch->id.counter; });
  return *(c - 1);
}

std::optional<BlockChangeRef> ChangeStore::get_change_by_lamport_lte(PeerID peer, Lamport lamport) const {
  std::lock_guard lock(inner_->mu);
  std::optional<BlockChangeRef> best;
  for (auto it = inner_->blocks.lower_bound(ID{peer, INT32_MIN});
       it != inner_->blocks.end() && it->first.peer == peer; ++it) {
    for (const auto& c : it->second) {
      if (c->lamport > lamport) return best;
      best = c;
    }
  }
  return best;
}

void ChangeStore::insert_change(Change change, bool /*split*/, bool /*from_txn*/, ChangeStoreJournal* journal) {
  std::lock_guard lock(inner_->mu);
  auto& blocks = inner_->blocks;
  PeerID peer = change.id.peer;
  auto it = blocks.upper_bound(ID{peer, INT32_MAX});
  bool has_last = it != blocks.begin() && std::prev(it)->first.peer == peer;
  if (has_last) {
    auto last = std::prev(it);
    support::check(last->second.back()->ctr_end() == change.id.counter, "change store: change does not continue its peer");
    if (last->second.size() < kBlockChanges) {
      if (journal && journal->vv.includes_id(last->first)) journal->entries_before_mutation.try_emplace(last->first, last->second);
      last->second.push_back(std::make_shared<const Change>(std::move(change)));
      return;
    }
  }
  ID key = change.id;
  if (journal && journal->vv.includes_id(key)) journal->entries_before_mutation.try_emplace(key, std::nullopt);
  blocks[key].push_back(std::make_shared<const Change>(std::move(change)));
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_dag_nodes_that_contains(ID id) const {
  std::lock_guard lock(inner_->mu);
  auto it = find_block(inner_->blocks, id);
  if (it == inner_->blocks.end() || id.counter < it->first.counter) return std::nullopt;
  return nodes_of_block(it->second);
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_last_dag_nodes_for_peer(PeerID peer) const {
  std::lock_guard lock(inner_->mu);
  auto it = inner_->blocks.upper_bound(ID{peer, INT32_MAX});
  if (it == inner_->blocks.begin() || std::prev(it)->first.peer != peer) return std::nullopt;
  return nodes_of_block(std::prev(it)->second);
}

support::Bytes ChangeStore::encode_all(const VersionVector& vv, const Frontiers& frontiers) const {
  // The stand-in has no sorted-table form: it writes only the version.
  support::Bytes out = vv.encode();
  support::Bytes f = frontiers.encode();
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

void ChangeStore::rollback(const ChangeStoreJournal& journal) {
  std::lock_guard lock(inner_->mu);
  auto& blocks = inner_->blocks;
  std::erase_if(blocks, [&](const auto& kv) { return !journal.vv.includes_id(kv.first); });
  for (const auto& [key, old] : journal.entries_before_mutation) {
    if (old) {
      blocks[key] = *old;
    } else {
      blocks.erase(key);
    }
  }
}

size_t ChangeStore::block_count() const {
  std::lock_guard lock(inner_->mu);
  return inner_->blocks.size();
}

bool ChangeStore::same_contents(const ChangeStore& other) const {
  std::scoped_lock lock(inner_->mu, other.inner_->mu);
  const auto& a = inner_->blocks;
  const auto& b = other.inner_->blocks;
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first || x->second.size() != y->second.size()) return false;
    for (size_t i = 0; i < x->second.size(); ++i) {
      if (!(*x->second[i] == *y->second[i])) return false;
    }
  }
  return true;
}

}  // namespace sevo
