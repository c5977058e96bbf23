#pragma once
// Whole-catalog snapshots of one notebook: the validation and canonical
// hash of a snapshot, the stage table a received snapshot is gathered in,
// and the install that swaps the notebook's catalog for the staged one and
// replays the local changes still waiting in the outbox.
//
// Every device computes the same canonical hash from the same registers,
// so a receiver installs a snapshot only when it holds exactly what the
// producer announced.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morva/note_catalog/registers.h"
#include "support/clock.h"

namespace morva::row_store::note_catalog {

using codecs::NoteSnapshotRegister;

// A whole snapshot of one notebook's catalog, registers in canonical order
// (note id, then field id, compared as bytes).
struct NoteSnapshot {
  uint16_t version = 1;
  std::string notebook_id;
  int64_t upto_seq = 0;
  uint64_t register_count = 0;
  std::string canonical_hash;
  std::vector<NoteSnapshotRegister> registers;
};

// Bounds of one snapshot and of the replay that follows its install.
inline constexpr size_t kMaxSnapshotValueBytes = 1048576;
inline constexpr size_t kMaxReplayEntries = 100000;
inline constexpr uint64_t kMaxReplayBytes = 134217728;

// Checks one register; touches no database. All failures are schema errors.
Result<void> validate_snapshot_register(const NoteSnapshotRegister& reg);
// Checks a whole snapshot including its order and its hash.
Result<void> validate_snapshot(const NoteSnapshot& snapshot);
// The canonical hash of a header and the registers as given (neither sorted
// nor validated here): 64 lower-case hex digits.
std::string snapshot_hash(std::string_view notebook_id, int64_t upto_seq,
                          std::span<const NoteSnapshotRegister> registers);

// "__morva_note_snapshot_stage_" and 32 lower-case hex digits.
bool is_snapshot_stage_name(std::string_view name);
// The quoted identifier of a stage table, or "note snapshot stage name is
// invalid". Stage names reach SQL only through this.
Result<std::string> snapshot_stage_table(std::string_view name);
// A fresh stage name (a version-7 UUID without hyphens).
std::string new_snapshot_stage_name(const support::Clock& clock);

// Requires: the row-store lock. Creates the empty stage table.
Result<void> create_note_snapshot_stage(Db& db, std::string_view stage_name);
// Requires: the row-store lock. DROP TABLE IF EXISTS; a name that is not a
// stage name is refused.
Result<void> drop_note_snapshot_stage(Db& db, std::string_view stage_name);

// Requires: the row-store lock. Adds one chunk's registers to the stage in
// a transaction of its own: each register is validated and must follow
// every register staged before it (across chunks too). On a failure
// nothing of the chunk stays staged.
Result<void> stage_note_snapshot_chunk(Db& db, std::string_view stage_name,
                                       std::span<const NoteSnapshotRegister> registers);

// Requires: the row-store lock and an open transaction, which this neither
// begins nor ends; `quoted_stage` passed snapshot_stage_table. Checks the
// staged registers against the announced count and hash, replaces the
// notebook's registers, bindings, catalog rows and derived rows with the
// snapshot, replays the pending outbox entries and drops the stage.
//
// A staged note that is still bound to another notebook stays where it is
// (a move this device has seen, or will see, decides where it lives); a
// note with a pending entry written before replayable entries existed
// keeps its local registers where their stamps win, so its unsent change
// survives the swap.
Result<void> install_note_snapshot(Db& db, std::string_view notebook_id, int64_t upto_seq, uint64_t register_count,
                                   std::string_view quoted_stage, std::string_view canonical_hash,
                                   const support::Clock& clock);

// Requires: as install_note_snapshot, which is its only caller outside
// tests. Re-applies the notebook's outbox entries in outbox order; the
// outbox rows stay queued for delivery.
Result<void> replay_pending_note_ops(Db& db, std::string_view notebook_id, const support::Clock& clock);

// Requires: the row-store lock. Checks the header, installs the staged
// snapshot in one IMMEDIATE transaction and commits. On a failure the
// transaction is rolled back and the stage dropped; the catalog is as it
// was.
Result<void> adopt_note_snapshot_stage(Db& db, std::string_view stage_name, std::string_view notebook_id,
                                       int64_t upto_seq, std::string_view canonical_hash, uint64_t register_count,
                                       const support::Clock& clock);

}  // namespace morva::row_store::note_catalog
