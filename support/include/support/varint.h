#pragma once
// Unsigned LEB128 and zigzag varints, the byte form the engine and the core
// use for counts, lengths, peers and signed counters. Readers never trust a
// count: kMaxReserve bounds what may be reserved up front, and every read
// is checked against the bytes that remain.
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/bytes.h"
#include "support/result.h"

namespace support {

// Entries a reader may reserve up front, whatever a count read off the input claims.
inline constexpr size_t kMaxReserve = 65536;

// Reserves min(count, kMaxReserve) entries.
template <class Vec>
void bounded_reserve(Vec& v, uint64_t count) {
  v.reserve(static_cast<size_t>(count < kMaxReserve ? count : kMaxReserve));
}

inline constexpr uint64_t zigzag_encode(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline constexpr int64_t zigzag_decode(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

void write_uleb(Bytes& out, uint64_t v);
inline void write_zigzag(Bytes& out, int64_t v) { write_uleb(out, zigzag_encode(v)); }
// Length in bytes of the LEB128 form of `v`.
size_t uleb_size(uint64_t v);

// Why a read failed. Decoders map these to their own error texts.
enum class ReadError {
  kUnexpectedEnd,  // the input ended inside a value
  kOverflow,       // a varint longer than 10 bytes or above the target width
};

// Sequential reader over a byte span. Every accessor checks the remaining
// length; a failed read leaves the position unchanged.
class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  ByteView rest() const { return data_.subspan(pos_); }

  Result<uint64_t, ReadError> uleb();
  Result<uint32_t, ReadError> uleb32();
  Result<int64_t, ReadError> zigzag();
  Result<uint8_t, ReadError> u8();
  // `n` raw bytes; the view points into the input.
  Result<ByteView, ReadError> take(size_t n);
  template <class T>
  Result<T, ReadError> be() {
    if (remaining() < sizeof(T)) return fail(ReadError::kUnexpectedEnd);
    T v = get_be<T>(data_.data() + pos_);
    pos_ += sizeof(T);
    return v;
  }
  template <class T>
  Result<T, ReadError> le() {
    if (remaining() < sizeof(T)) return fail(ReadError::kUnexpectedEnd);
    T v = get_le<T>(data_.data() + pos_);
    pos_ += sizeof(T);
    return v;
  }

 private:
  ByteView data_;
  size_t pos_ = 0;
};

}  // namespace support
