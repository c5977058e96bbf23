#pragma once
// The order in which the document's walk over change ancestors visits the
// changes still pending: a max-heap under this order always yields the change
// whose last op has the greatest Lamport number, ties going to the greater
// peer id.
#include <compare>
#include <cstdint>

#include "sevo/common/id.h"

namespace sevo {

// What the order reads of a pending change.
struct PendingOrderKey {
  PeerID peer = 0;
  Lamport lamport = 0;  // of the change's first op
  uint32_t len = 0;     // ops in the change

  // Lamport number of the change's last op, wrapping like every u32 sum.
  Lamport last_lamport() const { return lamport + len - 1; }

  friend std::strong_ordering operator<=>(const PendingOrderKey& a, const PendingOrderKey& b) {
    if (a.lamport + a.len != b.lamport + b.len) return a.last_lamport() <=> b.last_lamport();
    return a.peer <=> b.peer;
  }
  // Equal exactly when both the Lamport sums and the peers are equal.
  friend bool operator==(const PendingOrderKey& a, const PendingOrderKey& b) {
    return a.lamport + a.len == b.lamport + b.len && a.peer == b.peer;
  }
};

}  // namespace sevo
