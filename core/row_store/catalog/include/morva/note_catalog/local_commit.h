#pragma once
// The row-store half of committing a note operation made on this device:
// the op's effect, its sealed relay copy and its local origin are written
// in one transaction, so a crash leaves all three or none.
#include "morva/note_catalog/registers.h"
#include "support/bytes.h"
#include "support/clock.h"

namespace morva::row_store::note_catalog {

// What the note room will send: the envelope is at most 2 MiB and travels
// as standard Base64, and the op's JSON inside it at most 1 MiB. The outbox
// takes nothing larger, so an accepted op can always be sent.
inline constexpr size_t kMaxRoomPlaintextBytes = 1048576;
inline constexpr size_t kMaxRoomEnvelopeBytes = 2097152;
inline constexpr size_t kMaxOutboxCiphertextBytes = (kMaxRoomEnvelopeBytes + 2) / 3 * 4;

// Requires: the caller holds the row-store lock, and `sealed` is the op
// sealed for its notebook's note room. Validates the op, then in one
// IMMEDIATE transaction applies it, queues the sealed and the plain replay
// copy in the outbox and records its local origin. A retry of an op that
// is already applied and queued succeeds as a duplicate; an op id queued
// for another change fails and writes nothing.
Result<NoteApplyResult> commit_local_note_op(Db& db, const NoteOp& op, support::ByteView sealed,
                                             const support::Clock& clock);

}  // namespace morva::row_store::note_catalog
