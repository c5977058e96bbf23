#include "sevo/encoding/export_blob.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace sevo {
namespace {

constexpr uint8_t kMagic[4] = {'s', 'e', 'v', 'o'};
constexpr size_t kChecksumStart = 4;
constexpr size_t kXxhashStart = 16;
constexpr size_t kModeStart = 20;

// The seed is the four bytes "SEVO" read as a little-endian number.
uint32_t blob_seed() {
  static const uint8_t seed[4] = {'S', 'E', 'V', 'O'};
  return support::get_le<uint32_t>(seed);
}

uint32_t blob_xxhash(support::ByteView covered) {
  return XXH32(covered.data(), covered.size(), blob_seed());
}

std::array<uint8_t, 16> blob_md5(support::ByteView covered) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::array<uint8_t, 16> digest{};
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
  // Fed in pieces the digest's 32-bit length arithmetic can take.
  constexpr size_t kPiece = std::numeric_limits<uint32_t>::max();
  for (size_t off = 0; ok && off < covered.size(); off += kPiece) {
    size_t n = std::min(kPiece, covered.size() - off);
    ok = EVP_DigestUpdate(ctx.get(), covered.data() + off, n) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) == 1 && len == digest.size();
  // A digest that could not be computed must never match a stored one.
  if (!ok) digest.fill(0);
  return digest;
}

SevoError invalid_auto_mode() {
  return SevoError::decode_error("Invalid import mode `Auto` in encoded blob");
}

}  // namespace

support::Result<support::Bytes, SevoEncodeError> encode_blob(EncodeMode mode, size_t capacity,
                                                             const BlobBodyWriter& write_body) {
  support::Bytes out;
  out.reserve(std::max(capacity, kBlobHeaderLen));
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  out.resize(kModeStart, 0);
  support::put_be(out, static_cast<uint16_t>(mode));
  if (auto written = write_body(out); !written) return support::propagate(std::move(written));
  uint32_t hash = blob_xxhash(support::ByteView(out).subspan(kModeStart));
  for (size_t i = 0; i < 4; ++i) out[kXxhashStart + i] = static_cast<uint8_t>(hash >> (8 * i));
  return out;
}

support::Result<ParsedBlob, SevoError> parse_blob_header(support::ByteView blob,
                                                         bool check_checksum) {
  if (blob.size() < kBlobHeaderLen) return support::fail(SevoError::decode_error("Invalid import data"));
  if (std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) {
    return support::fail(SevoError::decode_error("Invalid magic bytes"));
  }
  auto mode = encode_mode_from_bytes(blob[kModeStart], blob[kModeStart + 1]);
  if (!mode) return support::propagate(std::move(mode));
  if (*mode == EncodeMode::Auto) return support::fail(invalid_auto_mode());
  ParsedBlob parsed;
  parsed.covered = blob.subspan(kModeStart);
  parsed.body = blob.subspan(kBlobHeaderLen);
  std::copy_n(blob.data() + kChecksumStart, parsed.checksum.size(), parsed.checksum.begin());
  parsed.mode = *mode;
  if (check_checksum) {
    if (auto checked = check_blob_checksum(parsed); !checked) return support::propagate(std::move(checked));
  }
  return parsed;
}

support::Result<void, SevoError> check_blob_checksum(const ParsedBlob& blob) {
  switch (blob.mode) {
    case EncodeMode::OutdatedRle:
    case EncodeMode::OutdatedSnapshot:
      if (blob_md5(blob.covered) != blob.checksum) {
        return support::fail(SevoError::decode_checksum_mismatch_error());
      }
      return {};
    case EncodeMode::FastSnapshot:
    case EncodeMode::FastUpdates: {
      uint32_t stored = support::get_le<uint32_t>(blob.checksum.data() + (kXxhashStart - kChecksumStart));
      if (blob_xxhash(blob.covered) != stored) {
        return support::fail(SevoError::decode_checksum_mismatch_error());
      }
      return {};
    }
    case EncodeMode::Auto: break;
  }
  return support::fail(invalid_auto_mode());
}

support::Result<void, SevoEncodeError> check_snapshot_section_len(uint64_t len) {
  if (len > std::numeric_limits<uint32_t>::max()) {
    return support::fail(
        SevoEncodeError::internal_error(format_internal_error_message("snapshot length overflow")));
  }
  return {};
}

support::Result<void, SevoEncodeError> write_snapshot_sections(
    support::ByteView oplog, std::optional<support::ByteView> state,
    support::ByteView shallow_root_state, support::Bytes& out) {
  static const uint8_t kNoState[1] = {'E'};
  support::ByteView state_bytes = state ? *state : support::ByteView(kNoState);
  const support::ByteView sections[3] = {oplog, state_bytes, shallow_root_state};
  // Every length is checked before anything is appended, so a refused
  // export leaves the buffer as it was.
  for (const auto& s : sections) {
    if (auto fits = check_snapshot_section_len(s.size()); !fits) return fits;
  }
  for (const auto& s : sections) {
    support::put_le(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return {};
}

support::Result<uint32_t, SevoError> read_section_len(support::ByteReader& reader) {
  auto len = reader.le<uint32_t>();
  if (!len) {
    // The reader is left at the end, as a partial copy would leave it.
    (void)reader.take(reader.remaining());
    return support::fail(SevoError::decode_error("decode_snapshot: unexpected end of snapshot bytes"));
  }
  return *len;
}

support::Result<SnapshotSections, SevoError> decode_snapshot_sections(support::ByteView body) {
  support::ByteReader reader(body);
  const char* const kInvalid[3] = {"decode_snapshot: invalid oplog bytes length",
                                   "decode_snapshot: invalid state bytes length",
                                   "decode_snapshot: invalid shallow root bytes length"};
  support::ByteView parts[3];
  for (int i = 0; i < 3; ++i) {
    auto len = read_section_len(reader);
    if (!len) return support::propagate(std::move(len));
    auto bytes = reader.take(*len);
    if (!bytes) return support::fail(SevoError::decode_error(kInvalid[i]));
    parts[i] = *bytes;
  }
  if (!reader.at_end()) {
    return support::fail(SevoError::decode_error("decode_snapshot: trailing bytes after snapshot"));
  }
  return SnapshotSections{parts[0], parts[1], parts[2]};
}

support::Result<support::ByteView, SevoError> snapshot_oplog_section(support::ByteView body) {
  support::ByteReader reader(body);
  auto len = reader.le<uint32_t>();
  if (!len) return support::fail(SevoError::decode_error("decode_oplog: missing length prefix"));
  auto bytes = reader.take(*len);
  if (!bytes) return support::fail(SevoError::decode_error("decode_oplog: invalid oplog length"));
  return *bytes;
}

support::Result<void, SevoError> check_snapshot_section_lengths(support::ByteView body) {
  support::ByteReader reader(body);
  for (int i = 0; i < 3; ++i) {
    auto len = reader.le<uint32_t>();
    if (!len || !reader.take(*len)) return support::fail(SevoError::decode_data_corruption_error());
  }
  if (!reader.at_end()) return support::fail(SevoError::decode_data_corruption_error());
  return {};
}

void write_update_entry(support::ByteView block, support::Bytes& out) {
  support::write_uleb(out, block.size());
  out.insert(out.end(), block.begin(), block.end());
}

support::Result<std::vector<support::ByteView>, SevoError> split_update_blocks(
    support::ByteView body) {
  std::vector<support::ByteView> blocks;
  size_t w = 0;
  while (w < body.size()) {
    support::ByteReader reader(body.subspan(w));
    auto n = reader.uleb();
    if (!n) return support::fail(SevoError::decode_error("decode_updates: invalid block length"));
    uint64_t k = reader.position();
    uint64_t start = w + k;
    if (*n > std::numeric_limits<uint64_t>::max() - start) {
      return support::fail(SevoError::decode_error("decode_updates: block length overflow"));
    }
    if (start + *n > body.size()) {
      return support::fail(SevoError::decode_error("decode_updates: truncated block payload"));
    }
    blocks.push_back(body.subspan(static_cast<size_t>(start), static_cast<size_t>(*n)));
    w = static_cast<size_t>(start + *n);
  }
  return blocks;
}

}  // namespace sevo
