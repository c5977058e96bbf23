#pragma once
// The per-notebook migration of notes from the legacy page list into the
// native catalog: five phases (legacy, shadow, dual, verified, native),
// the backfill batches of the shadow phase with their hash chain, and the
// native cutover that records the relay's receipt.
//
// The phase machine checks its own order: native is reached only through
// the cutover (which writes its receipt), evidence is validated before it
// replaces stored evidence, and a reset to legacy also clears the backfill
// so that a new preflight and backfill can start over.
//
// Every function requires that the caller holds the row-store lock; the
// writers run their own IMMEDIATE transaction and leave nothing behind on a
// failure.
#include <optional>
#include <string>
#include <string_view>

#include "morva/codecs/sync/migration_records.h"
#include "morva/row_store/sql.h"
#include "support/bytes.h"
#include "support/clock.h"

namespace morva::row_store::note_migration {

using codecs::NoteMigrationBackfillBatch;
using codecs::NoteMigrationBackfillCheckpoint;
using codecs::NoteMigrationEvidence;
using codecs::NoteMigrationPhase;
using codecs::NoteMigrationPreflightReport;
using codecs::NoteMigrationState;

inline constexpr size_t kMaxBackfillOps = 5000;

// At most 512 bytes, not blank after trimming, no control character; else
// "invalid <label>".
Result<void> validate_id(std::string_view value, std::string_view label);

Result<std::optional<NoteMigrationBackfillCheckpoint>> load_backfill_checkpoint(Db& db, std::string_view notebook_id);
Result<NoteMigrationState> load_state(Db& db, std::string_view notebook_id);
Result<void> validate_evidence(std::string_view notebook_id, const NoteMigrationEvidence& evidence,
                               const std::optional<NoteMigrationBackfillCheckpoint>& checkpoint);

using codecs::NoteMigrationPreflightInput;

// Records (or replaces) the notebook's preflight from the scanner's facts;
// only in phase legacy.
Result<NoteMigrationState> record_preflight(Db& db, const NoteMigrationPreflightInput& input,
                                            const support::Clock& clock);

// One step forward, or back to legacy; the state read back after commit.
Result<NoteMigrationState> advance(Db& db, std::string_view notebook_id, NoteMigrationPhase target,
                                   const std::optional<NoteMigrationEvidence>& evidence, const support::Clock& clock);

Result<void> validate_batch(const NoteMigrationBackfillBatch& batch);
// The fingerprint of a batch: hex SHA-256 of its compact JSON.
std::string input_hash(const NoteMigrationBackfillBatch& batch);
Result<NoteMigrationBackfillCheckpoint> apply_backfill_batch(Db& db, const NoteMigrationBackfillBatch& batch,
                                                             const support::Clock& clock);

// Moves a dual or verified notebook to native with the relay's receipt; the
// identical receipt is accepted again without a write.
Result<NoteMigrationState> commit_native_cutover(Db& db, std::string_view notebook_id,
                                                 const NoteMigrationEvidence& evidence, support::ByteView receipt,
                                                 int64_t marker_upto_seq, const support::Clock& clock);

// The note's notebook when that notebook is native, else nothing.
Result<std::optional<std::string>> native_notebook_for_note(Db& db, std::string_view note_id);

}  // namespace morva::row_store::note_migration
