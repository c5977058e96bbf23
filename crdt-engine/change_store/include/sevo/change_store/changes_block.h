#pragma once
// One block of the change store: the changes of one peer over one run of
// consecutive op counters, held as the parsed change list, as the encoded
// bytes, or both. Blocks are shared immutable values; whoever changes one
// copies it first if anyone else still holds it.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sevo/change_store/block_header.h"
#include "sevo/kv_store/shared_bytes.h"
#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"

namespace sevo {

// A block's encoded bytes with a write-once cell for their decoded header.
// Copies share the bytes and the cell.
class ChangesBlockBytes {
 public:
  explicit ChangesBlockBytes(SharedBytes bytes) : bytes_(std::move(bytes)), cell_(std::make_shared<Cell>()) {}

  const SharedBytes& bytes() const { return bytes_; }
  // The header, decoded on first use; a failure is returned and nothing is cached.
  Result<std::shared_ptr<const ChangesBlockHeader>, SevoError> header() const;
  // The number of changes. Requires: the header decodes (the program stops otherwise).
  size_t change_count() const;

 private:
  struct Cell {
    std::mutex mutex;
    std::shared_ptr<const ChangesBlockHeader> header;  // guarded by mutex
  };
  SharedBytes bytes_;
  std::shared_ptr<Cell> cell_;
};

using ChangeList = std::shared_ptr<const std::vector<Change>>;

// Estimated encoded sizes: of one op, and of a change (4 bytes per
// dependency, at least one, plus its ops).
size_t op_estimate(const Op& op);
size_t change_estimate(const Change& change);

// Blocks grow by whole changes while their estimated size stays within this.
inline constexpr size_t kMaxBlockSize = 4096;

class ChangesBlock {
 public:
  // Where a counter falls in the parsed change list.
  struct CounterIndex {
    bool found;    // a change holds the counter
    size_t index;  // that change, or where a change starting at the counter would go
  };

  // A block read from stored bytes: only the header is decoded. Fails with
  // the header's error, or "Decode block error: missing counters",
  // "... missing lamports", "... lamport overflow".
  // A block read from the key-value store under `key`: a block whose header
  // names another peer or another first counter than its key does not decode
  // (it would answer lookups of changes it does not hold).
  static Result<ChangesBlock, SevoError> from_stored(ID key, SharedBytes bytes);
  static Result<ChangesBlock, SevoError> from_bytes(SharedBytes bytes);
  // A new block in memory holding one change; `estimate` is the change's
  // estimated encoded size.
  static ChangesBlock new_block(Change change, size_t estimate);

  PeerID peer() const { return peer_; }
  Counter counter_start() const { return counter_start_; }
  Counter counter_end() const { return counter_end_; }
  Lamport lamport_start() const { return lamport_start_; }
  Lamport lamport_end() const { return lamport_end_; }
  size_t estimated_size() const { return estimated_size_; }
  bool flushed() const { return flushed_; }

  bool has_changes() const { return changes_ != nullptr; }
  const ChangeList& changes() const { return changes_; }
  const std::optional<ChangesBlockBytes>& encoded() const { return bytes_; }

  // Decodes the change list of a block held as bytes (registering its
  // containers in `arena`); nothing for a parsed block. A failure leaves the
  // block unchanged.
  Result<void, SevoError> parse_changes(const SharedArena& arena);
  // The encoded bytes, encoding the parsed list first when there are none.
  SharedBytes to_bytes(const SharedArena& arena);
  // Offers a change that continues the block. It is merged into the last
  // change when that change can take it (under `merge_interval`) and the
  // block stays within kMaxBlockSize, or when it is a single op extending
  // the last op; otherwise appended while the block stays within
  // kMaxBlockSize. A full block hands the change back. The block ends up
  // holding only its list either way. Requires a parsed list.
  std::optional<Change> push_change(Change change, size_t estimate, int64_t merge_interval);
  void set_flushed(bool flushed) { flushed_ = flushed; }

  // Changes in the list, or the header's count for a block held as bytes.
  size_t change_num() const;
  // Requires a parsed list (the program stops otherwise).
  CounterIndex change_index_by_counter(Counter counter) const;
  // The last change whose Lamport number is not above `lamport`; none when
  // the first change's is. Requires a parsed list.
  std::optional<size_t> change_index_by_lamport(Lamport lamport) const;

 private:
  ChangesBlock() = default;
  const std::vector<Change>& parsed() const;

  PeerID peer_ = 0;
  Counter counter_start_ = 0;
  Counter counter_end_ = 0;
  Lamport lamport_start_ = 0;
  Lamport lamport_end_ = 0;
  size_t estimated_size_ = 0;
  bool flushed_ = false;
  ChangeList changes_;                     // set for Changes and Both
  std::optional<ChangesBlockBytes> bytes_;  // set for Bytes and Both
};

}  // namespace sevo
