#pragma once
// The sorted-table file: an immutable run of key/value pairs cut into data
// blocks, each compressed on its own and checksummed, followed by an index of
// the blocks (the metas) and a trailer pointing at that index.
//
//   "SEVO" | version 0 | block ... block | N | meta ... meta | meta xxh32 | meta_offset
//
// All integers are little-endian. A block's stored form is its body (raw or
// one LZ4 frame) followed by the xxHash32 of those stored bytes.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sevo/common/compression.h"
#include "sevo/kv_store/block_cache.h"
#include "sevo/kv_store/shared_bytes.h"
#include "sevo/common/error.h"
#include "support/result.h"

namespace sevo {

using support::Result;

inline constexpr uint8_t kSsTableMagic[4] = {'S', 'E', 'V', 'O'};
inline constexpr uint8_t kSsTableSchemaVersion = 0;
inline constexpr size_t kSsTableHeaderLen = 5;
// Seed of every checksum in the file: the magic read as a little-endian u32.
inline constexpr uint32_t kSsTableChecksumSeed = 0x4F564553;
inline constexpr uint32_t kMaxBlockCount = 10'000'000;
inline constexpr size_t kMaxSharedPrefix = 255;
// Key lengths are stored as u16; a longer key cannot be written.
inline constexpr size_t kMaxKeyLen = 65535;
// The block size and compression the engine's stores write with.
inline constexpr size_t kDefaultBlockSize = 4096;


// Fails with "Invalid compression type: <byte>" for codes other than 0 and 1.
Result<CompressionType, SevoError> compression_type_from_byte(uint8_t code);

uint32_t sstable_checksum(ByteView bytes);

// Length of the key prefix shared with `base`, as the stored formats count it:
// at most 255, and 0 whenever the shorter key is wholly a prefix of the
// other (existing files were written that way, so readers depend on it).
size_t stored_prefix_len(ByteView base, ByteView key);

// Appends `body` stored with `type`: raw for kNone, one LZ4 frame for kLz4
// (64 KB blocks up to 64 KiB of body, 256 KB up to 256 KiB, 4 MB above).
void compress(Bytes& out, ByteView body, CompressionType type);
// Appends the body held in `stored`; a malformed frame fails with the LZ4
// decoder's description of the fault, and a frame that would grow past
// `max_out` bytes fails before that memory is taken.
Result<void, SevoError> decompress(Bytes& out, ByteView stored, CompressionType type, size_t max_out);

struct BlockMeta {
  uint32_t offset = 0;
  bool is_large = false;
  CompressionType compression_type = CompressionType::kNone;
  SharedBytes first_key;
  std::optional<SharedBytes> last_key;  // absent exactly when is_large

  void encode(Bytes& out) const;
  // The block's last key: its meta's last key, or the first key of a large block.
  const SharedBytes& effective_last_key() const { return is_large ? first_key : *last_key; }
};

// One decoded data block, shared read-only by the cache and iterators.
// A normal block holds its entries region and entry offsets (entry 0 is the
// value of the first key; entry i >= 1 is p, s, key suffix, value); a large
// block holds one value.
class Block {
 public:
  struct Stored {
    SharedBytes bytes;  // stored body and checksum, sharing the file buffer
    CompressionType type;
  };

  static Block normal(std::vector<uint16_t> offsets, SharedBytes data, SharedBytes first_key);
  static Block large(SharedBytes value, SharedBytes key);

  bool is_large() const { return large_; }
  const SharedBytes& first_key() const { return first_key_; }
  // The entries region of a normal block, the value of a large one.
  const SharedBytes& data() const { return data_; }
  const std::vector<uint16_t>& offsets() const { return offsets_; }
  size_t entry_count() const { return large_ ? 1 : offsets_.size(); }
  SharedBytes last_key() const;
  const std::optional<Stored>& stored() const { return stored_; }

  // Key and value range of entry i. Requires: i < entry_count(); the block
  // was built or passed try_decode, so every entry is well formed.
  void read_entry(size_t i, Bytes& key, size_t& value_begin, size_t& value_end) const;
  bool has_empty_value() const;

  // Appends the stored form and returns the compression actually used: a
  // block read from a file with the same compression is copied unchanged;
  // an LZ4 frame longer than the body is replaced by the raw body.
  CompressionType encode(Bytes& out, CompressionType type) const;

  // Decodes and checks a block's stored bytes (body and 4 checksum bytes;
  // the checksum itself is not verified here). Any structural fault gives
  // "Invalid bytes"; nothing outside `stored` is read.
  static Result<std::shared_ptr<const Block>, SevoError> try_decode(SharedBytes stored, bool is_large,
                                                                     SharedBytes first_key, CompressionType type);

 private:
  bool large_ = false;
  std::vector<uint16_t> offsets_;
  SharedBytes data_;
  SharedBytes first_key_;
  std::optional<Stored> stored_;
};
using BlockPtr = std::shared_ptr<const Block>;

// Builds one block. Keys must arrive in strictly increasing order.
class BlockBuilder {
 public:
  explicit BlockBuilder(size_t block_size) : block_size_(block_size) {}

  bool is_empty() const { return !is_large_ && offsets_.empty(); }
  size_t estimated_size() const { return is_large_ ? data_.size() : data_.size() + 2 * offsets_.size() + 6; }
  // False when the entry does not fit; an empty builder accepts any entry
  // (a value over 65,535 bytes or over the block size makes it large).
  bool add(ByteView key, ByteView value);
  Block build() &&;

 private:
  Bytes data_;
  std::vector<uint16_t> offsets_;
  Bytes first_key_;
  size_t block_size_;
  bool is_large_ = false;
};

class SsTable;

// Writes a sorted-table file. Keys must arrive in strictly ascending order.
// Keys longer than kMaxKeyLen cannot be represented and are left out rather
// than written as a damaged file.
class SsTableBuilder {
 public:
  SsTableBuilder(size_t block_size, CompressionType compression, bool should_encode_none);

  // Empty keys and keys over kMaxKeyLen are ignored; empty values too unless
  // should_encode_none.
  void add(ByteView key, ByteView value);
  // Appends every pair of `block`, whose keys follow every key added so far;
  // a big enough block written with this builder's compression is copied as
  // stored, without decoding or recompressing.
  void add_block(const BlockPtr& block);
  // True when no entry has been accepted.
  bool is_empty() const { return metas_.empty() && block_builder_.is_empty(); }
  // Reserves room for the file about to be written.
  void reserve(size_t bytes) { data_.reserve(bytes); }
  SsTable build() &&;

 private:
  void finish_current_block();
  void push_block(const Block& block);

  BlockBuilder block_builder_;
  Bytes data_;
  std::vector<BlockMeta> metas_;
  Bytes current_first_key_;
  Bytes current_last_key_;
  size_t block_size_;
  CompressionType compression_;
  bool should_encode_none_;
};

// One immutable sorted-table file held in memory. Blocks are decoded on
// first use and kept in a per-table cache; the table may be read from
// several threads at once. Every table a store keeps has at least one block.
class SsTable {
 public:
  SsTable(SharedBytes data, std::vector<BlockMeta> meta, uint32_t meta_offset);
  // A copy shares the file bytes and starts with an empty cache.
  SsTable(const SsTable& other);
  SsTable& operator=(const SsTable&) = delete;

  // Reads a file, verifying its structure, the meta checksum and every block
  // checksum; with validate_blocks also decodes and orders every block.
  static Result<SsTable, SevoError> import_all(SharedBytes bytes, bool validate_blocks);
  // The same without block checksums and block checks.
  static Result<SsTable, SevoError> import_all_unchecked(SharedBytes bytes);
  // The file bytes, shared.
  const SharedBytes& export_all() const { return data_; }

  const SharedBytes& first_key() const { return first_key_; }
  const SharedBytes& last_key() const { return last_key_; }
  const std::vector<BlockMeta>& meta() const { return meta_; }
  uint32_t meta_offset() const { return meta_offset_; }
  size_t block_count() const { return meta_.size(); }

  // The decoded block i (from the cache, decoding it on a miss). A block
  // that does not decode is an error; nothing is cached for it.
  Result<BlockPtr, SevoError> read_block(size_t i) const;
  // Index of the last block whose first key is <= key (0 when none).
  size_t find_block_idx(ByteView key) const;
  // Index of the first block whose last key is > key, or the last block.
  size_t find_back_block_idx(ByteView key) const;

  // The value stored under `key` (empty for a stored empty value), or
  // nothing. An undecodable block answers nothing.
  std::optional<SharedBytes> get(ByteView key) const;
  bool contains_key(ByteView key) const;

 private:
  static Result<SsTable, SevoError> import_impl(SharedBytes bytes, bool check_checksums, bool validate_blocks);
  SharedBytes stored_block(size_t i) const;

  SharedBytes data_;
  SharedBytes first_key_;
  SharedBytes last_key_;
  std::vector<BlockMeta> meta_;
  uint32_t meta_offset_ = 0;
  mutable BlockCache block_cache_;
};

}  // namespace sevo
