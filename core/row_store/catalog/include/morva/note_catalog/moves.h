#pragma once
// Cross-notebook moves of notes. A move travels as two copies, one through
// each notebook's note room; every device records both sides in the move
// ledger and applies a move only once it has seen both, and of the moves
// of one note seen on both sides only the latest by stamp.
#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "morva/note_catalog/registers.h"
#include "support/bytes.h"
#include "support/clock.h"

namespace morva::row_store::note_catalog {

using codecs::NoteMove;

// Checks a move against `notebook_id`, which must be one of its sides.
Result<void> validate_move(const NoteMove& move, std::string_view notebook_id);

// Requires: the caller holds the row-store lock and an open transaction.
// Applies the copy of `move` that stands for `notebook_id`'s side; never
// begins, commits or rolls back.
Result<NoteApplyResult> apply_note_move(Db& db, const NoteMove& move, std::string_view notebook_id,
                                        const support::Clock& clock);

// Requires: the row-store lock. Records a move that re-keys a page body
// before any copy exists, in a transaction of its own.
Result<void> prepare_note_move(Db& db, const NoteMove& move, std::optional<int64_t> expected_epoch,
                               const support::Clock& clock);

// Requires: the row-store lock. A local move: both sides applied and both
// sealed copies queued in one transaction; the result is that of the side
// that changed the note (the source side's when none did).
Result<NoteApplyResult> commit_local_note_move(Db& db, const NoteMove& move, support::ByteView source_sealed,
                                               support::ByteView target_sealed, const support::Clock& clock);

// The key-epoch steps of a move that re-keys the note's page body, in
// their only order.
inline constexpr std::array<std::string_view, 5> kMoveEpochPhases = {
    "prepared", "snapshot_uploaded", "relay_committed", "local_rekeyed", "catalog_applied"};

struct NoteMoveLedgerEntry {
  NoteMove move;
  std::string epoch_phase;
  std::optional<int64_t> expected_epoch;
  std::optional<std::string> snapshot_blob_id;
  std::optional<int64_t> next_epoch;
};

// Requires: the row-store lock. Nothing when the ledger has no such move.
Result<std::optional<NoteMoveLedgerEntry>> note_move_entry(Db& db, std::string_view move_id);

// Requires: the row-store lock. Records the write-once epoch receipt and
// moves the phase from `from` to `to`, which must be the phase right after
// it (a repeat of a step already made only fills in the receipt).
Result<void> advance_note_move_epoch(Db& db, std::string_view move_id, std::string_view from, std::string_view to,
                                     int64_t expected_epoch, const std::optional<std::string>& snapshot_blob_id,
                                     std::optional<int64_t> next_epoch);

// True while the note has a key-changing move whose catalog step is not
// done: its page body stays suspended until then.
Result<bool> note_has_pending_epoch_move(Db& db, std::string_view note_id);

// Requires: the row-store lock. At most `limit` key-changing moves whose
// catalog step is still ahead, oldest first (then by move id), rebuilt and
// validated: "stored move actor has invalid length" for a stored actor
// that is not 32 bytes, or the move's validation error.
Result<std::vector<NoteMove>> pending_epoch_moves(Db& db, uint32_t limit);

// Requires: the row-store lock. At most `limit` notebooks with undelivered
// move copies in the outbox, the one with the oldest copy first.
Result<std::vector<std::string>> notebooks_with_pending_move_copies(Db& db, uint32_t limit);

// Requires: the row-store lock. Closes every unfinished key-changing move
// of the note (marks it catalog_applied): used when the note turned out to
// be bound elsewhere while a move was being prepared.
Result<void> close_pending_epoch_moves(Db& db, std::string_view note_id);

}  // namespace morva::row_store::note_catalog
