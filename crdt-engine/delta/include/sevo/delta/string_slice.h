#pragma once
// The text value of text deltas, in one of two forms:
//   * a shared slice: a byte range of the document's append-only text buffer
//     (BytesSlice); copying it copies nothing but the buffer reference;
//   * owned text: a UTF-8 text with the capacity it has reserved, used when
//     text has to be edited or joined in ways the buffer cannot express.
// Both forms answer alike for every reader.
//
// The owned form's capacity is modelled explicitly, not read from
// std::string, because it decides behaviour: two owned texts merge only when
// the left one has room for both, and a text takes another inside it
// (try_insert) only within the room it already has. Growth follows one fixed
// rule (double, at least 8 bytes, at least what is needed), so the same edits
// give the same items on every standard library.
//
// Lengths and positions count Unicode scalar values unless named otherwise.
// Positions beyond the length and non-UTF-8 content are caller errors; the
// engine never produces them.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "sevo/common/append_only_bytes.h"

namespace sevo {

class StringSlice {
 public:
  // Room that an empty text reserves, so that a small insert that follows is
  // taken in place.
  static constexpr std::size_t kDefaultCapacity = 32;

  // An empty owned text with room for 32 bytes.
  StringSlice() : capacity_(kDefaultCapacity) {}
  // Copies the text; its capacity equals its length.
  explicit StringSlice(std::string_view text)
      : text_(text), capacity_(text.size()), chars_(count_chars(text)) {}
  // A shared slice of the text buffer. Requires: the bytes are UTF-8 text
  // cut on scalar boundaries (the buffer only ever holds such text).
  explicit StringSlice(BytesSlice shared)
      : shared_(std::move(shared)), is_shared_(true), chars_(count_chars(shared_.as_str())) {}

  bool is_shared() const { return is_shared_; }
  std::string_view as_str() const { return is_shared_ ? shared_.as_str() : std::string_view(text_); }
  bool is_empty() const { return as_str().empty(); }
  std::size_t len_bytes() const { return as_str().size(); }
  std::size_t len_unicode() const { return chars_; }
  std::size_t len_utf16() const;
  // The bytes owned text may hold before it has to grow (0 when shared).
  std::size_t capacity() const { return capacity_; }

  // Appends text, growing the capacity by the growth rule when needed. A
  // shared slice first becomes owned text holding its old content (the
  // buffer is never written).
  void extend(std::string_view text);
  // Joins a right neighbour, returning whether it was taken: a shared slice
  // takes a slice of the same buffer that starts where it ends; owned text
  // takes anything.
  bool value_extend(const StringSlice& other);
  // The three cuts below give shared slices of the same buffer for a shared
  // slice, and copies for owned text.
  // Removes the first `count` scalar values and returns them (capacity equal
  // to their length); this value keeps the rest and its capacity.
  StringSlice take(std::size_t count);
  // Removes the scalar values from `pos` on and returns them (capacity equal
  // to their length); this value keeps the head and its capacity.
  StringSlice split(std::size_t pos);
  // A copy of the scalar values [from, to), its capacity equal to its length.
  StringSlice slice(std::size_t from, std::size_t to) const;

  // ---- Delta value operations ----
  std::uint64_t rle_len() const { return chars_; }
  // Two slices of one buffer where the left one ends where the right one
  // starts, or two owned texts when the left one has room for both. A slice
  // and owned text never merge.
  bool can_merge(const StringSlice& right) const;
  // Requires: can_merge (in that direction); mixed forms change nothing.
  void merge_right(const StringSlice& right);
  void merge_left(const StringSlice& left);
  // Inserts `other` at scalar position `pos` when this is owned text whose
  // spare capacity holds `other`'s bytes (no growth on this path); on success
  // `other` is consumed. Otherwise nothing changes and false is returned.
  bool try_insert(std::size_t pos, StringSlice& other);

  // Equal texts are equal, whatever their forms.
  friend bool operator==(const StringSlice& a, const StringSlice& b) { return a.as_str() == b.as_str(); }
  friend std::ostream& operator<<(std::ostream& os, const StringSlice& s) { return os << s.as_str(); }

 private:
  static std::size_t count_chars(std::string_view s);
  // The byte offset of scalar position `pos`.
  std::size_t byte_offset(std::size_t pos) const;
  void reserve_for(std::size_t total_bytes);
  // Turns a shared slice into owned text of the same content, its capacity
  // equal to its length.
  void make_owned();
  // Bytes [a, b) in this value's own form.
  StringSlice bytes_range(std::size_t a, std::size_t b) const;

  std::string text_;        // owned form
  BytesSlice shared_;       // shared form
  bool is_shared_ = false;
  std::size_t capacity_ = 0;
  std::size_t chars_ = 0;
};

}  // namespace sevo
