#pragma once
// Small tests over lists that several callers share: the rich-edit
// application (column layouts, table rows, key lookups), the note body and
// bridge code (see writes_body_state), the structure and version code (name
// lookups in block trees) and the row store's catalog normalisation
// (property references). Every text compares byte for byte, case included.
//
// The tests take a projection to the text they look at, so one test serves
// every record layout that carries that text.
#include <compare>
#include <cstddef>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morva::codecs {

// The id of a live room, held as text ("vault:", "nb:", "db:" or "notes:"
// and an id, or a bare page id). Any text converts: the code that builds
// room ids decides their form, and a peer's room id is compared, never
// parsed.
class SevoRoomId {
 public:
  SevoRoomId() = default;
  explicit SevoRoomId(std::string_view text) : text_(text) {}
  const std::string& text() const { return text_; }
  friend auto operator<=>(const SevoRoomId&, const SevoRoomId&) = default;

 private:
  std::string text_;
};

// True when every child is a "column" node; a node without children passes
// (a column layout is filled in later steps).
template <std::ranges::input_range R, class KindOf>
bool all_column_children(const R& children, KindOf kind_of) {
  for (const auto& child : children) {
    if (std::string_view(kind_of(child)) != "column") return false;
  }
  return true;
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// True when some cell of a table row is a "tableHeader". The row may be
// given as its cells or as a list of optional cells, of which only the
// present ones count. Any other kind counts as no header.
template <std::ranges::input_range R, class KindOf>
bool has_header_cell(const R& cells, KindOf kind_of) {
  for (const auto& cell : cells) {
    if constexpr (detail::is_optional<std::remove_cvref_t<decltype(cell)>>::value) {
      if (cell && std::string_view(kind_of(*cell)) == "tableHeader") return true;
    } else {
      if (std::string_view(kind_of(cell)) == "tableHeader") return true;
    }
  }
  return false;
}

// True when a node at any depth of the trees in `nodes` has exactly the
// name `name`; an absent name is never found. The walk keeps its own stack,
// so a deep tree cannot exhaust the thread's.
template <class Node, class NameOf, class ChildrenOf>
bool tree_has_name(const std::vector<Node>& nodes, std::optional<std::string_view> name, NameOf name_of,
                   ChildrenOf children_of) {
  if (!name) return false;
  std::vector<const std::vector<Node>*> pending{&nodes};
  while (!pending.empty()) {
    const std::vector<Node>* level = pending.back();
    pending.pop_back();
    for (const Node& node : *level) {
      if (std::string_view(name_of(node)) == *name) return true;
      const std::vector<Node>& children = children_of(node);
      if (!children.empty()) pending.push_back(&children);
    }
  }
  return false;
}

// True when some entry names a property that is not among `property_ids`,
// or has an empty second part (an option's id, a list of values). With no
// property ids every entry fails.
template <std::ranges::input_range R, class IdOf, class SecondOf>
bool has_invalid_property_reference(const R& entries, const std::set<std::string, std::less<>>& property_ids,
                                    IdOf id_of, SecondOf second_of) {
  for (const auto& entry : entries) {
    if (!property_ids.contains(std::string_view(id_of(entry))) || std::ranges::empty(second_of(entry))) return true;
  }
  return false;
}

// The first record whose key equals `key`: its position, the record
// itself, or whether there is one.
template <std::ranges::random_access_range R, class KeyOf>
std::optional<size_t> position_of_key(const R& records, std::string_view key, KeyOf key_of) {
  size_t i = 0;
  for (const auto& record : records) {
    if (std::string_view(key_of(record)) == key) return i;
    ++i;
  }
  return std::nullopt;
}

template <std::ranges::random_access_range R, class KeyOf>
auto find_by_key(R& records, std::string_view key, KeyOf key_of) -> decltype(&*std::ranges::begin(records)) {
  auto at = position_of_key(records, key, key_of);
  return at ? &std::ranges::begin(records)[static_cast<std::ptrdiff_t>(*at)] : nullptr;
}

template <std::ranges::random_access_range R, class KeyOf>
bool contains_key(const R& records, std::string_view key, KeyOf key_of) {
  return position_of_key(records, key, key_of).has_value();
}

}  // namespace morva::codecs
