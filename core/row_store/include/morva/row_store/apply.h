#pragma once
// The single place where database rows change from stamped operations:
// merges a batch field by field by stamp order into the registers and the
// physical table, records applied remote ops and queues local batches.
//
// Merge rules (the register is the authority, the physical row its
// projection, so replicas that applied the same batches in any order hold
// equal registers and equal rows):
// - a field write wins only against an older stamp; a deletion record
//   likewise; writes to a deleted row are kept in the register (not in the
//   table) so a later re-creation restores the winning values everywhere;
// - "_created_at" is set once: every change proposes the batch HLC under
//   the batch stamp, and the earliest stamp keeps it (an explicit write
//   competes by the same rule);
// - "_updated_at", unless explicitly written, is the highest HLC among the
//   row's register stamps.
#include <optional>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"
#include "support/clock.h"

namespace morva::row_store {

// Requires: an open write transaction on `db`, committed by the caller only
// on success. `relay_seq` is present exactly for remote batches.
Result<RowApplyResult> apply_row_batch_in_tx(std::optional<int64_t> relay_seq, Db& db, const RowOpBatch& batch,
                                             bool local,
                                             const support::Clock& clock = support::SystemClock::instance());

// Shape check, BEGIN IMMEDIATE, the apply, COMMIT (or ROLLBACK). The caller
// holds the row store's write lock.
Result<RowApplyResult> apply_row_batch(std::optional<int64_t> relay_seq, Db& db, const RowOpBatch& batch,
                                       bool local,
                                       const support::Clock& clock = support::SystemClock::instance());

}  // namespace morva::row_store
