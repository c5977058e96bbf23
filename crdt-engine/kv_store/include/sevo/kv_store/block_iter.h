#pragma once
// Double-ended walk over the entries of one decoded block: a front cursor
// moving forward and a back cursor moving backward, both placed by index or
// by key. Once the cursors cross, neither reports an entry.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sevo/kv_store/bound.h"
#include "sevo/kv_store/sstable.h"

namespace sevo {

using KvPair = std::pair<SharedBytes, SharedBytes>;

// The operations shared by the block and table iterators.
class KvIterator {
 public:
  virtual ~KvIterator() = default;
  virtual void next_() = 0;
  virtual void next_back_() = 0;
  virtual std::optional<SharedBytes> peek_next_key() const = 0;
  virtual std::optional<SharedBytes> peek_next_value() const = 0;
  virtual std::optional<SharedBytes> peek_next_back_key() const = 0;
  virtual std::optional<SharedBytes> peek_next_back_value() const = 0;
};

class BlockIter final : public KvIterator {
 public:
  // Front on entry 0, back on the last entry.
  explicit BlockIter(BlockPtr block);
  static BlockIter new_seek_to_key(BlockPtr block, ByteView key);
  static BlockIter new_back_to_key(BlockPtr block, ByteView key);
  static BlockIter new_scan(BlockPtr block, const Bound& start, const Bound& end);

  // Front cursor to the first entry whose key is >= key (or past the end).
  void seek_to_key(ByteView key);
  // Back cursor to the last entry at or after the front cursor whose key is <= key.
  void back_to_key(ByteView key);
  void next();
  void next_back();
  void finish();

  bool has_next() const { return !next_key_.empty() && next_idx_ <= prev_idx_; }
  bool has_back() const { return !prev_key_.empty() && next_idx_ <= prev_idx_; }
  std::optional<SharedBytes> peek_next_curr_key() const;
  std::optional<SharedBytes> peek_back_curr_key() const;
  std::optional<SharedBytes> peek_next_curr_value() const;
  std::optional<SharedBytes> peek_back_curr_value() const;
  // The keys without a copy; valid until the cursor moves.
  std::optional<ByteView> peek_next_curr_key_view() const;
  std::optional<ByteView> peek_back_curr_key_view() const;

  // Forward and reverse iteration: the pair under the cursor, then a step.
  std::optional<KvPair> take_next();
  std::optional<KvPair> take_back();

  const BlockPtr& block() const { return block_; }
  std::string debug_string() const;

  void next_() override { next(); }
  void next_back_() override { next_back(); }
  std::optional<SharedBytes> peek_next_key() const override { return peek_next_curr_key(); }
  std::optional<SharedBytes> peek_next_value() const override { return peek_next_curr_value(); }
  std::optional<SharedBytes> peek_next_back_key() const override { return peek_back_curr_key(); }
  std::optional<SharedBytes> peek_next_back_value() const override { return peek_back_curr_value(); }

 private:
  void seek_to_idx(int64_t i);
  void back_to_idx(int64_t i);
  int64_t count() const { return static_cast<int64_t>(block_->entry_count()); }

  BlockPtr block_;
  Bytes next_key_;
  std::pair<size_t, size_t> next_value_range_{0, 0};
  int64_t next_idx_ = 0;
  Bytes prev_key_;
  std::pair<size_t, size_t> prev_value_range_{0, 0};
  int64_t prev_idx_ = -1;
};

// A block with no entries; iterators over it yield nothing. Used in place of
// a block that could not be decoded.
BlockPtr empty_block();

}  // namespace sevo
