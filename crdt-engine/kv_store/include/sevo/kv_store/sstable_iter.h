#pragma once
// Double-ended scan over a key range of one table, one block iterator per
// end. While both ends are in one block they share a single iterator
// ("Same"); otherwise each end has its own ("Double"). Blocks are decoded
// only when the scan reaches them; a block that does not decode is walked
// as if it were empty.
#include <memory>
#include <optional>
#include <string>

#include "sevo/kv_store/block_iter.h"
#include "sevo/kv_store/sstable.h"

namespace sevo {

class SsTableIter final : public KvIterator {
 public:
  // Requires: the table has at least one block and outlives the iterator.
  static SsTableIter new_scan(std::shared_ptr<const SsTable> table, const Bound& start, const Bound& end);
  static SsTableIter whole(std::shared_ptr<const SsTable> table) {
    return new_scan(std::move(table), Bound::unbounded(), Bound::unbounded());
  }

  void next();
  void next_back();
  // Skips the rest of the front block.
  void next_block();

  bool has_next() const { return front_iter().has_next(); }
  bool has_back() const { return back_iter().has_back(); }
  std::optional<ByteView> peek_next_key_view() const { return front_iter().peek_next_curr_key_view(); }
  std::optional<ByteView> peek_back_key_view() const { return back_iter().peek_back_curr_key_view(); }
  std::optional<KvPair> take_next();
  std::optional<KvPair> take_back();

  bool is_same() const { return !back_.has_value(); }
  int64_t next_block_idx() const { return next_block_idx_; }
  int64_t back_block_idx() const { return back_block_idx_; }
  std::string debug_string() const;

  void next_() override { next(); }
  void next_back_() override { next_back(); }
  std::optional<SharedBytes> peek_next_key() const override { return front_iter().peek_next_curr_key(); }
  std::optional<SharedBytes> peek_next_value() const override { return front_iter().peek_next_curr_value(); }
  std::optional<SharedBytes> peek_next_back_key() const override { return back_iter().peek_back_curr_key(); }
  std::optional<SharedBytes> peek_next_back_value() const override { return back_iter().peek_back_curr_value(); }

 private:
  SsTableIter(std::shared_ptr<const SsTable> table, BlockIter front) : table_(std::move(table)), front_(std::move(front)) {}
  BlockPtr load(int64_t i) const;
  const BlockIter& front_iter() const { return front_; }
  const BlockIter& back_iter() const { return back_ ? *back_ : front_; }
  BlockIter& back_iter() { return back_ ? *back_ : front_; }

  std::shared_ptr<const SsTable> table_;
  BlockIter front_;                 // the Same iterator, or the front one
  std::optional<BlockIter> back_;   // set only in the Double state
  int64_t next_block_idx_ = 0;
  int64_t back_block_idx_ = 0;
};

}  // namespace sevo
