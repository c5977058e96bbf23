#pragma once
// Hash functor for the peer-keyed tables of versions and frontiers, using
// the engine's word hash.
#include <cstddef>
#include <cstdint>

#include "sevo/common/fx_hash.h"

namespace sevo {

struct PeerHash {
  size_t operator()(uint64_t peer) const noexcept {
    FxHasher h;
    h.write_u64(peer);
    return static_cast<size_t>(h.finish());
  }
};

}  // namespace sevo
