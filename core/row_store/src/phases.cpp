// The forward-only phases of a database's move to native row storage and
// the parity evidence that guards the last two steps. Every step checks
// durable proofs in the file; the caller can only ask for the next phase.
#include "morva/row_store/clock.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "support/json/json.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store::migration {

namespace {

RowStoreError not_eligible() { return schema_error("migration is not eligible for native cutover"); }

// The checks shared by Dual -> Verified and Verified -> Native.
Result<void> require_current_parity(Db& db, std::string_view database_id, const RowMigrationState& state,
                                    uint64_t current_revision) {
  if (!state.preflight->native_eligible) return support::fail(not_eligible());
  if (!state.evidence)
    return support::fail(schema_error("verified/native transition requires persisted parity evidence"));
  auto projection = projection_checkpoint(db, database_id);
  if (!projection) return support::fail(projection.error());
  const auto& e = *state.evidence;
  if (!evidence_proves_parity(e) || *projection != e.local || e.local.schema_revision != current_revision)
    return support::fail(schema_error("verified/native transition requires current gated two-client parity"));
  return {};
}

Result<void> write_phase(Db& db, std::string_view database_id, RowMigrationPhase phase, int64_t now) {
  auto st = db.prepare("UPDATE _morva_row_migrations SET phase=?2,updated_at=?3 WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  RS_TRY(st->bind_text(2, migration_phase_name(phase)));
  RS_TRY(st->bind_int(3, now));
  return st->run();
}

}  // namespace

Result<RowMigrationState> advance(Db& db, std::string_view database_id, RowMigrationPhase target,
                                  const support::Clock& clock) {
  auto storage = schema::load_storage_state(db, database_id);
  if (!storage) return support::fail(storage.error());
  auto state = load_state(db, database_id);
  if (!state) return support::fail(state.error());
  const auto current = state->phase;
  if (target == current) return std::move(*state);
  if (current == RowMigrationPhase::Native)
    return support::fail(schema_error("native migration cannot advance further"));
  if (static_cast<int>(target) != static_cast<int>(current) + 1) {
    return support::fail(schema_error("migration transition " + std::string(migration_phase_name(current)) + " -> " +
                                      std::string(migration_phase_name(target)) + " is not allowed"));
  }
  if (!state->preflight) return support::fail(schema_error("migration cannot advance without preflight"));
  const auto& report = *state->preflight;
  switch (target) {
    case RowMigrationPhase::GatedV3:
      if (!report.native_eligible) return support::fail(not_eligible());
      if (report.structure_schema_version < 3)
        return support::fail(schema_error("generic structure schema v3 gate has not been observed"));
      break;
    case RowMigrationPhase::Dual:
      if (!report.native_eligible) return support::fail(not_eligible());
      if (!state->checkpoint)
        return support::fail(schema_error("dual transition requires a durable backfill checkpoint"));
      if (!state->checkpoint->complete || state->checkpoint->schema_revision != storage->schema_revision)
        return support::fail(schema_error("dual transition requires a complete current-revision backfill"));
      break;
    case RowMigrationPhase::Verified:
    case RowMigrationPhase::Native:
      RS_TRY(require_current_parity(db, database_id, *state, storage->schema_revision));
      break;
    default:
      break;  // Preflight and Shadow need only the report.
  }
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  if (target == RowMigrationPhase::Native) {
    auto st = db.prepare(
        "UPDATE _morva_databases SET storage_mode='native',updated_at=?2 WHERE database_id=?1 AND "
        "storage_mode='shadow'");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, database_id));
    RS_TRY(st->bind_int(2, *now));
    RS_TRY(st->run());
    if (db.changes() != 1) return support::fail(schema_error("native cutover storage mode is not shadow"));
  }
  RS_TRY(write_phase(db, database_id, target, *now));
  state->phase = target;
  return std::move(*state);
}

Result<RowMigrationState> run_advance(Db& db, std::string_view database_id, RowMigrationPhase target,
                                      const support::Clock& clock) {
  return in_immediate_tx(db, [&] { return advance(db, database_id, target, clock); });
}

Result<RowMigrationState> record_evidence(Db& db, const RowMigrationEvidence& evidence, bool relay_attested,
                                          const support::Clock& clock) {
  const auto trimmed = support::trim_unicode_space(evidence.database_id);
  if (trimmed.empty()) return support::fail(schema_error("migration evidence database id is required"));
  auto storage = schema::load_storage_state(db, trimmed);
  if (!storage) return support::fail(storage.error());
  const std::string_view id = evidence.database_id;
  auto state = load_state(db, id);
  if (!state) return support::fail(state.error());
  if (state->phase != RowMigrationPhase::Dual || storage->storage_mode != SqlStorageMode::Shadow)
    return support::fail(schema_error("migration evidence requires the dual shadow phase"));
  if (!state->checkpoint) return support::fail(schema_error("migration evidence requires a backfill checkpoint"));
  auto projection = projection_checkpoint(db, id);
  if (!projection) return support::fail(projection.error());
  if (!relay_attested) {
    return support::fail(schema_error(
        "migration evidence requires a relay-attested distinct-client projection proof; the generic schema gate is "
        "not such a proof"));
  }
  if (!state->checkpoint->complete || *projection != evidence.local || !checkpoints_match(evidence.local, evidence.peer) ||
      !evidence.notebook_gate_observed || !evidence.database_v3_gate_observed ||
      evidence.local.schema_revision != storage->schema_revision)
    return support::fail(schema_error("migration evidence does not prove gated two-client parity"));
  if (state->evidence) {
    if (*state->evidence == evidence) return std::move(*state);
    return support::fail(schema_error("migration evidence is immutable once persisted"));
  }
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  auto st = db.prepare(
      "INSERT INTO _morva_row_migration_evidence(database_id,local_checkpoint,peer_checkpoint,"
      "notebook_gate_observed,database_v3_gate_observed,updated_at) VALUES(?1,?2,?3,1,1,?4)");
  if (!st) return support::fail(st.error());
  const std::string local = support::json::write_text(evidence.local);
  const std::string peer = support::json::write_text(evidence.peer);
  RS_TRY(st->bind_text(1, id));
  RS_TRY(st->bind(2, SqlValue(support::Bytes(local.begin(), local.end()))));
  RS_TRY(st->bind(3, SqlValue(support::Bytes(peer.begin(), peer.end()))));
  RS_TRY(st->bind_int(4, *now));
  RS_TRY(st->run());
  state->evidence = evidence;
  return std::move(*state);
}

Result<RowMigrationState> run_record_evidence(Db& db, const RowMigrationEvidence& evidence, bool relay_attested,
                                              const support::Clock& clock) {
  return in_immediate_tx(db, [&] { return record_evidence(db, evidence, relay_attested, clock); });
}

}  // namespace morva::row_store::migration
