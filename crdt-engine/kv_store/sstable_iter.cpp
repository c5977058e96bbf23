#include "sevo/kv_store/sstable_iter.h"

namespace sevo {

BlockPtr SsTableIter::load(int64_t i) const {
  auto block = table_->read_block(static_cast<size_t>(i));
  return block ? *block : empty_block();
}

SsTableIter SsTableIter::new_scan(std::shared_ptr<const SsTable> table, const Bound& start, const Bound& end) {
  const SsTable& t = *table;
  const int64_t last = static_cast<int64_t>(t.block_count()) - 1;
  if (range_is_empty(start, end)) {
    SsTableIter it(table, BlockIter(empty_block()));
    it.next_block_idx_ = 1;
    return it;
  }
  int64_t fi = 0;
  BlockPtr front_block;
  if (start.bounded()) {
    fi = static_cast<int64_t>(t.find_block_idx(start.key));
  }
  SsTableIter it(table, BlockIter(empty_block()));
  it.front_ = start.bounded() ? BlockIter::new_seek_to_key(it.load(fi), start.key) : BlockIter(it.load(fi));
  int64_t bi = last;
  if (!end.bounded()) {
    if (bi != fi) it.back_ = BlockIter(it.load(bi));
  } else {
    bi = static_cast<int64_t>(t.find_back_block_idx(end.key));
    if (bi == fi) {
      it.front_.back_to_key(end.key);
      if (!it.front_.has_back()) it.front_.next();
    } else if (bi > fi) {
      it.back_ = BlockIter::new_back_to_key(it.load(bi), end.key);
    }
  }
  it.next_block_idx_ = fi;
  it.back_block_idx_ = bi;
  if (bi < fi) {
    // Only an unordered table places the end before the start; yield nothing.
    it.front_.finish();
    it.back_.reset();
    return it;
  }
  while (!it.front_iter().has_next() && it.next_block_idx_ < it.back_block_idx_) it.next();
  while (!it.back_iter().has_back() && it.next_block_idx_ < it.back_block_idx_) it.next_back();
  if (start.kind == Bound::Kind::kExcluded) {
    auto k = it.peek_next_key_view();
    if (k && SharedBytes::bytes_equal(*k, start.key)) it.next();
  }
  if (end.kind == Bound::Kind::kExcluded) {
    auto k = it.peek_back_key_view();
    if (k && SharedBytes::bytes_equal(*k, end.key)) it.next_back();
  }
  return it;
}

void SsTableIter::next() {
  for (;;) {
    front_.next();
    if (front_.has_next()) return;
    ++next_block_idx_;
    if (next_block_idx_ > back_block_idx_) return;
    if (next_block_idx_ == back_block_idx_ && back_) {
      front_ = std::move(*back_);
      back_.reset();
      return;
    }
    front_ = BlockIter(load(next_block_idx_));
    if (front_.has_next() || next_block_idx_ >= back_block_idx_) return;
    // A block that could not be decoded holds nothing: step over it.
  }
}

void SsTableIter::next_back() {
  for (;;) {
    BlockIter& back = back_iter();
    back.next_back();
    if (back.has_back()) return;
    --back_block_idx_;
    if (next_block_idx_ > back_block_idx_ || back_block_idx_ < 0) return;
    if (back_block_idx_ == next_block_idx_ && back_) {
      back_.reset();
      return;
    }
    back_ = BlockIter(load(back_block_idx_));
    if (back_->has_back() || next_block_idx_ >= back_block_idx_) return;
  }
}

void SsTableIter::next_block() {
  ++next_block_idx_;
  if (next_block_idx_ > back_block_idx_) {
    front_.finish();
    return;
  }
  if (next_block_idx_ == back_block_idx_ && back_) {
    front_ = std::move(*back_);
    back_.reset();
    return;
  }
  front_ = BlockIter(load(next_block_idx_));
  if (!front_.has_next() && next_block_idx_ < back_block_idx_) next();
}

std::optional<KvPair> SsTableIter::take_next() {
  if (!has_next()) return std::nullopt;
  KvPair kv{*front_.peek_next_curr_key(), *front_.peek_next_curr_value()};
  next();
  return kv;
}

std::optional<KvPair> SsTableIter::take_back() {
  if (!has_back()) return std::nullopt;
  KvPair kv{*back_iter().peek_back_curr_key(), *back_iter().peek_back_curr_value()};
  next_back();
  return kv;
}

std::string SsTableIter::debug_string() const {
  std::string iter = back_ ? "Double { front: " + front_.debug_string() + ", back: " + back_->debug_string() + " }"
                           : "Same(" + front_.debug_string() + ")";
  return "SsTableIter { iter: " + iter + ", next_block_idx: " + std::to_string(next_block_idx_) +
         ", back_block_idx: " + std::to_string(back_block_idx_) + " }";
}

}  // namespace sevo
