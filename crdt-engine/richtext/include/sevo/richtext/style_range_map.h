#pragma once
// Which styles cover every entity position of a rich text, kept as runs of
// positions with equal styles in the engine's B-tree. The map knows nothing
// of anchors or expand flags: the rich-text core decides where text lands and
// tells the map how many positions appear where.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/common/value.h"
#include "sevo/richtext/style_config.h"

namespace sevo::richtext {

// Per key, the set of ops that style a position, in op order (Lamport
// number, then peer); the greatest op of a set gives the key's value.
// Keys are kept sorted so that equal styles compare entry by entry.
class Styles {
 public:
  using OpSet = std::vector<StyleOpRef>;
  using Entry = std::pair<InternalString, OpSet>;

  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  const OpSet* find(std::string_view key) const;
  // Adds `op` to the set of its key (the op order keeps the set sorted).
  void insert(const StyleOpRef& op);
  // Removes the op of equal order from its key's set, dropping the key when
  // the set empties. Returns whether it was there.
  bool remove(const StyleOp& op);
  bool contains(const StyleOp& op) const;
  // Whether `key` is present and its winning op's value equals `value`.
  bool has_key_value(std::string_view key, const SevoValue& value) const;
  // The ops present in both this and `other` (by op order), per key.
  Styles intersect(const Styles& other) const;

  friend bool operator==(const Styles& a, const Styles& b);

 private:
  std::vector<Entry> entries_;
};

// The one empty styles value handed out wherever no style applies.
const Styles& empty_styles();

// The attributes of a text delta item: for every key, the value, Lamport
// number and peer of its winning op. Sorted by key.
struct StyleMetaItem {
  SevoValue value;
  Lamport lamport = 0;
  PeerID peer = 0;
  friend bool operator==(const StyleMetaItem&, const StyleMetaItem&) = default;
};
struct StyleMeta {
  std::vector<std::pair<std::string, StyleMetaItem>> items;

  static StyleMeta from_styles(const Styles& s);
  bool empty() const { return items.empty(); }
  // Key to value, leaving out null values (unmarks): the "attributes" map.
  SevoValue to_value() const;
  friend bool operator==(const StyleMeta&, const StyleMeta&) = default;
};

struct StyleRun {
  Styles styles;
  uint64_t len = 0;
};

struct StyleRunTraits {
  using Elem = StyleRun;
  using Cache = uint64_t;
  static constexpr bool kAdditive = true;
  static Cache leaf_cache(const Elem& e) { return e.len; }
  static Cache combine(std::span<const Cache> cs) { return btree::sum_of(cs); }
  static uint64_t rle_len(const Elem& e) { return e.len; }
  static bool can_merge(const Elem& a, const Elem& b) { return b.len == 0 || a.styles == b.styles; }
  static void merge_right(Elem& a, const Elem& b) { a.len += b.len; }
  static void merge_left(Elem& a, const Elem& b) { a.len += b.len; }
  static Elem split(Elem& e, uint64_t k) {
    Elem r{e.styles, e.len - k};
    e.len = k;
    return r;
  }
};

class StyleRangeMap {
 public:
  // One run of 2^62 - 1 positions without styles: every entity index a text
  // can have lies inside it, so the map never needs the text's length.
  static constexpr uint64_t kInitialLen = (uint64_t{1} << 62) - 1;

  StyleRangeMap();

  bool has_style() const { return has_style_; }
  uint64_t total_len() const { return tree_.root_cache(); }

  // `len` (>= 1) new positions appear at `pos`; returns their styles. Text
  // inside a run takes its styles; on a boundary it takes only the styles
  // that continue across it.
  Styles insert(uint64_t pos, uint64_t len);
  // Positions [start, end) disappear (nothing when end <= start).
  void remove(uint64_t start, uint64_t end);

  // One run of an added style with its styles after the addition.
  struct ReportEntry {
    uint64_t from = 0;
    uint64_t to = 0;
    StyleMeta meta;
  };
  // Adds `style` to every position of [start, end). With `report`, an entry
  // per run of the range (positions counted from `report_start`).
  void add_style(uint64_t start, uint64_t end, const StyleOpRef& style,
                 std::vector<ReportEntry>* report = nullptr);

  struct RunView {
    uint64_t from = 0;
    uint64_t to = 0;
    const Styles* styles = nullptr;  // valid until the map changes
  };
  // The runs covering [start, end), clipped to it.
  std::vector<RunView> runs_in_range(uint64_t start, uint64_t end) const;
  // The styles of the run holding `pos`.
  const Styles& styles_at(uint64_t pos) const;
  // Whether some style with `key` covers part of [start, end).
  bool range_has_style_key(uint64_t start, uint64_t end, std::string_view key) const;
  // What `insert(pos, ...)` would answer, without changing the map.
  Styles styles_for_insert(uint64_t pos) const;
  // Takes `op` out of the runs from the one holding `pos` backwards, while
  // they hold it. Returns the start of the earliest run it was taken from,
  // or nothing when the run at `pos` did not hold it.
  std::optional<uint64_t> remove_style_backward(uint64_t pos, const StyleOp& op);

  using Tree = btree::BTree<StyleRunTraits>;
  const Tree& tree() const { return tree_; }

 private:
  btree::QueryResult locate(uint64_t pos) const;

  Tree tree_;
  bool has_style_ = false;
};

}  // namespace sevo::richtext
