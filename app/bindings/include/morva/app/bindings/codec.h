#pragma once
// The buffer encoding as the application reads and writes it: big-endian
// integers, a signed 32-bit count before every string, byte array, sequence
// and map, a tag byte before an optional, records as their fields in
// declared order, enums as their case number counted from 1.
//
// Readers view the core's bytes in place and never trust a count: a count
// is checked against the bytes that remain before anything is reserved or
// read (every element takes at least one byte), so a hostile or broken
// buffer cannot make the application allocate more than it holds.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/bindings/errors.h"
#include "morva/app/bindings/secret_text.h"
#include "support/bytes.h"

namespace morva::app::bindings {

// The largest count or byte length the encoding carries.
inline constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());

class BufferReader {
 public:
  explicit BufferReader(support::ByteView data) : data_(data) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return data_.size() - offset_; }
  bool has_remaining() const { return offset_ < data_.size(); }

  // `n` raw bytes; bufferOverflow (offset unchanged) when fewer remain.
  Lift<support::ByteView> read_bytes(size_t n);
  template <class T>
  Lift<T> read_int() {
    auto b = read_bytes(sizeof(T));
    if (!b) return support::fail(std::move(b.error()));
    return support::get_be<T>(b->data());
  }
  // A signed 32-bit count: a negative one is malformed.
  Lift<size_t> read_count();
  // A count of elements that each take at least one byte: also refused
  // with bufferOverflow when it exceeds the bytes that remain.
  Lift<size_t> read_element_count();

 private:
  support::ByteView data_;
  size_t offset_ = 0;
};

// A growing byte array for one lowered value.
class BufferWriter {
 public:
  void put_bytes(const void* data, size_t n);
  template <class T>
  void put_int(T v) {
    support::put_be<T>(bytes_, v);
  }
  // Records a value too large for the encoding; the lowering then fails.
  void put_count(size_t n);
  bool overflowed() const { return overflowed_; }
  const support::Bytes& bytes() const { return bytes_; }

 private:
  support::Bytes bytes_;
  bool overflowed_ = false;
};

template <class T>
struct Codec;

template <class T>
struct IntCodec {
  static void write(BufferWriter& w, T v) { w.put_int<T>(v); }
  static Lift<T> read(BufferReader& r) { return r.read_int<T>(); }
};
template <> struct Codec<uint16_t> : IntCodec<uint16_t> {};
template <> struct Codec<int32_t> : IntCodec<int32_t> {};
template <> struct Codec<uint32_t> : IntCodec<uint32_t> {};
template <> struct Codec<int64_t> : IntCodec<int64_t> {};
template <> struct Codec<uint64_t> : IntCodec<uint64_t> {};

template <>
struct Codec<bool> {
  static void write(BufferWriter& w, bool v) { w.put_int<uint8_t>(v ? 1 : 0); }
  // Any non-zero byte is true.
  static Lift<bool> read(BufferReader& r) {
    auto b = r.read_int<uint8_t>();
    if (!b) return support::fail(std::move(b.error()));
    return *b != 0;
  }
};

Lift<std::string_view> read_text_view(BufferReader& r);

template <>
struct Codec<std::string> {
  static void write(BufferWriter& w, std::string_view v) {
    w.put_count(v.size());
    w.put_bytes(v.data(), v.size());
  }
  static Lift<std::string> read(BufferReader& r) {
    auto v = read_text_view(r);
    if (!v) return support::fail(std::move(v.error()));
    return std::string(*v);
  }
};

template <>
struct Codec<SecretText> {
  static void write(BufferWriter& w, const SecretText& v) { Codec<std::string>::write(w, v.view()); }
  static Lift<SecretText> read(BufferReader& r) {
    auto v = read_text_view(r);
    if (!v) return support::fail(std::move(v.error()));
    return SecretText(*v);
  }
};

template <>
struct Codec<std::vector<uint8_t>> {
  static void write(BufferWriter& w, const std::vector<uint8_t>& v) {
    w.put_count(v.size());
    w.put_bytes(v.data(), v.size());
  }
  static Lift<std::vector<uint8_t>> read(BufferReader& r) {
    auto n = r.read_count();
    if (!n) return support::fail(std::move(n.error()));
    auto b = r.read_bytes(*n);
    if (!b) return support::fail(std::move(b.error()));
    return std::vector<uint8_t>(b->begin(), b->end());
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(BufferWriter& w, const std::optional<T>& v) {
    w.put_int<uint8_t>(v ? 1 : 0);
    if (v) Codec<T>::write(w, *v);
  }
  static Lift<std::optional<T>> read(BufferReader& r) {
    auto tag = r.read_int<uint8_t>();
    if (!tag) return support::fail(std::move(tag.error()));
    if (*tag == 0) return std::optional<T>();
    if (*tag != 1) return support::fail(binding_error(BindingErrorKind::kUnexpectedOptionalTag));
    auto v = Codec<T>::read(r);
    if (!v) return support::fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(BufferWriter& w, const std::vector<T>& v) {
    w.put_count(v.size());
    for (const T& item : v) Codec<T>::write(w, item);
  }
  static Lift<std::vector<T>> read(BufferReader& r) {
    auto n = r.read_element_count();
    if (!n) return support::fail(std::move(n.error()));
    std::vector<T> out;
    out.reserve(*n);  // bounded: at most one element per remaining byte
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
    w.put_count(m.size());
    for (const auto& [k, v] : m) {
      Codec<std::string>::write(w, k);
      Codec<V>::write(w, v);
    }
  }
  // A repeated key keeps the later value.
  static Lift<std::map<std::string, V>> read(BufferReader& r) {
    auto n = r.read_element_count();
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

// Reads an enum case number and checks it against 1..cases.
Lift<int32_t> read_enum_case(BufferReader& r, int32_t cases);

// Reads exactly one T from the whole of `bytes`: incompleteData when bytes
// are left over.
template <class T>
Lift<T> lift_bytes(support::ByteView bytes) {
  BufferReader r(bytes);
  auto v = Codec<T>::read(r);
  if (!v) return v;
  if (r.has_remaining()) return support::fail(binding_error(BindingErrorKind::kIncompleteData));
  return v;
}

// The encoding of `v`, or valueTooLarge when a count does not fit an i32.
template <class T>
Lift<support::Bytes> encode_value(const T& v) {
  BufferWriter w;
  Codec<T>::write(w, v);
  if (w.overflowed()) return support::fail(binding_error(BindingErrorKind::kValueTooLarge));
  return w.bytes();
}

}  // namespace morva::app::bindings
