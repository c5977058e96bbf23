#include <limits>

#include "morva/row_store/clock.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store::migration {

namespace {

constexpr uint32_t kMaxNativeProperties = 512;

bool blank(const std::optional<std::string>& s) { return !s || support::trim_unicode_space(*s).empty(); }

std::string joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& c : codes) out += (out.empty() ? "" : ",") + c;
  return out;
}

Result<RowMigrationState> preflight_in_tx(Db& db, const MigrationPreflightInput& input,
                                          const support::Clock& clock) {
  auto storage = schema::load_storage_state(db, input.database_id);
  if (!storage) return support::fail(storage.error());
  auto loaded = load_state(db, input.database_id);
  if (!loaded) return support::fail(loaded.error());
  if (loaded->phase != RowMigrationPhase::Legacy) {
    if (!loaded->preflight) return support::fail(schema_error("persisted migration phase has no preflight evidence"));
    return std::move(*loaded);
  }
  if (storage->storage_mode == SqlStorageMode::Native)
    return support::fail(schema_error("native database is missing migration evidence"));
  {
    auto st = db.prepare("SELECT count(*) FROM _morva_columns WHERE database_id=?1 AND deleted_at IS NULL");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, input.database_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("missing property count"));
    auto count = st->get_int(0);
    if (!count) return support::fail(count.error());
    if (*count < 0 || *count > std::numeric_limits<uint32_t>::max() ||
        static_cast<uint32_t>(*count) != input.property_count)
      return support::fail(schema_error("preflight property count does not match persisted catalog"));
  }
  std::optional<std::string> notebook;
  if (!blank(input.notebook_id)) {
    notebook = input.notebook_id;
  } else if (!blank(input.default_notebook_id)) {
    notebook = input.default_notebook_id;
  }
  MigrationPreflightReport report{input.database_id,
                                  notebook,
                                  input.row_count,
                                  input.property_count,
                                  input.invalid_value_count,
                                  input.body_row_count,
                                  input.formula_or_rollup_view_count,
                                  input.unsupported_filter_or_sort_count,
                                  input.structure_schema_version,
                                  false,
                                  {}};
  auto& reasons = report.reasons;
  if (!notebook) reasons.emplace_back("missing_default_notebook");
  if (input.property_count > kMaxNativeProperties) reasons.emplace_back("property_limit_exceeded");
  if (input.invalid_value_count != 0) reasons.emplace_back("invalid_values");
  if (input.formula_or_rollup_view_count != 0) reasons.emplace_back("formula_or_rollup_view");
  if (input.unsupported_filter_or_sort_count != 0) reasons.emplace_back("unsupported_filter_or_sort");
  if (input.structure_schema_version < 3) reasons.emplace_back("structure_schema_below_v3");
  report.native_eligible = reasons.empty();
  if (notebook) {
    auto st = db.prepare("UPDATE _morva_databases SET notebook_id=COALESCE(notebook_id,?2) WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, input.database_id));
    RS_TRY(st->bind_text(2, *notebook));
    RS_TRY(st->run());
  }
  std::string stored = support::json::write_text(report);
  std::optional<std::string> reason;
  if (!reasons.empty()) reason = joined(reasons);
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  RowMigrationPhase phase = report.native_eligible ? RowMigrationPhase::Preflight : RowMigrationPhase::Shadow;
  auto st = db.prepare(
      "INSERT INTO _morva_row_migrations(database_id,phase,preflight,reason,checkpoint_id,updated_at) "
      "VALUES(?1,?2,?3,?4,NULL,?5)");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, input.database_id));
  RS_TRY(st->bind_text(2, migration_phase_name(phase)));
  RS_TRY(st->bind(3, SqlValue(support::Bytes(stored.begin(), stored.end()))));
  RS_TRY(st->bind(4, reason ? SqlValue(*reason) : SqlValue(SqlNull{})));
  RS_TRY(st->bind_int(5, *now));
  RS_TRY(st->run());
  RowMigrationState state;
  state.database_id = input.database_id;
  state.phase = phase;
  state.preflight = std::move(report);
  state.reason = std::move(reason);
  return state;
}

}  // namespace

Result<RowMigrationState> run_preflight(Db& db, const MigrationPreflightInput& input, const support::Clock& clock) {
  if (support::trim_unicode_space(input.database_id).empty())
    return support::fail(schema_error("migration preflight database id is required"));
  return in_immediate_tx(db, [&] { return preflight_in_tx(db, input, clock); });
}

}  // namespace morva::row_store::migration
