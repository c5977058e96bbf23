#pragma once
// The durable state of a database's move from legacy rows to native row
// storage: its phase, preflight report, backfill checkpoint and parity
// evidence, and the rules a stored state must satisfy.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"
#include "support/clock.h"
#include "support/json/json.h"

namespace morva::row_store {

// Forward-only, in this order.
enum class RowMigrationPhase : uint8_t { Legacy, Preflight, GatedV3, Shadow, Dual, Verified, Native };

std::optional<RowMigrationPhase> parse_migration_phase(std::string_view stored);
std::string_view migration_phase_name(RowMigrationPhase phase);

// The counters of the application's scan of a database's legacy structure.
struct MigrationPreflightInput {
  std::string database_id;
  std::optional<std::string> notebook_id;
  std::optional<std::string> default_notebook_id;
  uint64_t row_count = 0;
  uint32_t property_count = 0;
  uint64_t invalid_value_count = 0;
  uint64_t body_row_count = 0;
  uint32_t formula_or_rollup_view_count = 0;
  uint32_t unsupported_filter_or_sort_count = 0;
  uint32_t structure_schema_version = 0;
};

// One bounded step of copying a database's legacy rows into its table.
struct MigrationBackfillBatch {
  std::string database_id;
  uint64_t schema_revision = 0;
  std::optional<int64_t> snapshot_upto_seq;
  std::vector<ShadowRow> rows;
  bool complete = false;
};

struct MigrationPreflightReport {
  std::string database_id;
  std::optional<std::string> resolved_notebook_id;
  uint64_t row_count = 0;
  uint32_t property_count = 0;
  uint64_t invalid_value_count = 0;
  uint64_t body_row_count = 0;
  uint32_t formula_or_rollup_view_count = 0;
  uint32_t unsupported_filter_or_sort_count = 0;
  uint32_t structure_schema_version = 0;
  bool native_eligible = false;
  std::vector<std::string> reasons;
  friend bool operator==(const MigrationPreflightReport&, const MigrationPreflightReport&) = default;
};

// A prefix of a database's rows in row-id order.
struct MigrationBackfillCheckpoint {
  std::optional<std::string> last_row_id;
  uint64_t count = 0;
  std::string canonical_hash;
  uint64_t schema_revision = 0;
  std::optional<int64_t> snapshot_upto_seq;
  bool complete = false;
  friend bool operator==(const MigrationBackfillCheckpoint&, const MigrationBackfillCheckpoint&) = default;
};

struct RowMigrationEvidence {
  std::string database_id;
  MigrationBackfillCheckpoint local;
  MigrationBackfillCheckpoint peer;
  bool notebook_gate_observed = false;
  bool database_v3_gate_observed = false;
  friend bool operator==(const RowMigrationEvidence&, const RowMigrationEvidence&) = default;
};

struct RowMigrationState {
  std::string database_id;
  RowMigrationPhase phase = RowMigrationPhase::Legacy;
  std::optional<MigrationPreflightReport> preflight;
  std::optional<std::string> reason;
  std::optional<MigrationBackfillCheckpoint> checkpoint;
  std::optional<RowMigrationEvidence> evidence;
};

const support::json::Record<MigrationPreflightReport>& json_descriptor(std::type_identity<MigrationPreflightReport>);
const support::json::Record<MigrationBackfillCheckpoint>& json_descriptor(
    std::type_identity<MigrationBackfillCheckpoint>);

namespace migration {

Result<void> validate_checkpoint(const MigrationBackfillCheckpoint& c);
bool checkpoints_match(const MigrationBackfillCheckpoint& a, const MigrationBackfillCheckpoint& b);
bool evidence_proves_parity(const RowMigrationEvidence& e);
Result<void> validate_persisted_state(const RowMigrationState& state);

Result<std::optional<MigrationBackfillCheckpoint>> load_checkpoint(Db& db, std::string_view database_id);
Result<std::optional<RowMigrationEvidence>> load_evidence(Db& db, std::string_view database_id);
// Loaded and validated; Legacy for a database without a migration row.
Result<RowMigrationState> load_state(Db& db, std::string_view database_id);

inline constexpr size_t kMaxBackfillRows = 5000;
Result<void> validate_backfill_batch(const MigrationBackfillBatch& batch);
Result<std::string> canonical_row_bytes(const ShadowRow& row);
std::string digest_to_hex(support::ByteView bytes);
// An absent snapshot sequence hashes differently from every present one.
Result<std::string> backfill_input_hash(const MigrationBackfillBatch& batch);
Result<MigrationBackfillCheckpoint> next_checkpoint(const std::optional<MigrationBackfillCheckpoint>& previous,
                                                    const MigrationBackfillBatch& batch);
// Requires: an open write transaction, committed by the caller on success.
Result<RowMigrationState> backfill(Db& db, const MigrationBackfillBatch& batch,
                                   const support::Clock& clock = support::SystemClock::instance());
// BEGIN IMMEDIATE, backfill, COMMIT (or ROLLBACK).
Result<RowMigrationState> run_backfill(Db& db, const MigrationBackfillBatch& batch,
                                       const support::Clock& clock = support::SystemClock::instance());

// Decides once whether the database may reach native storage and stores the
// report with the phase Preflight (eligible) or Shadow (not). A database
// that already has a migration row gets its stored state back unchanged.
Result<RowMigrationState> run_preflight(Db& db, const MigrationPreflightInput& input,
                                        const support::Clock& clock = support::SystemClock::instance());

// A stored value of a live column as a canonical typed value; a blob or a
// non-finite real is refused.
Result<RowValue> projection_value(const SqlValue& stored, LogicalType type);
// What the physical table holds now, chained in row-id order at the
// relay-confirmed horizon. Reads only; needs the dual shadow phase, an empty
// outbox and the row cursor at the horizon.
Result<MigrationBackfillCheckpoint> projection_checkpoint(Db& db, std::string_view database_id);

// One forward step of the phase. Requires an open write transaction,
// committed by the caller on success.
Result<RowMigrationState> advance(Db& db, std::string_view database_id, RowMigrationPhase target,
                                  const support::Clock& clock = support::SystemClock::instance());
// BEGIN IMMEDIATE, advance, COMMIT (or ROLLBACK).
Result<RowMigrationState> run_advance(Db& db, std::string_view database_id, RowMigrationPhase target,
                                      const support::Clock& clock = support::SystemClock::instance());

// Stores parity evidence once. Only a relay attestation can vouch for the
// peer's checkpoint: without `relay_attested` the call always refuses.
// Requires an open write transaction, committed by the caller on success.
Result<RowMigrationState> record_evidence(Db& db, const RowMigrationEvidence& evidence, bool relay_attested,
                                          const support::Clock& clock = support::SystemClock::instance());
Result<RowMigrationState> run_record_evidence(Db& db, const RowMigrationEvidence& evidence, bool relay_attested,
                                              const support::Clock& clock = support::SystemClock::instance());

}  // namespace migration
}  // namespace morva::row_store
