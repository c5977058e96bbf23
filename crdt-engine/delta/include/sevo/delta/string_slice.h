#pragma once
// The text value of text deltas, in its owned form: a UTF-8 text together
// with the capacity it has reserved. The capacity is modelled explicitly,
// not read from std::string, because it decides behaviour: two owned texts
// merge only when the left one has room for both, and a text takes another
// inside it (try_insert) only within the room it already has. Growth follows
// one fixed rule (double, at least 8 bytes, at least what is needed), so the
// same edits give the same items on every standard library.
//
// Lengths and positions count Unicode scalar values unless named otherwise.
// Positions beyond the length and non-UTF-8 content are caller errors; the
// engine never produces them.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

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

  std::string_view as_str() const { return text_; }
  bool is_empty() const { return text_.empty(); }
  std::size_t len_bytes() const { return text_.size(); }
  std::size_t len_unicode() const { return chars_; }
  std::size_t len_utf16() const;
  // The bytes the text may hold before it has to grow.
  std::size_t capacity() const { return capacity_; }

  // Appends text, growing the capacity by the growth rule when needed.
  void extend(std::string_view text);
  // Joins a right neighbour: appends its text. Always succeeds for owned
  // text; returns whether `other` was taken.
  bool value_extend(const StringSlice& other) {
    extend(other.text_);
    return true;
  }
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
  // Two owned texts merge when the left one has room for both.
  bool can_merge(const StringSlice& right) const { return capacity_ >= text_.size() + right.text_.size(); }
  void merge_right(const StringSlice& right) { extend(right.text_); }
  void merge_left(const StringSlice& left);
  // Inserts `other` at scalar position `pos` when the spare capacity holds
  // its bytes (no growth on this path); on success `other` is consumed.
  // Otherwise nothing changes and false is returned.
  bool try_insert(std::size_t pos, StringSlice& other);

  friend bool operator==(const StringSlice& a, const StringSlice& b) { return a.text_ == b.text_; }
  friend std::ostream& operator<<(std::ostream& os, const StringSlice& s) { return os << s.text_; }

 private:
  static std::size_t count_chars(std::string_view s);
  // The byte offset of scalar position `pos`.
  std::size_t byte_offset(std::size_t pos) const;
  void reserve_for(std::size_t total_bytes);

  std::string text_;
  std::size_t capacity_ = 0;
  std::size_t chars_ = 0;
};

}  // namespace sevo
