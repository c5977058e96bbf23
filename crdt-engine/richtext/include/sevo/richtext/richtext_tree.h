#pragma once
// The rich-text core: the text chunks and style anchors of one rich-text
// container in the engine's B-tree, with four lengths cached per subtree so
// that a position in any unit is found in logarithmic time and converted to
// any other unit; the style-range map beside it; and a one-leaf cache that
// lets consecutive typing skip the descent altogether.
//
// Positions and lengths are in the unit named; ops and internal diffs use
// `Entity` positions, events use `Event` (= Unicode) positions.
//
// Contract errors (a cursor that names no leaf, an offset past a chunk) stop
// the program; positions that callers may get wrong (past the end, inside a
// character, an empty text to mark) are refused with a SevoError and leave
// the state unchanged. Not thread-safe: one owner at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/common/error.h"
#include "sevo/delta/string_slice.h"
#include "sevo/richtext/chunk.h"
#include "sevo/richtext/style_range_map.h"
#include "support/result.h"

namespace sevo::richtext {

using ChunkTree = btree::BTree<RichtextTreeTraits>;
using ChunkCursor = btree::Cursor;  // leaf + `Entity` offset inside its chunk

template <class T>
using RtResult = support::Result<T, SevoError>;

// A located position: the cursor (offset in `Entity` units), whether the
// position lay inside the text, and its event index.
struct Located {
  ChunkCursor cursor;
  bool found = false;
  uint64_t event_index = 0;
};

// A run of consecutive ids inside a range of the text.
struct TextPieceRange {
  PeerID peer = 0;
  Counter counter = 0;
  uint64_t entity_start = 0;
  uint64_t entity_end = 0;
  uint64_t len = 0;
  friend bool operator==(const TextPieceRange&, const TextPieceRange&) = default;
};

// What a removal took out: the event range of the removed text, and, when
// an End anchor went with it, the range whose styles changed.
struct RemovalResult {
  struct StyleChange {
    uint64_t entity_start = 0, entity_end = 0;
    uint64_t event_start = 0, event_end = 0;
  };
  std::optional<StyleChange> style_change;
  uint64_t event_start = 0;
  uint64_t event_end = 0;
};

// One item of the span iterator: a text chunk's text with the styles at its
// first position.
struct RichtextSpan {
  StringSlice text;
  StyleMeta attributes;
};

// Which leaf holds the element an op made: per peer, leaves by the counter
// of their first element (an anchor by its mark op's counter). Entries are
// added whenever a leaf gets new content and checked on look-up, so a stale
// entry is never believed.
class ChunkIdIndex {
 public:
  static ID key_of(const RichtextStateChunk& c) {
    return c.is_text() ? c.text().id.id() : c.style()->id();
  }
  void add(const ChunkTree& tree, btree::LeafHandle leaf);
  // Drops the entries of `key` that name `leaf` or a leaf gone from the tree.
  void erase(const ChunkTree& tree, ID key, btree::LeafHandle leaf);
  // The leaf holding `id`; of two anchors of one mark, the earlier.
  std::optional<btree::LeafHandle> find(const ChunkTree& tree, ID id);
  void clear() { map_.clear(); }

 private:
  std::unordered_map<PeerID, std::multimap<Counter, btree::LeafHandle>> map_;
};

class RichtextState {
 public:
  RichtextState() = default;
  // One chunk per leaf, in order, without a style map or cache.
  static RichtextState build_from_elements(std::vector<RichtextStateChunk> chunks);

  // ---- lengths ----
  uint64_t len(PositionUnit unit) const { return tree_.root_cache().in(unit); }
  uint64_t len_entity() const { return tree_.root_cache().entity; }
  uint64_t len_unicode() const { return tree_.root_cache().unicode; }
  bool is_empty() const { return tree_.empty(); }
  // Internal nodes plus leaves, at least 1 (the diff rebuild test).
  std::size_t node_count() const;

  const ChunkTree& tree() const { return tree_; }
  // Every chunk in order.
  std::vector<RichtextStateChunk> chunks() const;

  // ---- positions ----
  // Nothing for an empty text. A position at or past the end lands at the
  // end of the last chunk (not found); a Bytes/UTF-16 position inside a
  // character at that character's start.
  std::optional<Located> locate(uint64_t pos, PositionUnit unit) const;
  uint64_t index_of_cursor(ChunkCursor c, PositionUnit unit) const;
  uint64_t to_event_index(uint64_t pos, PositionUnit unit) const;
  uint64_t unicode_index_to_unit(uint64_t unicode_pos, PositionUnit unit) const;
  // The position (entity or Unicode units) of the element made by op `id`,
  // found through the id index in logarithmic time.
  std::optional<uint64_t> index_of_id(ID id, PositionUnit unit);

  // ---- reading ----
  RtResult<std::string> text_of_unicode_range(uint64_t start, uint64_t len) const;
  std::optional<char32_t> char_at_event_index(uint64_t index) const;
  std::vector<TextPieceRange> text_pieces_in_range(uint64_t start, uint64_t len, PositionUnit unit) const;
  std::optional<ID> char_id_at(uint64_t pos, PositionUnit unit) const;
  std::string to_plain_string() const;

  // ---- leaf index cache ----
  std::optional<ChunkCursor> cached_cursor_for_index(uint64_t index, PositionUnit unit);
  std::optional<uint64_t> cached_leaf_start(PositionUnit unit);
  bool has_cache() const { return cache_.has_value(); }
  void clear_cache() { cache_.reset(); }
  // How many descents from the root position look-ups made (diagnostics for
  // tests and benchmarks: typing must not descend on a cache hit).
  uint64_t descents() const { return descents_; }

  // ---- insertion and removal ----
  // Where text typed at `pos` goes among the anchors there (expand rules).
  // Requires nothing; a position past the end is refused.
  RtResult<std::pair<uint64_t, std::optional<ChunkCursor>>> entity_index_for_text_insert(uint64_t pos,
                                                                                        PositionUnit unit);
  // Inserts text (valid UTF-8) at entity index x; gives the cursor at which
  // it begins. Continued typing by one peer extends the same chunk.
  RtResult<ChunkCursor> place_text_at_entity_index(uint64_t x, BytesSlice bytes, IdFull id);
  // Inserts any chunk (in practice an anchor) exactly at x; gives the event
  // index there and the styles the new element takes.
  RtResult<std::pair<uint64_t, Styles>> place_element_at_entity_index(uint64_t x, RichtextStateChunk chunk);
  using RemovedVisitor = std::function<void(RichtextStateChunk)>;
  // Removes entity positions [x, x + n). The visitor receives every removed
  // piece in order.
  RtResult<RemovalResult> drain_by_entity_index(uint64_t x, uint64_t n, const RemovedVisitor& visit = nullptr);

  // ---- marks and styles ----
  // Marks entity range [s, e): End anchor at e, Start anchor at s, style
  // over both anchors and everything between. Refused on an empty text or a
  // range outside it.
  RtResult<void> mark_with_entity_index(uint64_t s, uint64_t e, const StyleOpRef& style);
  // Records a style whose anchors are already in the tree.
  void add_style_over_entity_range(uint64_t start, uint64_t end, const StyleOpRef& style);
  const StyleRangeMap* style_ranges() const { return styles_ ? &*styles_ : nullptr; }
  // Creates the map when missing; drops the leaf cache.
  StyleRangeMap& style_ranges_mut();
  bool has_style() const { return styles_ && styles_->has_style(); }
  bool range_has_style_key(uint64_t start, uint64_t end, std::string_view key) const;
  struct RangeStyles {
    uint64_t entity_start = 0, entity_end = 0;
    std::optional<Styles> styles;
  };
  RtResult<RangeStyles> get_entity_range_and_text_styles_at_range(uint64_t start, uint64_t end, PositionUnit unit);
  // Takes `key`'s style off [start, end) (in `unit`) of a text that no
  // document owns, by marking the range with the key and Null (flag 0x84)
  // ranked above the key's ops there. Changes nothing when no style of the key lies in the range or
  // the range is already unmarked. Refuses start >= end ("Start must be less
  // than end") and an end past the text's length in `unit`.
  RtResult<void> unmark(uint64_t start, uint64_t end, std::string_view key, PositionUnit unit);

  // ---- reading out with styles ----
  std::vector<RichtextSpan> iter() const;
  // A list of {"insert": text, "attributes": {...}} maps; neighbours with
  // equal attributes join.
  SevoValue get_richtext_value() const;
  struct DeltaPiece {
    std::string text;
    StyleMeta attributes;
  };
  RtResult<std::vector<DeltaPiece>> delta_of_range(uint64_t start, uint64_t end, PositionUnit unit) const;

  // Checks the tree's shape and caches (tests).
  std::string check_invariants() const { return tree_.check_invariants(); }

 private:
  struct LeafIndexCache {
    btree::LeafHandle leaf;
    std::array<std::optional<uint64_t>, kPositionUnits> starts;
  };
  static std::size_t unit_slot(PositionUnit u) {
    return u == PositionUnit::Event ? static_cast<std::size_t>(PositionUnit::Unicode) : static_cast<std::size_t>(u);
  }
  void set_cache(btree::LeafHandle leaf, uint64_t entity_start);
  // Walks the chunks from cursor a to cursor b, calling f(chunk, from, to)
  // with the entity offsets inside each chunk; f returns false to stop.
  template <class F>
  void walk_between(ChunkCursor a, ChunkCursor b, F&& f) const;

  void index_leaf(btree::LeafHandle leaf) { ids_.add(tree_, leaf); }

  ChunkTree tree_;
  ChunkIdIndex ids_;
  std::optional<StyleRangeMap> styles_;
  std::optional<LeafIndexCache> cache_;
  mutable uint64_t descents_ = 0;
};

// Converts ascending entity indexes to event indexes through one remembered
// leaf instead of a descent per index.
class ContinuousIndexConverter {
 public:
  explicit ContinuousIndexConverter(const RichtextState& state) : state_(state) {}
  // Requires: x not below the previous argument (the program stops).
  uint64_t convert_entity_index_to_event_index(uint64_t x);

 private:
  struct Last {
    btree::LeafHandle leaf;
    uint64_t offset = 0, entity = 0, event = 0, leaf_len = 0;
  };
  const RichtextState& state_;
  std::optional<Last> last_;
};

}  // namespace sevo::richtext
