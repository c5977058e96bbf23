#pragma once
// Cross-notebook moves of notes. A move travels as two copies, one through
// each notebook's note room; every device records both sides in the move
// ledger and applies a move only once it has seen both, and of the moves
// of one note seen on both sides only the latest by stamp.
#include <optional>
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

}  // namespace morva::row_store::note_catalog
