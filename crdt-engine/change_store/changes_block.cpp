#include "sevo/change_store/changes_block.h"

#include <algorithm>

#include "sevo/change_store/block_codec.h"
#include "support/fatal.h"

namespace sevo {

size_t op_estimate(const Op& op) { return op.content.estimate_storage_size(op.container.get_type()); }

size_t change_estimate(const Change& change) {
  size_t total = 4 * std::max<size_t>(1, change.deps.size());
  for (const Op& op : change.ops) total += op_estimate(op);
  return total;
}

Result<std::shared_ptr<const ChangesBlockHeader>, SevoError> ChangesBlockBytes::header() const {
  std::lock_guard lock(cell_->mutex);
  if (cell_->header) return cell_->header;
  auto h = decode_block_meta_from_bytes(bytes_);
  if (!h) return support::fail(h.error());
  cell_->header = std::make_shared<const ChangesBlockHeader>(std::move(*h));
  return cell_->header;
}

size_t ChangesBlockBytes::change_count() const {
  auto h = header();
  if (!h) support::fatal("change block header does not decode: " + h.error().message());
  return (*h)->n_changes;
}

Result<ChangesBlock, SevoError> ChangesBlock::from_bytes(SharedBytes bytes) {
  ChangesBlockBytes encoded(bytes);
  auto h = encoded.header();
  if (!h) return support::fail(h.error());
  const ChangesBlockHeader& header = **h;
  if (header.counters.size() < 2) return support::fail(SevoError::decode_error("Decode block error: missing counters"));
  if (header.lamports.empty()) return support::fail(SevoError::decode_error("Decode block error: missing lamports"));
  size_t n = header.counters.size();
  int64_t last_len = static_cast<int64_t>(header.counters[n - 1]) - header.counters[n - 2];
  int64_t lamport_end = static_cast<int64_t>(header.lamports.back()) + last_len;
  if (lamport_end > static_cast<int64_t>(UINT32_MAX) || lamport_end < 0) {
    return support::fail(SevoError::decode_error("Decode block error: lamport overflow"));
  }
  ChangesBlock b;
  b.peer_ = header.peer;
  b.counter_start_ = header.counters.front();
  b.counter_end_ = header.counters.back();
  b.lamport_start_ = header.lamports.front();
  b.lamport_end_ = static_cast<Lamport>(lamport_end);
  b.estimated_size_ = bytes.size();
  b.flushed_ = true;
  b.bytes_ = std::move(encoded);
  return b;
}

Result<ChangesBlock, SevoError> ChangesBlock::from_stored(ID key, SharedBytes bytes) {
  auto block = from_bytes(std::move(bytes));
  if (!block) return block;
  if (block->peer() != key.peer || block->counter_start() != key.counter) {
    return support::fail(SevoError::decode_error("Decode block error: the block does not start at its key"));
  }
  return block;
}

ChangesBlock ChangesBlock::new_block(Change change, size_t estimate) {
  ChangesBlock b;
  b.peer_ = change.id.peer;
  b.counter_start_ = change.id.counter;
  b.counter_end_ = change.ctr_end();
  b.lamport_start_ = change.lamport;
  b.lamport_end_ = change.lamport + static_cast<Lamport>(change.atom_len());
  b.estimated_size_ = estimate;
  b.changes_ = std::make_shared<std::vector<Change>>(std::vector<Change>{std::move(change)});
  return b;
}

size_t ChangesBlock::change_num() const {
  if (changes_) return changes_->size();
  return bytes_->change_count();
}

const std::vector<Change>& ChangesBlock::parsed() const {
  if (!changes_) support::fatal("change block searched before its changes were parsed");
  return *changes_;
}

ChangesBlock::CounterIndex ChangesBlock::change_index_by_counter(Counter counter) const {
  const auto& list = parsed();
  auto it = std::upper_bound(list.begin(), list.end(), counter,
                             [](Counter c, const Change& ch) { return c < ch.id.counter; });
  size_t i = static_cast<size_t>(it - list.begin());
  if (i > 0 && counter < list[i - 1].ctr_end()) return {true, i - 1};
  return {false, i};
}

std::optional<size_t> ChangesBlock::change_index_by_lamport(Lamport lamport) const {
  const auto& list = parsed();
  auto it = std::upper_bound(list.begin(), list.end(), lamport,
                             [](Lamport l, const Change& ch) { return l < ch.lamport; });
  if (it == list.begin()) return std::nullopt;
  return static_cast<size_t>(it - list.begin()) - 1;
}

Result<void, SevoError> ChangesBlock::parse_changes(const SharedArena& arena) {
  if (changes_) return {};
  auto decoded = decode_block(*bytes_, arena);
  if (!decoded) return support::fail(decoded.error());
  changes_ = std::make_shared<std::vector<Change>>(std::move(*decoded));
  return {};
}

SharedBytes ChangesBlock::to_bytes(const SharedArena& arena) {
  if (bytes_) return bytes_->bytes();
  ChangesBlockBytes encoded(SharedBytes(encode_block(*changes_, arena)));
  auto header = encoded.header();
  if (!header) support::fatal("a freshly encoded change block does not decode: " + header.error().message());
  bytes_ = std::move(encoded);
  return bytes_->bytes();
}

std::optional<Change> ChangesBlock::push_change(Change change, size_t estimate, int64_t merge_interval) {
  support::check(changes_ != nullptr, "push_change needs a parsed block");
  bytes_.reset();
  // Lists are always created non-const, so a list nobody else holds is taken over.
  std::vector<Change> list = changes_.use_count() == 1 ? std::move(const_cast<std::vector<Change>&>(*changes_))
                                                       : *changes_;
  changes_.reset();
  auto keep = [&](std::optional<Change> back) -> std::optional<Change> {
    changes_ = std::make_shared<std::vector<Change>>(std::move(list));
    return back;
  };
  size_t len = change.atom_len();
  Lamport lamport_end = change.lamport + static_cast<Lamport>(len);
  bool merge = false;
  if (!list.empty() && list.back().can_merge_right(change, merge_interval)) {
    const Change& last = list.back();
    bool extends_last_op = change.ops.size() == 1 && !last.ops.empty() &&
                           last.ops.back().is_mergable(change.ops.front()) &&
                           last.ops.back().content.as_list() != nullptr;
    if (estimated_size_ + estimate <= kMaxBlockSize || extends_last_op) {
      merge = true;
    } else {
      return keep(std::move(change));
    }
  } else if (estimated_size_ + estimate > kMaxBlockSize) {
    return keep(std::move(change));
  }
  if (merge) {
    Change& last = list.back();
    for (Op& op : change.ops) {
      bool merged = !last.ops.empty() && last.ops.back().is_mergable(op);
      if (!merged) estimated_size_ += op_estimate(op);
      last.push_op(std::move(op));
    }
  } else {
    estimated_size_ += estimate;
    list.push_back(std::move(change));
  }
  flushed_ = false;
  counter_end_ += static_cast<Counter>(len);
  lamport_end_ = lamport_end;
  return keep(std::nullopt);
}

}  // namespace sevo
