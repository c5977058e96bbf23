#pragma once
// Immutable, reference-counted byte buffer. Copies and slices share the
// underlying memory, so keys, values, blocks and whole files can be handed
// around without copying.
#include <compare>
#include <cstring>
#include <memory>
#include <string_view>

#include "support/bytes.h"

namespace sevo {

using support::Bytes;
using support::ByteView;

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes ownership of `bytes`.
  explicit SharedBytes(Bytes bytes)
      : buf_(std::make_shared<const Bytes>(std::move(bytes))), off_(0), len_(buf_->size()) {}
  static SharedBytes copy_of(ByteView v) { return SharedBytes(Bytes(v.begin(), v.end())); }
  static SharedBytes copy_of(std::string_view s) { return copy_of(support::as_bytes(s)); }

  const uint8_t* data() const { return buf_ ? buf_->data() + off_ : nullptr; }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  uint8_t operator[](size_t i) const { return data()[i]; }
  ByteView view() const { return {data(), len_}; }
  operator ByteView() const { return view(); }  // NOLINT: a buffer is a view of its bytes
  std::string_view chars() const { return support::as_chars(view()); }
  Bytes to_vec() const { return Bytes(view().begin(), view().end()); }

  // Shares the bytes [from, to). Requires: from <= to <= size().
  SharedBytes slice(size_t from, size_t to) const {
    SharedBytes s;
    s.buf_ = buf_;
    s.off_ = off_ + from;
    s.len_ = to - from;
    return s;
  }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return bytes_equal(a.view(), b.view()); }
  friend std::strong_ordering operator<=>(const SharedBytes& a, const SharedBytes& b) {
    return compare_bytes(a.view(), b.view());
  }

  // Unsigned byte-wise order; a prefix sorts before the longer string.
  static std::strong_ordering compare_bytes(ByteView a, ByteView b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
  }
  static bool bytes_equal(ByteView a, ByteView b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }

 private:
  std::shared_ptr<const Bytes> buf_;
  size_t off_ = 0;
  size_t len_ = 0;
};

// Transparent byte-wise order for sorted maps keyed by SharedBytes.
struct BytesLess {
  using is_transparent = void;
  bool operator()(ByteView a, ByteView b) const { return SharedBytes::compare_bytes(a, b) < 0; }
  bool operator()(const SharedBytes& a, const SharedBytes& b) const { return (*this)(a.view(), b.view()); }
  bool operator()(const SharedBytes& a, ByteView b) const { return (*this)(a.view(), b); }
  bool operator()(ByteView a, const SharedBytes& b) const { return (*this)(a, b.view()); }
};

inline bool bytes_less(ByteView a, ByteView b) { return SharedBytes::compare_bytes(a, b) < 0; }

}  // namespace sevo
