#include "sevo/kv_store/block_iter.h"

#include "support/encoding.h"

namespace sevo {

BlockPtr empty_block() {
  static const BlockPtr kEmpty = std::make_shared<const Block>(Block::normal({}, {}, {}));
  return kEmpty;
}

BlockIter::BlockIter(BlockPtr block) : block_(std::move(block)) {
  seek_to_idx(0);
  back_to_idx(count() - 1);
}

BlockIter BlockIter::new_seek_to_key(BlockPtr block, ByteView key) {
  BlockIter it(std::move(block));
  it.seek_to_key(key);
  return it;
}

BlockIter BlockIter::new_back_to_key(BlockPtr block, ByteView key) {
  BlockIter it(std::move(block));
  it.back_to_key(key);
  return it;
}

BlockIter BlockIter::new_scan(BlockPtr block, const Bound& start, const Bound& end) {
  BlockIter it(std::move(block));
  if (range_is_empty(start, end)) {
    it.finish();
    return it;
  }
  if (start.bounded()) {
    it.seek_to_key(start.key);
    if (start.kind == Bound::Kind::kExcluded) {
      while (it.has_next() && SharedBytes::bytes_equal(it.next_key_, start.key)) it.next();
    }
  }
  if (end.bounded()) {
    it.back_to_key(end.key);
    if (end.kind == Bound::Kind::kExcluded) {
      while (it.has_back() && SharedBytes::bytes_equal(it.prev_key_, end.key)) it.next_back();
    }
  }
  return it;
}

void BlockIter::seek_to_idx(int64_t i) {
  next_idx_ = i;
  if (i >= 0 && i < count()) {
    block_->read_entry(static_cast<size_t>(i), next_key_, next_value_range_.first, next_value_range_.second);
  } else {
    next_key_.clear();
    next_value_range_ = {0, 0};
  }
}

void BlockIter::back_to_idx(int64_t i) {
  prev_idx_ = i;
  // A large block has one entry; any index at or past it reads that entry.
  int64_t at = block_->is_large() ? 0 : i;
  if (i >= 0 && at < count()) {
    block_->read_entry(static_cast<size_t>(at), prev_key_, prev_value_range_.first, prev_value_range_.second);
  } else {
    prev_key_.clear();
    prev_value_range_ = {0, 0};
  }
}

void BlockIter::seek_to_key(ByteView key) {
  if (block_->is_large()) {
    seek_to_idx(bytes_less(block_->first_key(), key) ? 1 : 0);
    return;
  }
  int64_t lo = 0, hi = count();
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    seek_to_idx(mid);
    auto c = SharedBytes::compare_bytes(next_key_, key);
    if (c == 0) return;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  seek_to_idx(lo);
}

void BlockIter::back_to_key(ByteView key) {
  if (block_->is_large()) {
    back_to_idx(bytes_less(key, block_->first_key()) ? -1 : 0);
    return;
  }
  int64_t lo = next_idx_ < 0 ? 0 : next_idx_, hi = count();
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    back_to_idx(mid);
    if (bytes_less(key, prev_key_)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  back_to_idx(lo - 1);
}

void BlockIter::next() {
  ++next_idx_;
  if (next_idx_ <= prev_idx_) {
    seek_to_idx(next_idx_);
  } else {
    next_key_.clear();
    next_value_range_ = {0, 0};
  }
}

void BlockIter::next_back() {
  --prev_idx_;
  if (prev_idx_ >= 0 && prev_idx_ >= next_idx_) {
    back_to_idx(prev_idx_);
  } else {
    prev_key_.clear();
    prev_value_range_ = {0, 0};
  }
}

void BlockIter::finish() {
  next_key_.clear();
  prev_key_.clear();
  next_value_range_ = prev_value_range_ = {0, 0};
}

std::optional<SharedBytes> BlockIter::peek_next_curr_key() const {
  if (!has_next()) return std::nullopt;
  return SharedBytes::copy_of(ByteView(next_key_));
}
std::optional<SharedBytes> BlockIter::peek_back_curr_key() const {
  if (!has_back()) return std::nullopt;
  return SharedBytes::copy_of(ByteView(prev_key_));
}
std::optional<ByteView> BlockIter::peek_next_curr_key_view() const {
  if (!has_next()) return std::nullopt;
  return ByteView(next_key_);
}
std::optional<ByteView> BlockIter::peek_back_curr_key_view() const {
  if (!has_back()) return std::nullopt;
  return ByteView(prev_key_);
}
std::optional<SharedBytes> BlockIter::peek_next_curr_value() const {
  if (!has_next()) return std::nullopt;
  return block_->data().slice(next_value_range_.first, next_value_range_.second);
}
std::optional<SharedBytes> BlockIter::peek_back_curr_value() const {
  if (!has_back()) return std::nullopt;
  return block_->data().slice(prev_value_range_.first, prev_value_range_.second);
}

std::optional<KvPair> BlockIter::take_next() {
  if (!has_next()) return std::nullopt;
  KvPair kv{*peek_next_curr_key(), *peek_next_curr_value()};
  next();
  return kv;
}

std::optional<KvPair> BlockIter::take_back() {
  if (!has_back()) return std::nullopt;
  KvPair kv{*peek_back_curr_key(), *peek_back_curr_value()};
  next_back();
  return kv;
}

std::string BlockIter::debug_string() const {
  auto range = [](std::pair<size_t, size_t> r) { return std::to_string(r.first) + ".." + std::to_string(r.second); };
  return std::string("BlockIter { is_large: ") + (block_->is_large() ? "true" : "false") +
         ", next_key: " + support::to_hex(next_key_) + ", next_value_range: " + range(next_value_range_) +
         ", prev_key: " + support::to_hex(prev_key_) + ", prev_value_range: " + range(prev_value_range_) +
         ", next_idx: " + std::to_string(next_idx_) + ", prev_idx: " + std::to_string(prev_idx_) +
         ", first_key: " + support::to_hex(block_->first_key()) + " }";
}

}  // namespace sevo
