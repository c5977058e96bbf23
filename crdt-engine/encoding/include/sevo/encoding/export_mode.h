#pragma once
// What a document export produces. A borrowed payload refers to a value the
// caller keeps alive for the duration of the export; an owned one belongs to
// the mode.
#include <optional>
#include <variant>
#include <vector>

#include "sevo/common/id.h"
#include "sevo/versions/frontiers.h"
#include "sevo/versions/version_vector.h"

namespace sevo {

template <class T>
using BorrowedOrOwned = std::variant<const T*, T>;

template <class T>
const T& payload(const BorrowedOrOwned<T>& p) {
  if (const auto* borrowed = std::get_if<const T*>(&p)) return **borrowed;
  return std::get<T>(p);
}

struct ExportMode {
  struct Snapshot {};
  struct Updates {
    BorrowedOrOwned<VersionVector> from;
  };
  struct UpdatesInRange {
    BorrowedOrOwned<std::vector<IdSpan>> spans;
  };
  struct ShallowSnapshot {
    BorrowedOrOwned<Frontiers> frontiers;
  };
  struct StateOnly {
    std::optional<BorrowedOrOwned<Frontiers>> frontiers;  // none: the current version
  };
  struct SnapshotAt {
    BorrowedOrOwned<Frontiers> version;
  };
  // The order of the alternatives is the discriminant the export switches on.
  std::variant<Snapshot, Updates, UpdatesInRange, ShallowSnapshot, StateOnly, SnapshotAt> v;

  static ExportMode state_only(const Frontiers* frontiers);
  // For each entry with a counter above 0, the span of that peer from 0 to
  // the counter, in the vector's iteration order.
  static ExportMode updates_till(const VersionVector& vv);
};

}  // namespace sevo
