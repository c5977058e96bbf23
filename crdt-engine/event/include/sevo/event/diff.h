#pragma once
// The diff forms a container state consumes and produces:
//   * StateDiff: the internal diff of one container that an import or a
//     checkout computed; each state accepts its own form only.
//   * Diff: the event diff of one container delivered to subscribers.
// Rich text's forms are defined by the rich-text area (text_diff.h); here
// they are only named.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <ostream>
#include <unordered_map>
#include <variant>
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"
#include "sevo/delta/delta_rope.h"
#include "sevo/event/map_delta.h"
#include "sevo/event/tree_diff.h"
#include "sevo/event/value_or_handler.h"

namespace sevo {

// How a batch of diffs is applied; given when tracking starts and passed
// with every diff.
enum class DiffApplyMode : uint8_t { Checkout = 0, Import = 1, ImportGreaterUpdates = 2, Linear = 3 };

// ---- internal diffs ----

// The list form: items applied from position 0.
struct ListRawItem {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  size_t len = 0;  // Retain, Delete
  // Insert: either one value or a range of the document's arena values,
  // and the id of the first value (the others follow, counter and Lamport
  // each one higher).
  std::optional<SevoValue> value;
  SliceRange range;
  IdFull id;

  static ListRawItem retain(size_t n) { return ListRawItem{Kind::Retain, n, {}, {}, {}}; }
  static ListRawItem del(size_t n) { return ListRawItem{Kind::Delete, n, {}, {}, {}}; }
  static ListRawItem insert_value(SevoValue v, IdFull id) { return ListRawItem{Kind::Insert, 0, std::move(v), {}, id}; }
  static ListRawItem insert_range(SliceRange r, IdFull id) { return ListRawItem{Kind::Insert, 0, {}, r, id}; }
  // Number of values an Insert holds.
  size_t insert_len() const { return value ? 1 : range.content_len(); }
};
using ListRaw = std::vector<ListRawItem>;

// One element's change in a movable-list diff; `value` counts only when
// `value_id` is set.
struct ElementDelta {
  std::optional<IdLp> pos;
  SevoValue value;
  bool value_updated = false;
  std::optional<IdLp> value_id;
};

// The list part of a movable-list diff: over op positions of the state
// before the diff.
struct MovableListDeltaItem {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  size_t len = 0;            // Retain, Delete
  std::vector<IdFull> ids;   // Insert: the new list items
};

struct MovableListInnerDelta {
  std::vector<MovableListDeltaItem> list;
  // Keyed by element id (its Lamport number is never 0xFFFFFFFF).
  std::unordered_map<IdLp, ElementDelta> elements;
};

struct CounterDiff {
  double increment = 0;
};

// Defined by the rich-text area.
struct RichtextStateDiff;

class StateDiff {
 public:
  using Variant = std::variant<ListRaw, MapDelta, TreeDelta, CounterDiff, MovableListInnerDelta,
                               std::shared_ptr<RichtextStateDiff>>;
  // From any of the forms, built in place.
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  StateDiff(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT

  ListRaw* as_list() { return std::get_if<ListRaw>(&v_); }
  const ListRaw* as_list() const { return std::get_if<ListRaw>(&v_); }
  MapDelta* as_map() { return std::get_if<MapDelta>(&v_); }
  TreeDelta* as_tree() { return std::get_if<TreeDelta>(&v_); }
  const CounterDiff* as_counter() const { return std::get_if<CounterDiff>(&v_); }
  MovableListInnerDelta* as_movable_list() { return std::get_if<MovableListInnerDelta>(&v_); }
  const MovableListInnerDelta* as_movable_list() const { return std::get_if<MovableListInnerDelta>(&v_); }
  const MapDelta* as_map() const { return std::get_if<MapDelta>(&v_); }
  const TreeDelta* as_tree() const { return std::get_if<TreeDelta>(&v_); }
  RichtextStateDiff* as_richtext() {
    auto* p = std::get_if<std::shared_ptr<RichtextStateDiff>>(&v_);
    return p ? p->get() : nullptr;
  }
  Variant& variant() { return v_; }

 private:
  Variant v_;
};

// ---- event diffs ----

using ListDiff = ListDeltaRope<ValueOrHandler>;
using ListDiffBuilder = ListDeltaRopeBuilder<ValueOrHandler>;
using ListDiffRun = ArrayVec<ValueOrHandler, kListDeltaRun>;

// Defined by the rich-text area.
struct TextDiff;

// The event form of one container's change. Unknown stands for containers
// of a kind this engine does not know.
class Diff {
 public:
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using Variant =
      std::variant<ListDiff, std::shared_ptr<TextDiff>, ResolvedMapDelta, TreeDiff, CounterDiff, Unknown>;
  // From any of the forms, built in place.
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Diff(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT

  const ListDiff* as_list() const { return std::get_if<ListDiff>(&v_); }
  const TextDiff* as_text() const {
    const auto* p = std::get_if<std::shared_ptr<TextDiff>>(&v_);
    return p ? p->get() : nullptr;
  }
  const ResolvedMapDelta* as_map() const { return std::get_if<ResolvedMapDelta>(&v_); }
  const TreeDiff* as_tree() const { return std::get_if<TreeDiff>(&v_); }
  const CounterDiff* as_counter() const { return std::get_if<CounterDiff>(&v_); }
  bool is_unknown() const { return std::holds_alternative<Unknown>(v_); }
  Variant& variant() { return v_; }
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};

// Where a child sits in its parent: a map key, a sequence position or a tree node.
class Index {
 public:
  using Variant = std::variant<InternalString, uint64_t, TreeID>;
  Index(Variant v) : v_(std::move(v)) {}  // NOLINT
  static Index key(InternalString k) { return Index(Variant(std::move(k))); }
  static Index seq(uint64_t pos) { return Index(Variant(pos)); }
  static Index node(TreeID id) { return Index(Variant(id)); }

  const InternalString* as_key() const { return std::get_if<InternalString>(&v_); }
  const uint64_t* as_seq() const { return std::get_if<uint64_t>(&v_); }
  const TreeID* as_node() const { return std::get_if<TreeID>(&v_); }
  friend bool operator==(const Index&, const Index&) = default;

 private:
  Variant v_;
};

// The display text of one path step: a key as its text, a position in
// decimal, a tree node peer first ("12@7"), the reverse of the node id's own
// text. The one-line form of a whole path, which must read back, writes
// nodes as their id text instead.
std::string to_string(const Index& step);

}  // namespace sevo
