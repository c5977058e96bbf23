#include "change_store/changes_block.h"

#include <algorithm>

#include "support/fatal.h"

namespace sevo {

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

ChangesBlock ChangesBlock::new_block(Change change, size_t estimate) {
  ChangesBlock b;
  b.peer_ = change.id.peer;
  b.counter_start_ = change.id.counter;
  b.counter_end_ = change.ctr_end();
  b.lamport_start_ = change.lamport;
  b.lamport_end_ = change.lamport + static_cast<Lamport>(change.atom_len());
  b.estimated_size_ = estimate;
  b.changes_ = std::make_shared<const std::vector<Change>>(std::vector<Change>{std::move(change)});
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

}  // namespace sevo
