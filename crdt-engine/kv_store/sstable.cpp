#include "sevo/kv_store/sstable.h"

#include <lz4frame.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sevo/kv_store/block_iter.h"

namespace sevo {
namespace {

using support::get_le;
using support::put_le;

SevoError invalid_bytes() { return SevoError::decode_error("Invalid bytes"); }

// One LZ4 frame: independent blocks, no checksums besides the header's, no
// content size. The block size follows the body length, not the library's
// own choice (which would pick 1 MB blocks for mid-sized bodies).
bool lz4_frame(Bytes& out, ByteView body) {
  LZ4F_preferences_t prefs;
  std::memset(&prefs, 0, sizeof(prefs));
  prefs.frameInfo.blockSizeID = body.size() <= 65536    ? LZ4F_max64KB
                                : body.size() <= 262144 ? LZ4F_max256KB
                                                        : LZ4F_max4MB;
  prefs.frameInfo.blockMode = LZ4F_blockIndependent;
  prefs.frameInfo.contentChecksumFlag = LZ4F_noContentChecksum;
  prefs.frameInfo.blockChecksumFlag = LZ4F_noBlockChecksum;
  prefs.frameInfo.frameType = LZ4F_frame;
  prefs.autoFlush = 1;

  LZ4F_cctx* ctx = nullptr;
  if (LZ4F_isError(LZ4F_createCompressionContext(&ctx, LZ4F_VERSION))) return false;
  size_t start = out.size();
  size_t cap = LZ4F_HEADER_SIZE_MAX + LZ4F_compressBound(body.size(), &prefs);
  out.resize(start + cap);
  uint8_t* dst = out.data() + start;
  size_t n = LZ4F_compressBegin(ctx, dst, cap, &prefs);
  bool ok = !LZ4F_isError(n);
  if (ok && !body.empty()) {
    size_t r = LZ4F_compressUpdate(ctx, dst + n, cap - n, body.data(), body.size(), nullptr);
    ok = !LZ4F_isError(r);
    n += ok ? r : 0;
  }
  if (ok) {
    size_t r = LZ4F_compressEnd(ctx, dst + n, cap - n, nullptr);
    ok = !LZ4F_isError(r);
    n += ok ? r : 0;
  }
  LZ4F_freeCompressionContext(ctx);
  out.resize(ok ? start + n : start);
  return ok;
}

// Decompresses one frame, refusing one that would grow past `max_out` bytes
// before the memory is taken.
Result<void, SevoError> lz4_unframe(Bytes& out, ByteView stored, size_t max_out) {
  LZ4F_dctx* ctx = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) {
    return support::fail(SevoError::decode_error("LZ4 decoder unavailable"));
  }
  constexpr size_t kChunk = 64 * 1024;
  size_t in = 0;
  Result<void, SevoError> result;
  for (;;) {
    size_t start = out.size();
    if (start >= max_out) {
      result = support::fail(SevoError::decode_error("LZ4 frame larger than its block can be"));
      break;
    }
    const size_t chunk = std::min(kChunk, max_out - start);
    out.resize(start + chunk);
    size_t dst_len = chunk;
    size_t src_len = stored.size() - in;
    size_t hint = LZ4F_decompress(ctx, out.data() + start, &dst_len, stored.data() + in, &src_len, nullptr);
    out.resize(start + (LZ4F_isError(hint) ? 0 : dst_len));
    if (LZ4F_isError(hint)) {
      result = support::fail(SevoError::decode_error(LZ4F_getErrorName(hint)));
      break;
    }
    in += src_len;
    if (hint == 0) {
      if (in != stored.size()) result = support::fail(SevoError::decode_error("Trailing bytes after the LZ4 frame"));
      break;
    }
    if (in == stored.size() && dst_len == 0) {
      result = support::fail(SevoError::decode_error("Unexpected end of the LZ4 frame"));
      break;
    }
  }
  LZ4F_freeDecompressionContext(ctx);
  return result;
}

void put_key(Bytes& out, ByteView key) {
  put_le<uint16_t>(out, static_cast<uint16_t>(key.size()));
  out.insert(out.end(), key.begin(), key.end());
}

}  // namespace

Result<CompressionType, SevoError> compression_type_from_byte(uint8_t code) {
  if (code == 0) return CompressionType::kNone;
  if (code == 1) return CompressionType::kLz4;
  return support::fail(SevoError::decode_error("Invalid compression type: " + std::to_string(code)));
}

uint32_t sstable_checksum(ByteView bytes) { return XXH32(bytes.data(), bytes.size(), kSsTableChecksumSeed); }

size_t stored_prefix_len(ByteView base, ByteView key) {
  size_t shorter = std::min(base.size(), key.size());
  for (size_t i = 0;; ++i) {
    if (i == shorter) return 0;
    if (i == kMaxSharedPrefix) return kMaxSharedPrefix;
    if (base[i] != key[i]) return i;
  }
}

void compress(Bytes& out, ByteView body, CompressionType type) {
  if (type == CompressionType::kLz4 && lz4_frame(out, body)) return;
  out.insert(out.end(), body.begin(), body.end());
}

Result<void, SevoError> decompress(Bytes& out, ByteView stored, CompressionType type, size_t max_out) {
  if (type == CompressionType::kNone) {
    out.insert(out.end(), stored.begin(), stored.end());
    return {};
  }
  return lz4_unframe(out, stored, max_out);
}

void BlockMeta::encode(Bytes& out) const {
  put_le<uint32_t>(out, offset);
  put_key(out, first_key);
  out.push_back(static_cast<uint8_t>((is_large ? 0x80 : 0) | static_cast<uint8_t>(compression_type)));
  if (!is_large) put_key(out, *last_key);
}

// ---- Block ----

Block Block::normal(std::vector<uint16_t> offsets, SharedBytes data, SharedBytes first_key) {
  Block b;
  b.offsets_ = std::move(offsets);
  b.data_ = std::move(data);
  b.first_key_ = std::move(first_key);
  return b;
}

Block Block::large(SharedBytes value, SharedBytes key) {
  Block b;
  b.large_ = true;
  b.data_ = std::move(value);
  b.first_key_ = std::move(key);
  return b;
}

void Block::read_entry(size_t i, Bytes& key, size_t& value_begin, size_t& value_end) const {
  if (large_) {
    key.assign(first_key_.view().begin(), first_key_.view().end());
    value_begin = 0;
    value_end = data_.size();
    return;
  }
  size_t start = offsets_[i];
  size_t end = i + 1 < offsets_.size() ? offsets_[i + 1] : data_.size();
  if (i == 0) {
    key.assign(first_key_.view().begin(), first_key_.view().end());
    value_begin = start;
    value_end = end;
    return;
  }
  const uint8_t* p = data_.data() + start;
  size_t prefix = p[0];
  size_t suffix = get_le<uint16_t>(p + 1);
  key.assign(first_key_.data(), first_key_.data() + prefix);
  key.insert(key.end(), p + 3, p + 3 + suffix);
  value_begin = start + 3 + suffix;
  value_end = end;
}

SharedBytes Block::last_key() const {
  if (large_ || offsets_.size() <= 1) return first_key_;
  Bytes key;
  size_t b, e;
  read_entry(offsets_.size() - 1, key, b, e);
  return SharedBytes(std::move(key));
}

bool Block::has_empty_value() const {
  Bytes key;
  for (size_t i = 0; i < entry_count(); ++i) {
    size_t b, e;
    read_entry(i, key, b, e);
    if (b == e) return true;
  }
  return false;
}

CompressionType Block::encode(Bytes& out, CompressionType type) const {
  if (stored_ && stored_->type == type) {
    out.insert(out.end(), stored_->bytes.view().begin(), stored_->bytes.view().end());
    return type;
  }
  Bytes body;
  ByteView body_view = data_.view();
  if (!large_) {
    body.reserve(data_.size() + 2 * offsets_.size() + 2);
    body.insert(body.end(), data_.view().begin(), data_.view().end());
    for (uint16_t o : offsets_) put_le<uint16_t>(body, o);
    put_le<uint16_t>(body, static_cast<uint16_t>(offsets_.size()));
    body_view = body;
  }
  size_t start = out.size();
  CompressionType used = CompressionType::kNone;
  // A frame longer than the body is not worth keeping; one of equal length is kept.
  if (type == CompressionType::kLz4 && lz4_frame(out, body_view)) {
    used = CompressionType::kLz4;
    if (out.size() - start > body_view.size()) {
      out.resize(start);
      used = CompressionType::kNone;
    }
  }
  if (used == CompressionType::kNone) out.insert(out.end(), body_view.begin(), body_view.end());
  uint32_t sum = sstable_checksum(ByteView(out).subspan(start));
  put_le<uint32_t>(out, sum);
  return used;
}

Result<BlockPtr, SevoError> Block::try_decode(SharedBytes stored, bool is_large, SharedBytes first_key,
                                               CompressionType type) {
  if (first_key.empty() || stored.size() < 4) return support::fail(invalid_bytes());
  ByteView stored_body = stored.view().first(stored.size() - 4);
  // A normal block's body holds under 64 KiB of entries and at most 65,535
  // two-byte offsets with their count; a large block's value is bounded only
  // by how far LZ4 can expand its input (at most 255 bytes per input byte).
  constexpr size_t kMaxNormalBody = 65535 + 2 * 65535 + 2;
  const size_t max_body = is_large ? stored_body.size() * 255 + 64 : kMaxNormalBody;
  Bytes body;
  if (auto r = decompress(body, stored_body, type, max_body); !r) return support::fail(r.error());

  auto block = std::make_shared<Block>();
  block->stored_ = Stored{stored, type};
  block->first_key_ = std::move(first_key);
  if (is_large) {
    block->large_ = true;
    block->data_ = SharedBytes(std::move(body));
    return BlockPtr(std::move(block));
  }

  if (body.size() < 2) return support::fail(invalid_bytes());
  size_t k = get_le<uint16_t>(body.data() + body.size() - 2);
  if (k == 0 || body.size() < 2 * k + 2) return support::fail(invalid_bytes());
  size_t d = body.size() - 2 * k - 2;
  if (d >= 65536) return support::fail(invalid_bytes());
  std::vector<uint16_t> offsets(k);
  for (size_t i = 0; i < k; ++i) offsets[i] = get_le<uint16_t>(body.data() + d + 2 * i);

  const SharedBytes& fk = block->first_key_;
  if (offsets[0] != 0) return support::fail(invalid_bytes());
  if (k > 1 && offsets[1] > d) return support::fail(invalid_bytes());
  Bytes prev(fk.view().begin(), fk.view().end());
  Bytes key;
  for (size_t i = 1; i < k; ++i) {
    size_t start = offsets[i];
    size_t end = i + 1 < k ? offsets[i + 1] : d;
    if (offsets[i - 1] > start || start > end || end > d || start + 3 > end) return support::fail(invalid_bytes());
    size_t p = body[start];
    size_t s = get_le<uint16_t>(body.data() + start + 1);
    if (p > fk.size() || start + 3 + s > end) return support::fail(invalid_bytes());
    key.assign(fk.data(), fk.data() + p);
    key.insert(key.end(), body.begin() + static_cast<ptrdiff_t>(start + 3),
               body.begin() + static_cast<ptrdiff_t>(start + 3 + s));
    if (key.empty() || !bytes_less(prev, key)) return support::fail(invalid_bytes());
    prev.swap(key);
  }
  body.resize(d);
  block->offsets_ = std::move(offsets);
  block->data_ = SharedBytes(std::move(body));
  return BlockPtr(std::move(block));
}

// ---- BlockBuilder ----

bool BlockBuilder::add(ByteView key, ByteView value) {
  if (first_key_.empty()) {
    if (value.size() > 65535 || value.size() > block_size_) {
      data_.assign(value.begin(), value.end());
      is_large_ = true;
    } else {
      offsets_.push_back(static_cast<uint16_t>(data_.size()));
      data_.insert(data_.end(), value.begin(), value.end());
    }
    first_key_.assign(key.begin(), key.end());
    return true;
  }
  if (offsets_.size() >= 65535) return false;
  size_t p = stored_prefix_len(first_key_, key);
  size_t s = key.size() - p;
  size_t add = 3 + s + value.size();
  if (data_.size() + add >= 65536 || estimated_size() + add > block_size_) return false;
  offsets_.push_back(static_cast<uint16_t>(data_.size()));
  data_.push_back(static_cast<uint8_t>(p));
  put_le<uint16_t>(data_, static_cast<uint16_t>(s));
  data_.insert(data_.end(), key.begin() + static_cast<ptrdiff_t>(p), key.end());
  data_.insert(data_.end(), value.begin(), value.end());
  return true;
}

Block BlockBuilder::build() && {
  SharedBytes key(std::move(first_key_));
  if (is_large_) return Block::large(SharedBytes(std::move(data_)), std::move(key));
  return Block::normal(std::move(offsets_), SharedBytes(std::move(data_)), std::move(key));
}

// ---- SsTableBuilder ----

SsTableBuilder::SsTableBuilder(size_t block_size, CompressionType compression, bool should_encode_none)
    : block_builder_(block_size),
      block_size_(block_size),
      compression_(compression),
      should_encode_none_(should_encode_none) {
  data_.insert(data_.end(), std::begin(kSsTableMagic), std::end(kSsTableMagic));
  data_.push_back(kSsTableSchemaVersion);
}

void SsTableBuilder::add(ByteView key, ByteView value) {
  if (key.empty() || key.size() > kMaxKeyLen) return;
  if (value.empty() && !should_encode_none_) return;
  if (current_first_key_.empty()) current_first_key_.assign(key.begin(), key.end());
  if (!block_builder_.add(key, value)) {
    finish_current_block();
    block_builder_.add(key, value);
    current_first_key_.assign(key.begin(), key.end());
  }
  current_last_key_.assign(key.begin(), key.end());
}

void SsTableBuilder::finish_current_block() {
  if (block_builder_.is_empty()) return;
  BlockBuilder done = std::exchange(block_builder_, BlockBuilder(block_size_));
  push_block(std::move(done).build());
}

void SsTableBuilder::push_block(const Block& block) {
  BlockMeta meta;
  meta.offset = static_cast<uint32_t>(data_.size());
  meta.compression_type = block.encode(data_, compression_);
  meta.is_large = block.is_large();
  meta.first_key = SharedBytes(std::exchange(current_first_key_, {}));
  Bytes last = std::exchange(current_last_key_, {});
  if (!meta.is_large) meta.last_key = SharedBytes(std::move(last));
  metas_.push_back(std::move(meta));
}

void SsTableBuilder::add_block(const BlockPtr& block) {
  size_t n = block->entry_count();
  auto add_each = [&] {
    Bytes key;
    for (size_t i = 0; i < n; ++i) {
      size_t b, e;
      block->read_entry(i, key, b, e);
      add(key, block->data().view().subspan(b, e - b));
    }
  };
  if (block_builder_.estimated_size() + block->first_key().size() + 8 * n < block_size_) {
    add_each();
  } else if (!should_encode_none_ && block->has_empty_value()) {
    add_each();
  } else {
    finish_current_block();
    current_first_key_ = block->first_key().to_vec();
    current_last_key_ = block->last_key().to_vec();
    push_block(*block);
  }
}

SsTable SsTableBuilder::build() && {
  finish_current_block();
  uint32_t meta_offset = static_cast<uint32_t>(data_.size());
  put_le<uint32_t>(data_, static_cast<uint32_t>(metas_.size()));
  for (const BlockMeta& m : metas_) m.encode(data_);
  uint32_t sum = sstable_checksum(ByteView(data_).subspan(meta_offset + 4));
  put_le<uint32_t>(data_, sum);
  put_le<uint32_t>(data_, meta_offset);
  return SsTable(SharedBytes(std::move(data_)), std::move(metas_), meta_offset);
}

// ---- SsTable ----

SsTable::SsTable(SharedBytes data, std::vector<BlockMeta> meta, uint32_t meta_offset)
    : data_(std::move(data)), meta_(std::move(meta)), meta_offset_(meta_offset) {
  if (!meta_.empty()) {
    first_key_ = meta_.front().first_key;
    last_key_ = meta_.back().effective_last_key();
  }
}

SsTable::SsTable(const SsTable& other)
    : data_(other.data_),
      first_key_(other.first_key_),
      last_key_(other.last_key_),
      meta_(other.meta_),
      meta_offset_(other.meta_offset_) {}

Result<SsTable, SevoError> SsTable::import_all(SharedBytes bytes, bool validate_blocks) {
  return import_impl(std::move(bytes), true, validate_blocks);
}

Result<SsTable, SevoError> SsTable::import_all_unchecked(SharedBytes bytes) {
  return import_impl(std::move(bytes), false, false);
}

Result<SsTable, SevoError> SsTable::import_impl(SharedBytes bytes, bool check_checksums, bool validate_blocks) {
  const size_t len = bytes.size();
  const uint8_t* d = bytes.data();
  if (len < 9) return support::fail(SevoError::decode_error("Invalid sstable bytes"));
  if (std::memcmp(d, kSsTableMagic, 4) != 0) return support::fail(SevoError::decode_error("Invalid magic number"));
  if (d[4] != kSsTableSchemaVersion) {
    return support::fail(SevoError::decode_error("Invalid schema version " + std::to_string(d[4]) +
                                            "!, current support max version is " +
                                            std::to_string(kSsTableSchemaVersion)));
  }
  const size_t meta_offset = get_le<uint32_t>(d + len - 4);
  if (meta_offset >= len - 4) return support::fail(invalid_bytes());
  const size_t m = len - 4 - meta_offset;
  if (m < 4) return support::fail(invalid_bytes());
  const uint64_t n = get_le<uint32_t>(d + meta_offset);
  if (n > kMaxBlockCount || m < 8 || 7 * n > m - 8) return support::fail(invalid_bytes());
  const uint32_t expected = sstable_checksum(bytes.view().subspan(meta_offset + 4, m - 8));

  // The metas and the checksum after them, read against the m - 4 bytes after the count.
  const uint8_t* r = d + meta_offset + 4;
  const size_t r_len = m - 4;
  size_t pos = 0;
  std::vector<BlockMeta> metas;
  metas.reserve(n);  // bounded: 7 * n fits in the input
  auto take_key = [&](SharedBytes& out) -> bool {
    if (r_len - pos < 2) return false;
    size_t klen = get_le<uint16_t>(r + pos);
    pos += 2;
    if (r_len - pos < klen) return false;
    size_t at = meta_offset + 4 + pos;
    out = bytes.slice(at, at + klen);
    pos += klen;
    return true;
  };
  for (uint64_t i = 0; i < n; ++i) {
    BlockMeta meta;
    if (r_len - pos < 4) return support::fail(invalid_bytes());
    meta.offset = get_le<uint32_t>(r + pos);
    pos += 4;
    if (!take_key(meta.first_key)) return support::fail(invalid_bytes());
    if (r_len - pos < 1) return support::fail(invalid_bytes());
    uint8_t flags = r[pos++];
    auto type = compression_type_from_byte(flags & 0x7f);
    if (!type) return support::fail(type.error());
    meta.compression_type = *type;
    meta.is_large = (flags & 0x80) != 0;
    if (!meta.is_large) {
      SharedBytes last;
      if (!take_key(last)) return support::fail(invalid_bytes());
      meta.last_key = std::move(last);
    }
    if (r_len - pos < 4) return support::fail(invalid_bytes());
    metas.push_back(std::move(meta));
  }
  if (r_len - pos < 4) return support::fail(invalid_bytes());
  if (get_le<uint32_t>(r + pos) != expected) return support::fail(SevoError::decode_checksum_mismatch_error());
  if (n == 0) return support::fail(invalid_bytes());

  for (size_t i = 0; i < metas.size(); ++i) {
    size_t start = metas[i].offset;
    size_t end = i + 1 < metas.size() ? metas[i + 1].offset : meta_offset;
    if (!(start >= kSsTableHeaderLen && end > start && end - start >= 4 && end <= meta_offset)) {
      return support::fail(invalid_bytes());
    }
  }

  SsTable table(bytes, std::move(metas), static_cast<uint32_t>(meta_offset));
  if (validate_blocks) {
    SharedBytes prev_last;
    for (size_t i = 0; i < table.meta_.size(); ++i) {
      const BlockMeta& meta = table.meta_[i];
      auto block = Block::try_decode(table.stored_block(i), meta.is_large, meta.first_key, meta.compression_type);
      if (!block) return support::fail(block.error());
      SharedBytes last = (*block)->last_key();
      if (last != meta.effective_last_key() || meta.first_key > last) return support::fail(invalid_bytes());
      if (i > 0 && !(prev_last < meta.first_key)) return support::fail(invalid_bytes());
      prev_last = std::move(last);
    }
  }
  if (check_checksums) {
    for (size_t i = 0; i < table.meta_.size(); ++i) {
      SharedBytes stored = table.stored_block(i);
      ByteView body = stored.view().first(stored.size() - 4);
      if (get_le<uint32_t>(stored.data() + body.size()) != sstable_checksum(body)) {
        return support::fail(SevoError::decode_checksum_mismatch_error());
      }
    }
  }
  return table;
}

SharedBytes SsTable::stored_block(size_t i) const {
  size_t start = meta_[i].offset;
  size_t end = i + 1 < meta_.size() ? meta_[i + 1].offset : meta_offset_;
  return data_.slice(start, end);
}

Result<BlockPtr, SevoError> SsTable::read_block(size_t i) const {
  if (i >= meta_.size()) return support::fail(invalid_bytes());
  return block_cache_.get_or_load(i, [&]() -> Result<BlockPtr, SevoError> {
    const BlockMeta& meta = meta_[i];
    return Block::try_decode(stored_block(i), meta.is_large, meta.first_key, meta.compression_type);
  });
}

size_t SsTable::find_block_idx(ByteView key) const {
  auto it = std::upper_bound(meta_.begin(), meta_.end(), key,
                             [](ByteView k, const BlockMeta& m) { return bytes_less(k, m.first_key); });
  size_t c = static_cast<size_t>(it - meta_.begin());
  return c == 0 ? 0 : c - 1;
}

size_t SsTable::find_back_block_idx(ByteView key) const {
  if (meta_.empty()) return 0;
  auto it = std::upper_bound(meta_.begin(), meta_.end(), key, [](ByteView k, const BlockMeta& m) {
    return bytes_less(k, m.effective_last_key());
  });
  size_t c = static_cast<size_t>(it - meta_.begin());
  return std::min(c, meta_.size() - 1);
}

std::optional<SharedBytes> SsTable::get(ByteView key) const {
  if (meta_.empty() || bytes_less(key, first_key_) || bytes_less(last_key_, key)) return std::nullopt;
  auto block = read_block(find_block_idx(key));
  if (!block) return std::nullopt;
  BlockIter it = BlockIter::new_seek_to_key(*block, key);
  auto found = it.peek_next_curr_key_view();
  if (!found || !SharedBytes::bytes_equal(*found, key)) return std::nullopt;
  return it.peek_next_curr_value();
}

bool SsTable::contains_key(ByteView key) const { return get(key).has_value(); }

}  // namespace sevo
