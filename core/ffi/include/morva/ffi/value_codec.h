#pragma once
// The nested value form inside call buffers: big-endian integers, a signed
// 32-bit count before every string, sequence, byte sequence and map, a tag
// byte before an optional, records as their fields in declared order and
// enums as their 1-based case number. Readers check every count against the
// bytes that remain and fail with the exact texts the application expects.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/ffi/call_buffer.h"
#include "morva/ffi/call_status.h"
#include "support/result.h"
#include "support/varint.h"

namespace morva::ffi {

// Why a value could not be read; `message` is the text the caller sees.
struct LiftError {
  std::string message;
};

template <class T>
using LiftResult = support::Result<T, LiftError>;

// Checks `bytes` as UTF-8 and returns the decoder's message for the first
// fault ("invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I"), or nothing when valid.
std::optional<std::string> utf8_fault(support::ByteView bytes);

// Sequential reader over one buffer's bytes.
class ValueReader {
 public:
  explicit ValueReader(support::ByteView data) : r_(data) {}

  size_t remaining() const { return r_.remaining(); }

  // `n` raw bytes, or "not enough bytes remaining in buffer (R < N)".
  LiftResult<support::ByteView> take(size_t n);
  template <class T>
  LiftResult<T> be() {
    auto b = take(sizeof(T));
    if (!b) return support::fail(std::move(b.error()));
    return support::get_be<T>(b->data());
  }
  // A signed 32-bit count; a negative one is refused.
  LiftResult<size_t> count();

 private:
  support::ByteReader r_;
};

LiftError not_enough_bytes(size_t remaining, size_t needed);

// Codec<T>: write(BufferWriter&, const T&) and read(ValueReader&) of the
// nested form. The generated record and enum codecs specialise it.
template <class T>
struct Codec;

template <class T>
struct IntCodec {
  static void write(BufferWriter& w, T v) { w.put_be<T>(v); }
  static LiftResult<T> read(ValueReader& r) { return r.be<T>(); }
};
template <> struct Codec<uint8_t> : IntCodec<uint8_t> {};
template <> struct Codec<int8_t> : IntCodec<int8_t> {};
template <> struct Codec<uint16_t> : IntCodec<uint16_t> {};
template <> struct Codec<int16_t> : IntCodec<int16_t> {};
template <> struct Codec<uint32_t> : IntCodec<uint32_t> {};
template <> struct Codec<int32_t> : IntCodec<int32_t> {};
template <> struct Codec<uint64_t> : IntCodec<uint64_t> {};
template <> struct Codec<int64_t> : IntCodec<int64_t> {};

// A count larger than a signed 32-bit integer cannot be written; that is an
// internal fault of the call (code 2), never a silent truncation.
void write_count(BufferWriter& w, size_t n);

template <>
struct Codec<bool> {
  static void write(BufferWriter& w, bool v) { w.put_u8(v ? 1 : 0); }
  static LiftResult<bool> read(ValueReader& r) {
    auto b = r.be<uint8_t>();
    if (!b) return support::fail(std::move(b.error()));
    if (*b > 1) return support::fail(LiftError{"unexpected byte for Boolean"});
    return *b == 1;
  }
};

template <>
struct Codec<std::string> {
  static void write(BufferWriter& w, std::string_view v) {
    write_count(w, v.size());
    w.put(v.data(), v.size());
  }
  static LiftResult<std::string> read(ValueReader& r);
};

// The byte sequence (only a result: get_attachment_data).
template <>
struct Codec<std::vector<uint8_t>> {
  static void write(BufferWriter& w, const std::vector<uint8_t>& v) {
    write_count(w, v.size());
    w.put(v.data(), v.size());
  }
  static LiftResult<std::vector<uint8_t>> read(ValueReader& r) {
    auto n = r.count();
    if (!n) return support::fail(std::move(n.error()));
    auto b = r.take(*n);
    if (!b) return support::fail(std::move(b.error()));
    return std::vector<uint8_t>(b->begin(), b->end());
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(BufferWriter& w, const std::optional<T>& v) {
    w.put_u8(v ? 1 : 0);
    if (v) Codec<T>::write(w, *v);
  }
  static LiftResult<std::optional<T>> read(ValueReader& r) {
    auto tag = r.be<uint8_t>();
    if (!tag) return support::fail(std::move(tag.error()));
    if (*tag == 0) return std::optional<T>();
    if (*tag != 1) return support::fail(LiftError{"unexpected tag byte for Option"});
    auto v = Codec<T>::read(r);
    if (!v) return support::fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(BufferWriter& w, const std::vector<T>& v) {
    write_count(w, v.size());
    for (const T& item : v) Codec<T>::write(w, item);
  }
  static LiftResult<std::vector<T>> read(ValueReader& r) {
    auto n = r.count();
    if (!n) return support::fail(std::move(n.error()));
    std::vector<T> out;
    support::bounded_reserve(out, *n);
    for (size_t i = 0; i < *n; ++i) {
      auto item = Codec<T>::read(r);
      if (!item) return support::fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static void write(BufferWriter& w, const std::map<std::string, V>& m) {
    write_count(w, m.size());
    for (const auto& [k, v] : m) {
      Codec<std::string>::write(w, k);
      Codec<V>::write(w, v);
    }
  }
  static LiftResult<std::map<std::string, V>> read(ValueReader& r) {
    auto n = r.count();
    if (!n) return support::fail(std::move(n.error()));
    std::map<std::string, V> out;
    for (size_t i = 0; i < *n; ++i) {
      auto k = Codec<std::string>::read(r);
      if (!k) return support::fail(std::move(k.error()));
      auto v = Codec<V>::read(r);
      if (!v) return support::fail(std::move(v.error()));
      out.insert_or_assign(std::move(*k), std::move(*v));
    }
    return out;
  }
};

// Reads an enum's case number and checks it against the case count:
// "Invalid <name> enum value: <n>" outside 1..cases.
LiftResult<int32_t> read_enum_case(ValueReader& r, std::string_view name, int32_t cases);

// Reads exactly one value of T from the whole of `bytes`; leftover bytes fail
// with "junk data left in buffer after lifting (count: N)".
template <class T>
LiftResult<T> lift_bytes(support::ByteView bytes) {
  ValueReader r(bytes);
  auto v = Codec<T>::read(r);
  if (!v) return v;
  if (r.remaining() != 0) {
    return support::fail(LiftError{"junk data left in buffer after lifting (count: " +
                                   std::to_string(r.remaining()) + ")"});
  }
  return v;
}

// Takes the buffer over, reads one T from it and releases it in every case.
template <class T>
LiftResult<T> lift_buffer(OwnedBuffer buffer) {
  return lift_bytes<T>(buffer.bytes());
}

// The nested form of `v` in a new buffer.
template <class T>
CallBuffer lower_value(const T& v) {
  BufferWriter w;
  Codec<T>::write(w, v);
  return w.finish();
}

}  // namespace morva::ffi
