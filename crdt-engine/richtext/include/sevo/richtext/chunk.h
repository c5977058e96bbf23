#pragma once
// The elements of a rich text: runs of text typed by one peer in one stretch
// and the zero-width style anchors at which a styled range starts or ends.
// Every chunk measures itself in the five position units at once.
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "sevo/common/append_only_bytes.h"
#include "sevo/common/id.h"
#include "sevo/richtext/style_config.h"

namespace sevo::richtext {

// The units in which positions inside rich text are counted. `Event` counts
// as `Unicode`; `Entity` counts scalars plus one per style anchor.
enum class PositionUnit : uint8_t { Bytes = 0, Unicode = 1, Utf16 = 2, Event = 3, Entity = 4 };
inline constexpr std::size_t kPositionUnits = 5;

// Unicode and UTF-16 length of UTF-8 text known to be valid.
struct TextLens {
  uint32_t unicode = 0;
  uint32_t utf16 = 0;
};
TextLens count_text(std::string_view utf8);
// Byte offset and UTF-16 length of the first `chars` scalars of `utf8`
// (stops at the end of the text).
struct PrefixLens {
  uint32_t bytes = 0;
  uint32_t utf16 = 0;
  uint32_t chars = 0;  // fewer than asked when the text ended first
};
PrefixLens prefix_of_chars(std::string_view utf8, uint32_t chars);

// A run of text: a slice of the document's append-only buffer, its lengths,
// and the id of its first character (character k has counter + k and
// Lamport + k).
struct TextChunk {
  BytesSlice text;
  uint32_t unicode_len = 0;
  uint32_t utf16_len = 0;
  IdFull id;

  uint32_t bytes_len() const { return text.end() - text.start(); }
  std::string_view as_str() const { return text.as_str(); }
};

// How a position inside one text chunk given in bytes or UTF-16 maps to a
// Unicode offset: exactly on a boundary, or inside a character (or past the
// end), in which case the offset of the character holding it is given.
struct OffsetConversion {
  uint32_t unicode = 0;
  bool exact = true;
};
OffsetConversion chunk_utf8_to_unicode(const TextChunk& c, uint32_t offset);
OffsetConversion chunk_utf16_to_unicode(const TextChunk& c, uint32_t offset);
// The text of Unicode range [start, end) of a chunk; empty when it reaches
// past the chunk's end. Requires start <= end.
std::optional<std::string_view> chunk_substring(const TextChunk& c, uint32_t start, uint32_t end);

enum class AnchorType : uint8_t { Start = 0, End = 1 };

// The four sums the chunk tree keeps per subtree. They wrap in 32 bits: a
// text is limited to 2^32 - 1 units in every measure.
struct RichtextCache {
  uint32_t unicode = 0;
  uint32_t bytes = 0;
  uint32_t utf16 = 0;
  uint32_t entity = 0;

  RichtextCache& operator+=(const RichtextCache& o) {
    unicode += o.unicode, bytes += o.bytes, utf16 += o.utf16, entity += o.entity;
    return *this;
  }
  RichtextCache& operator-=(const RichtextCache& o) {
    unicode -= o.unicode, bytes -= o.bytes, utf16 -= o.utf16, entity -= o.entity;
    return *this;
  }
  uint32_t in(PositionUnit u) const;
  friend bool operator==(const RichtextCache&, const RichtextCache&) = default;
};

// One element of the rich-text tree: a text chunk, or a style anchor that
// shares its mark's style op.
class RichtextStateChunk {
 public:
  // Requires: `text` is valid UTF-8 (the program stops otherwise).
  static RichtextStateChunk new_text(BytesSlice text, IdFull id);
  // A text chunk whose bytes were checked and counted by the caller.
  static RichtextStateChunk from_counted(BytesSlice text, IdFull id, uint32_t unicode_len, uint32_t utf16_len);
  // Checks the bytes; invalid UTF-8 gives nothing.
  static std::optional<RichtextStateChunk> try_new(BytesSlice text, IdFull id);
  // A text chunk over a new, empty buffer (the "no text" value of deltas).
  static RichtextStateChunk new_empty();
  static RichtextStateChunk anchor(StyleOpRef style, AnchorType type);

  bool is_text() const { return style_ == nullptr; }
  bool is_anchor() const { return style_ != nullptr; }
  const TextChunk& text() const { return text_; }
  TextChunk& text_mut() { return text_; }
  const StyleOpRef& style() const { return style_; }
  AnchorType anchor_type() const { return anchor_type_; }
  // Empty for an anchor.
  std::string_view as_str() const { return is_text() ? text_.as_str() : std::string_view(); }

  uint32_t len_in(PositionUnit unit) const;
  uint32_t entity_len() const { return is_text() ? text_.unicode_len : 1; }
  uint32_t unicode_len() const { return is_text() ? text_.unicode_len : 0; }
  RichtextCache cache() const;

  // An `Entity` offset inside the chunk expressed in another unit.
  // Requires: offset <= entity_len().
  uint32_t offset_in_unit(PositionUnit unit, uint32_t offset) const;
  // The reverse: a unit offset located inside this chunk as an `Entity`
  // offset, and whether it lay exactly on a boundary inside the chunk.
  std::pair<bool, uint32_t> offset_from_unit(PositionUnit unit, uint32_t offset) const;

  // Run-length rules (text chunks only; the program stops for anchors).
  static bool can_merge(const RichtextStateChunk& a, const RichtextStateChunk& b);
  void merge_right(const RichtextStateChunk& b);
  void merge_left(const RichtextStateChunk& left);
  // Keeps [0, k) and returns [k, len). Requires 0 < k < unicode_len.
  RichtextStateChunk split(uint32_t k);
  // A copy of Unicode range [s, e) (the empty text when s == e). Requires
  // s <= e <= len; an anchor only as 0..1.
  RichtextStateChunk slice(uint32_t s, uint32_t e) const;
  // Cuts off and returns the first n characters (delta value use).
  RichtextStateChunk take(uint32_t n);

  std::string debug() const;

  // ---- as the value of a rich-text delta item (V{} is the empty text) ----
  uint64_t rle_len() const { return entity_len(); }
  bool can_merge(const RichtextStateChunk& right) const { return can_merge(*this, right); }
  // Chunks are never edited inside a delta.
  bool try_insert(std::size_t, RichtextStateChunk&) { return false; }
  // Same text and ids, or anchors of the same kind sharing an equal op.
  friend bool operator==(const RichtextStateChunk& a, const RichtextStateChunk& b);
  friend std::ostream& operator<<(std::ostream& os, const RichtextStateChunk& c) { return os << c.debug(); }

 private:
  TextChunk text_;
  StyleOpRef style_;
  AnchorType anchor_type_ = AnchorType::Start;
};

// The run-length traits of the chunk tree.
struct RichtextTreeTraits {
  using Elem = RichtextStateChunk;
  using Cache = RichtextCache;
  static constexpr bool kAdditive = true;
  static Cache leaf_cache(const Elem& e) { return e.cache(); }
  static Cache combine(std::span<const Cache> cs) {
    Cache s;
    for (const Cache& c : cs) s += c;
    return s;
  }
  static uint64_t rle_len(const Elem& e) { return e.entity_len(); }
  static bool can_merge(const Elem& a, const Elem& b) { return Elem::can_merge(a, b); }
  static void merge_right(Elem& a, const Elem& b) { a.merge_right(b); }
  static void merge_left(Elem& a, const Elem& left) { a.merge_left(left); }
  static Elem split(Elem& e, uint64_t k) { return e.split(static_cast<uint32_t>(k)); }
};

}  // namespace sevo::richtext
