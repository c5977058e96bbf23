#pragma once
// AppendOnlyBytes: the growing buffer in which a document keeps all inserted
// text. Written bytes never move or change, so ops refer to text through
// BytesSlice views that share the buffer instead of owning copies.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace sevo {

// A fixed-capacity byte block shared by one AppendOnlyBytes and its slices.
class RawBytes;

// A counted reference to a RawBytes; copies share the block.
class RawBytesRef {
 public:
  RawBytesRef() = default;
  explicit RawBytesRef(size_t capacity);
  RawBytesRef(const RawBytesRef& other);
  RawBytesRef(RawBytesRef&& other) noexcept;
  RawBytesRef& operator=(RawBytesRef other) noexcept;
  ~RawBytesRef();

  uint8_t* data() const;
  size_t capacity() const;
  bool same_block(const RawBytesRef& other) const { return raw_ == other.raw_; }

 private:
  RawBytes* raw_ = nullptr;
};

// A shared view [start, end) of one raw block. Invariant: start <= end <= capacity.
class BytesSlice {
 public:
  BytesSlice() = default;
  // Requires: start <= end <= raw.capacity().
  BytesSlice(RawBytesRef raw, uint32_t start, uint32_t end);
  // Copies the bytes into a new block of exactly their length.
  static BytesSlice from_bytes(support::ByteView bytes);

  support::ByteView bytes() const;
  std::string_view as_str() const { return support::as_chars(bytes()); }
  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }

  size_t content_len() const { return end_ - start_; }
  size_t atom_len() const { return end_ - start_; }
  // Requires: from <= to <= length; stops the program otherwise.
  BytesSlice slice(size_t from, size_t to) const;
  // True when other views the same block and starts where this one ends.
  bool is_mergable(const BytesSlice& other) const;
  // Requires: is_mergable(other); stops the program with MergeFailed otherwise.
  void merge(const BytesSlice& other);
  bool same_block(const BytesSlice& other) const { return raw_.same_block(other.raw_); }

  // BytesSlice { data: [97, 98], start: 0, end: 2 }
  std::string debug() const;

  friend bool operator==(const BytesSlice& a, const BytesSlice& b);
  friend std::strong_ordering operator<=>(const BytesSlice& a, const BytesSlice& b);

 private:
  RawBytesRef raw_;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
};

// Appending needs exclusive access; slices taken earlier keep seeing the
// same bytes after later appends, because a full block is never written
// again: appending past its capacity moves on to a fresh, larger block.
class AppendOnlyBytes {
 public:
  AppendOnlyBytes() = default;
  explicit AppendOnlyBytes(size_t capacity);
  // Copies the written bytes into a fresh block of the same capacity.
  AppendOnlyBytes(const AppendOnlyBytes& other);
  AppendOnlyBytes& operator=(const AppendOnlyBytes& other);
  AppendOnlyBytes(AppendOnlyBytes&&) noexcept = default;
  AppendOnlyBytes& operator=(AppendOnlyBytes&&) noexcept = default;

  void push_slice(support::ByteView bytes);
  void push_str(std::string_view text) { push_slice(support::as_bytes(text)); }
  size_t len() const { return len_; }
  size_t capacity() const { return raw_.capacity(); }
  support::ByteView as_bytes() const;
  // A shared view of written bytes [from, to) of the current block.
  // Requires: from <= to <= len().
  BytesSlice slice(size_t from, size_t to) const;

  // AppendOnlyBytes { data: [97], len: 1 }
  std::string debug() const;

 private:
  RawBytesRef raw_;
  size_t len_ = 0;
};

}  // namespace sevo
