#pragma once
// A run of inserted list elements with the op id of its first element, as
// list changes travel on their way to the document state: element k of the
// run has the first id's counter and Lamport number plus k.
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "sevo/changes/change.h"
#include "sevo/common/id.h"
#include "sevo/common/value.h"

namespace sevo {

struct SliceWithId {
  // A range of the value arena (a placeholder range stands for elements
  // this replica does not hold), or one value.
  std::variant<SliceRange, SevoValue> values;
  std::optional<CompactIdLp> elem_id;
  IdFull id;

  size_t length() const {
    if (const auto* range = std::get_if<SliceRange>(&values)) return range->content_len();
    return 1;
  }

  // Appends `other` when it continues this run (same peer, ids and arena
  // range both continuing) and returns nothing; otherwise hands `other`
  // back and changes nothing. Placeholder ranges never continue each other,
  // since every placeholder starts at the same mark.
  std::optional<SliceWithId> value_extend(SliceWithId other) {
    auto* mine = std::get_if<SliceRange>(&values);
    const auto* theirs = std::get_if<SliceRange>(&other.values);
    const size_t len = length();
    const bool continues = id.peer == other.id.peer &&
                           static_cast<int64_t>(id.counter) + static_cast<int64_t>(len) == other.id.counter &&
                           static_cast<uint64_t>(id.lamport) + len == other.id.lamport && mine != nullptr &&
                           theirs != nullptr && mine->end == theirs->start;
    if (!continues) return other;
    mine->end = theirs->end;
    return std::nullopt;
  }

  // Splits the first n elements off a range run: they come back with this
  // run's id and no element id; this run keeps the rest with its id moved
  // on by n. Requires a range run and n at most its length.
  SliceWithId take(size_t n) {
    SliceRange& range = std::get<SliceRange>(values);
    const uint32_t len = static_cast<uint32_t>(range.content_len());
    const uint32_t k = static_cast<uint32_t>(n);
    const uint32_t start = range.start;
    SliceWithId front{SliceRange{start, start + k}, std::nullopt, id};
    if (range.is_placeholder()) {
      // A placeholder keeps its start mark; only its length changes.
      range.end = start + (len - k);
    } else {
      range = SliceRange{start + k, start + len};
    }
    id.counter += static_cast<Counter>(k);
    id.lamport += k;
    return front;
  }
};

}  // namespace sevo
