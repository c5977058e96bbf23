#include "support/varint.h"

namespace support {

void write_uleb(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void write_uleb128(Bytes& out, unsigned __int128 v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

size_t uleb_size(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

Result<uint64_t, ReadError> ByteReader::uleb() {
  uint64_t v = 0;
  size_t p = pos_;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p >= data_.size()) return fail(ReadError::kUnexpectedEnd);
    uint8_t b = data_[p++];
    uint64_t part = b & 0x7f;
    // The tenth byte may only carry the top bit of a 64-bit value.
    if (shift == 63 && part > 1) return fail(ReadError::kOverflow);
    v |= part << shift;
    if ((b & 0x80) == 0) {
      pos_ = p;
      return v;
    }
  }
  return fail(ReadError::kOverflow);
}

Result<uint32_t, ReadError> ByteReader::uleb32() {
  size_t start = pos_;
  auto v = uleb();
  if (!v) return fail(v.error());
  if (*v > UINT32_MAX) {
    pos_ = start;
    return fail(ReadError::kOverflow);
  }
  return static_cast<uint32_t>(*v);
}

Result<uint32_t, ReadError> ByteReader::uleb32_strict() {
  uint32_t v = 0;
  size_t p = pos_;
  for (int i = 0; i < 5; ++i) {
    if (p >= data_.size()) return fail(ReadError::kUnexpectedEnd);
    uint8_t b = data_[p++];
    if (i == 4 && b > 0x0F) return fail(ReadError::kOverflow);
    v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      pos_ = p;
      return v;
    }
  }
  return fail(ReadError::kOverflow);
}

Result<unsigned __int128, ReadError> ByteReader::uleb128() {
  unsigned __int128 v = 0;
  size_t p = pos_;
  for (int i = 0; i < 19; ++i) {
    if (p >= data_.size()) return fail(ReadError::kUnexpectedEnd);
    uint8_t b = data_[p++];
    if (i == 18 && b >= 4) return fail(ReadError::kOverflow);
    v |= static_cast<unsigned __int128>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      pos_ = p;
      return v;
    }
  }
  return fail(ReadError::kOverflow);
}

Result<__int128, ReadError> ByteReader::zigzag128() {
  auto v = uleb128();
  if (!v) return fail(v.error());
  return static_cast<__int128>(*v >> 1) ^ -static_cast<__int128>(*v & 1);
}

Result<int64_t, ReadError> ByteReader::zigzag() {
  auto v = uleb();
  if (!v) return fail(v.error());
  return zigzag_decode(*v);
}

Result<uint8_t, ReadError> ByteReader::u8() {
  if (pos_ >= data_.size()) return fail(ReadError::kUnexpectedEnd);
  return data_[pos_++];
}

Result<ByteView, ReadError> ByteReader::take(size_t n) {
  if (remaining() < n) return fail(ReadError::kUnexpectedEnd);
  ByteView v = data_.subspan(pos_, n);
  pos_ += n;
  return v;
}

}  // namespace support
