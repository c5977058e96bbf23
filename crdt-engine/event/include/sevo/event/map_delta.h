#pragma once
// The register of one map key and the map's two diff forms.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"
#include "sevo/event/value_or_handler.h"

namespace sevo {

// The order in which concurrent writes are decided: Lamport number first,
// then peer, both unsigned. (IdLp's own comparison puts the peer first.)
inline std::pair<Lamport, PeerID> lamport_order(IdLp id) { return {id.lamport, id.peer}; }

// A last-writer-wins cell: the value (absent for a deleted key) and the op
// that wrote it. Registers order by (lamp, peer), Lamport first.
struct MapValue {
  std::optional<SevoValue> value;
  Lamport lamp = 0;
  PeerID peer = 0;

  IdLp idlp() const { return IdLp{peer, lamp}; }
  // Whether this register's writer is greater than the other's.
  bool wins_over(const MapValue& other) const { return lamport_order(idlp()) > lamport_order(other.idlp()); }
  friend bool operator==(const MapValue&, const MapValue&) = default;
};

// The internal map diff: per key the register it takes, or none when the
// key has no register at the target version (checkout only).
using MapDelta = std::unordered_map<InternalString, std::optional<MapValue>>;

struct ResolvedMapValue {
  std::optional<ValueOrHandler> value;  // absent: deleted or removed
  IdLp idlp;
  friend bool operator==(const ResolvedMapValue&, const ResolvedMapValue&) = default;
};

struct ResolvedMapDelta {
  std::unordered_map<InternalString, ResolvedMapValue> updated;
  friend bool operator==(const ResolvedMapDelta&, const ResolvedMapDelta&) = default;
};

}  // namespace sevo
