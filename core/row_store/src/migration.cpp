#include "morva/row_store/migration.h"

#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store {

namespace json = support::json;

namespace {

constexpr std::string_view kPhaseNames[] = {"legacy", "preflight", "gated_v3", "shadow", "dual", "verified", "native"};

std::string_view as_text(const support::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

std::optional<RowMigrationPhase> parse_migration_phase(std::string_view stored) {
  for (size_t i = 0; i < std::size(kPhaseNames); ++i) {
    if (kPhaseNames[i] == stored) return static_cast<RowMigrationPhase>(i);
  }
  return std::nullopt;
}

std::string_view migration_phase_name(RowMigrationPhase phase) { return kPhaseNames[static_cast<size_t>(phase)]; }

const json::Record<MigrationPreflightReport>& json_descriptor(std::type_identity<MigrationPreflightReport>) {
  using R = MigrationPreflightReport;
  static const json::Record<R> d(
      json::struct_name("MigrationPreflightReport"), json::kLenient,
      {json::required<&R::database_id>("databaseId"), json::optional<&R::resolved_notebook_id>("resolvedNotebookId"),
       json::required<&R::row_count>("rowCount"), json::required<&R::property_count>("propertyCount"),
       json::required<&R::invalid_value_count>("invalidValueCount"),
       json::required<&R::body_row_count>("bodyRowCount"),
       json::required<&R::formula_or_rollup_view_count>("formulaOrRollupViewCount"),
       json::required<&R::unsupported_filter_or_sort_count>("unsupportedFilterOrSortCount"),
       json::required<&R::structure_schema_version>("structureSchemaVersion"),
       json::required<&R::native_eligible>("nativeEligible"), json::required<&R::reasons>("reasons")});
  return d;
}

const json::Record<MigrationBackfillCheckpoint>& json_descriptor(std::type_identity<MigrationBackfillCheckpoint>) {
  using C = MigrationBackfillCheckpoint;
  static const json::Record<C> d(json::struct_name("MigrationBackfillCheckpoint"), json::kLenient,
                                 {json::optional<&C::last_row_id>("lastRowId"), json::required<&C::count>("count"),
                                  json::required<&C::canonical_hash>("canonicalHash"),
                                  json::required<&C::schema_revision>("schemaRevision"),
                                  json::optional<&C::snapshot_upto_seq>("snapshotUptoSeq"),
                                  json::required<&C::complete>("complete")});
  return d;
}

namespace migration {

Result<void> validate_checkpoint(const MigrationBackfillCheckpoint& c) {
  bool ok = c.schema_revision != 0 && c.canonical_hash.size() == 64;
  for (char ch : c.canonical_hash) {
    ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'));
  }
  if (c.count != 0) ok = ok && c.last_row_id && !c.last_row_id->empty();
  if (c.count == 0) ok = ok && !c.last_row_id;
  if (!ok) return support::fail(schema_error("invalid migration backfill checkpoint"));
  return {};
}

bool checkpoints_match(const MigrationBackfillCheckpoint& a, const MigrationBackfillCheckpoint& b) {
  return a.complete && b.complete && a.snapshot_upto_seq && b.snapshot_upto_seq && *a.snapshot_upto_seq >= 0 &&
         *b.snapshot_upto_seq >= 0 && a.snapshot_upto_seq == b.snapshot_upto_seq && a.last_row_id == b.last_row_id &&
         a.count == b.count && a.canonical_hash == b.canonical_hash && a.schema_revision == b.schema_revision;
}

bool evidence_proves_parity(const RowMigrationEvidence& e) {
  return e.notebook_gate_observed && e.database_v3_gate_observed && validate_checkpoint(e.local) &&
         validate_checkpoint(e.peer) && checkpoints_match(e.local, e.peer);
}

Result<void> validate_persisted_state(const RowMigrationState& s) {
  if (s.phase < RowMigrationPhase::Dual) return {};
  if (!s.checkpoint || !s.checkpoint->complete) {
    return support::fail(schema_error("persisted dual-or-later migration lacks a complete checkpoint"));
  }
  if (s.phase == RowMigrationPhase::Dual) return {};
  if (!s.evidence || !evidence_proves_parity(*s.evidence)) {
    return support::fail(schema_error("persisted verified-or-native migration lacks parity evidence"));
  }
  return {};
}

Result<std::optional<MigrationBackfillCheckpoint>> load_checkpoint(Db& db, std::string_view database_id) {
  auto st = db.prepare(
      "SELECT last_row_id,row_count,canonical_hash,schema_revision,snapshot_upto_seq,complete FROM "
      "_morva_row_backfill_checkpoints WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<MigrationBackfillCheckpoint>();
  auto last = st->get_optional_text(0);
  auto count = st->get_int(1);
  auto hash = st->get_text(2);
  auto rev = st->get_int(3);
  auto complete = st->get_int(5);
  if (!last) return support::fail(last.error());
  if (!count) return support::fail(count.error());
  if (!hash) return support::fail(hash.error());
  if (!rev) return support::fail(rev.error());
  if (!complete) return support::fail(complete.error());
  if (*count < 0) return support::fail(schema_error("negative backfill row count"));
  if (*rev < 0) return support::fail(schema_error("negative backfill schema revision"));
  if (*complete != 0 && *complete != 1) return support::fail(schema_error("invalid persisted backfill completion flag"));
  MigrationBackfillCheckpoint c{std::move(*last), static_cast<uint64_t>(*count), std::move(*hash),
                                static_cast<uint64_t>(*rev), std::nullopt, *complete == 1};
  if (!st->is_null(4)) {
    auto seq = st->get_int(4);
    if (!seq) return support::fail(seq.error());
    c.snapshot_upto_seq = *seq;
  }
  RS_TRY(validate_checkpoint(c));
  return std::optional<MigrationBackfillCheckpoint>(std::move(c));
}

Result<std::optional<RowMigrationEvidence>> load_evidence(Db& db, std::string_view database_id) {
  auto st = db.prepare(
      "SELECT local_checkpoint,peer_checkpoint,notebook_gate_observed,database_v3_gate_observed FROM "
      "_morva_row_migration_evidence WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<RowMigrationEvidence>();
  auto local = st->get_bytes(0);
  auto peer = st->get_bytes(1);
  auto nb = st->get_int(2);
  auto v3 = st->get_int(3);
  if (!local) return support::fail(local.error());
  if (!peer) return support::fail(peer.error());
  if (!nb) return support::fail(nb.error());
  if (!v3) return support::fail(v3.error());
  if ((*nb != 0 && *nb != 1) || (*v3 != 0 && *v3 != 1)) {
    return support::fail(schema_error("invalid persisted migration gate evidence"));
  }
  auto l = json::read_text<MigrationBackfillCheckpoint>(as_text(*local), json::kSyncRecords);
  if (!l) return support::fail(schema_error("invalid persisted local migration evidence"));
  auto p = json::read_text<MigrationBackfillCheckpoint>(as_text(*peer), json::kSyncRecords);
  if (!p) return support::fail(schema_error("invalid persisted peer migration evidence"));
  RS_TRY(validate_checkpoint(*l));
  RS_TRY(validate_checkpoint(*p));
  return std::optional<RowMigrationEvidence>(
      RowMigrationEvidence{std::string(database_id), std::move(*l), std::move(*p), *nb == 1, *v3 == 1});
}

Result<RowMigrationState> load_state(Db& db, std::string_view database_id) {
  if (auto r = schema::load_storage_state(db, database_id); !r) return support::fail(r.error());
  auto st = db.prepare("SELECT phase,preflight,reason FROM _morva_row_migrations WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  RowMigrationState state;
  state.database_id = std::string(database_id);
  if (!*row) {
    auto c = load_checkpoint(db, database_id);
    if (!c) return support::fail(c.error());
    if (*c) return support::fail(schema_error("legacy migration has orphaned checkpoint or evidence"));
    auto e = load_evidence(db, database_id);
    if (!e) return support::fail(e.error());
    if (*e) return support::fail(schema_error("legacy migration has orphaned checkpoint or evidence"));
    return state;
  }
  auto phase_text = st->get_text(0);
  if (!phase_text) return support::fail(phase_text.error());
  auto preflight = st->get_optional_blob(1);
  if (!preflight) return support::fail(preflight.error());
  if (*preflight) {
    auto report = json::read_text<MigrationPreflightReport>(as_text(**preflight), json::kSyncRecords);
    if (!report) return support::fail(schema_error("invalid persisted migration preflight"));
    state.preflight = std::move(*report);
  }
  auto phase = parse_migration_phase(*phase_text);
  if (!phase) return support::fail(schema_error("invalid persisted migration phase"));
  state.phase = *phase;
  auto reason = st->get_optional_text(2);
  if (!reason) return support::fail(reason.error());
  state.reason = std::move(*reason);
  auto c = load_checkpoint(db, database_id);
  if (!c) return support::fail(c.error());
  state.checkpoint = std::move(*c);
  auto e = load_evidence(db, database_id);
  if (!e) return support::fail(e.error());
  state.evidence = std::move(*e);
  RS_TRY(validate_persisted_state(state));
  return state;
}

}  // namespace migration
}  // namespace morva::row_store
