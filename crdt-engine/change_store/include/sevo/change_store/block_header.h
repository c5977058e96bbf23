#pragma once
// The outer record of a change block and the parts of it that can be read
// without touching the ops: the five leading numbers, the block header
// (peers, per-change counters, Lamport numbers and dependencies), the change
// metadata (timestamps, commit messages), the key table and the
// container-id table.
//
//   uleb32 counter_start, counter_len, lamport_start, lamport_len, n_changes
//   then eight length-prefixed sections: header, change_meta, cids, keys,
//   positions, ops, delete_id_starts, values
//
// Every reader here is bounded by its input: a count is checked against the
// bytes that could hold it before anything is reserved or looped over.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sevo/common/container_id.h"
#include "sevo/common/error.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/versions/frontiers.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

using support::Bytes;
using support::ByteView;
using support::Result;

// The outer record; sections are views into the block bytes.
struct EncodedBlock {
  uint32_t counter_start = 0;
  uint32_t counter_len = 0;
  uint32_t lamport_start = 0;
  uint32_t lamport_len = 0;
  uint32_t n_changes = 0;
  ByteView header, change_meta, cids, keys, positions, ops, delete_id_starts, values;

  // Faults are "Decode block error " followed by what went wrong.
  static Result<EncodedBlock, SevoError> parse(ByteView bytes);
  void write(Bytes& out) const;
};

// The four leading numbers of a block, read as 64-bit varints without
// decoding anything else (what a scan by Lamport number needs). A field that
// cannot be read fails with "Failed to read <field>: " and the reader's text.
struct BlockRanges {
  uint64_t counter_start = 0;
  uint64_t counter_len = 0;
  uint64_t lamport_start = 0;
  uint64_t lamport_len = 0;
};
Result<BlockRanges, SevoError> read_block_ranges(ByteView bytes);

// The decoded block header.
struct ChangesBlockHeader {
  PeerID peer = 0;
  std::vector<PeerID> peers;       // peer table; entry 0 is the block's peer
  std::vector<Counter> counters;   // start of each change, then the block's end
  std::vector<Lamport> lamports;   // Lamport number of each change
  std::vector<Frontiers> deps;     // dependencies of each change
  size_t n_changes = 0;
  Counter counter_start = 0;
};

Result<ChangesBlockHeader, SevoError> decode_block_meta(const EncodedBlock& block);
Result<ChangesBlockHeader, SevoError> decode_block_meta_from_bytes(ByteView bytes);

// The `keys` section: per key a uleb byte length and UTF-8 bytes, no count.
// Any fault is the data-corruption error.
Result<std::vector<InternalString>, SevoError> decode_keys(ByteView keys);
void encode_keys(Bytes& out, const std::vector<InternalString>& keys);

// The `cids` section: a uleb count, then per container the byte 4, is_root,
// the type code, a peer-table index and a zigzag key index (root) or counter.
Result<std::vector<ContainerID>, SevoError> decode_cids(ByteView cids, const std::vector<InternalString>& keys,
                                                          const std::vector<PeerID>& peers);

// The header, key table and container-id table of a block; decodes the
// header unless `known` is given.
struct BlockTables {
  ChangesBlockHeader header;
  std::vector<InternalString> keys;
  std::vector<ContainerID> cids;
};
Result<BlockTables, SevoError> decode_header_keys_and_cids(ByteView bytes, const ChangesBlockHeader* known);

// One change's entries in the header and metadata sections.
struct HeaderChange {
  uint32_t len = 0;                                // atoms in the change
  bool dep_on_self = false;                        // depends on the op just before it
  std::vector<std::pair<size_t, Counter>> deps;    // other deps: peer-table index, counter
  Lamport lamport = 0;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> commit_msg;   // null: no message
};

// Writes the `header` section for a peer table that already holds every
// dependency peer, and the `change_meta` section.
void encode_block_header(Bytes& out, const std::vector<PeerID>& peers, const std::vector<HeaderChange>& changes);
void encode_change_meta(Bytes& out, const std::vector<HeaderChange>& changes);

// The `change_meta` section of n changes: timestamps and commit messages.
// Any fault, including a message that is not UTF-8, is the data-corruption error.
struct ChangeMetaEntry {
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> commit_msg;
};
Result<std::vector<ChangeMetaEntry>, SevoError> decode_change_meta(ByteView change_meta, size_t n_changes);

}  // namespace sevo
