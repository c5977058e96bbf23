#pragma once
// Walks over the encoded blocks a change store keeps in its key-value store.
// A block lives under the 12-byte key of its first op id (peer then counter,
// both big-endian, so one peer's blocks sort by counter); the 2-byte metadata
// keys ("vv", "fr", "sv", "sf") sort between them and every walk skips any
// key that is not 12 bytes long. The caller holds the store's lock.
#include <optional>

#include "sevo/common/id.h"
#include "sevo/kv_store/kv_store.h"

namespace sevo {

struct StoredBlock {
  ID id;              // the block's first op id, from its key
  SharedBytes bytes;  // the encoded block
};

// The stored block of `peer` with the greatest first counter not above `counter`.
std::optional<StoredBlock> stored_block_at_or_before(KvStore& kv, PeerID peer, Counter counter);

// The stored candidate of a lookup by Lamport number: walking the peer's
// blocks that start below `counter_end` from the last one back, the first
// whose Lamport start is not above `lamport`. Only each block's leading
// numbers are read; a block whose numbers cannot be read is skipped.
std::optional<StoredBlock> stored_block_by_lamport(KvStore& kv, PeerID peer, Counter counter_end, Lamport lamport);

}  // namespace sevo
