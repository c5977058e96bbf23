// The projection checkpoint: what a database's physical table holds now,
// in the same canonical row form the backfill chains, so that two devices
// can compare their tables at one relay-confirmed horizon.
#include <cmath>
#include <limits>

#include "chain.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/window.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store::migration {

namespace {

// Every device of a vault must use these; they differ from the backfill's,
// so a projection never carries a backfill's hash.
constexpr ChainLabels kProjectionChain{"morva-row-projection-chain-initial-v1", "morva-row-projection-chain-row-v1"};
static_assert(kProjectionChain.initial.size() == 37 && kProjectionChain.row.size() == 33);

RowStoreError non_canonical() { return schema_error("projection contains a non-canonical typed row value"); }

// A single-row lookup: the first column of the first row, if any.
template <class Read>
auto lookup(Db& db, const char* sql, std::string_view key, Read read)
    -> Result<std::optional<typename std::invoke_result_t<Read, const Stmt&>::value_type>> {
  using T = typename std::invoke_result_t<Read, const Stmt&>::value_type;
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, key));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<T>();
  auto v = read(*st);
  if (!v) return support::fail(v.error());
  return std::optional<T>(std::move(*v));
}

}  // namespace

Result<RowValue> projection_value(const SqlValue& stored, LogicalType type) {
  if (std::holds_alternative<SqlNull>(stored)) return RowValue{};
  if (const auto* n = std::get_if<int64_t>(&stored)) {
    if (type == LogicalType::Checkbox && (*n == 0 || *n == 1))
      return RowValue{RowValueKind::kBoolean, std::string(*n ? "1" : "0")};
    return RowValue{RowValueKind::kInteger, std::to_string(*n)};
  }
  if (const auto* x = std::get_if<double>(&stored)) {
    if (!std::isfinite(*x)) return support::fail(non_canonical());
    return RowValue{RowValueKind::kReal, window::plain_real_text(*x)};
  }
  if (const auto* s = std::get_if<std::string>(&stored)) {
    const bool json = type == LogicalType::MultiSelect || type == LogicalType::Relation;
    return RowValue{json ? RowValueKind::kJson : RowValueKind::kText, *s};
  }
  return support::fail(non_canonical());
}

Result<MigrationBackfillCheckpoint> projection_checkpoint(Db& db, std::string_view database_id) {
  auto storage = schema::load_storage_state(db, database_id);
  if (!storage) return support::fail(storage.error());
  auto state = load_state(db, database_id);
  if (!state) return support::fail(state.error());
  if (storage->storage_mode != SqlStorageMode::Shadow ||
      (state->phase != RowMigrationPhase::Dual && state->phase != RowMigrationPhase::Verified))
    return support::fail(schema_error("projection checkpoint requires the dual shadow migration"));

  auto horizon = lookup(db, "SELECT relay_seq FROM _morva_row_migration_horizons WHERE database_id=?1", database_id,
                        [](const Stmt& s) { return s.get_int(0); });
  if (!horizon) return support::fail(horizon.error());
  if (!*horizon) return support::fail(schema_error("projection checkpoint requires a relay-confirmed sync horizon"));
  if (**horizon < 0) return support::fail(schema_error("migration sync horizon is negative"));

  auto pending = lookup(db, "SELECT count(*) FROM _morva_outbox WHERE database_id=?1", database_id,
                        [](const Stmt& s) { return s.get_int(0); });
  if (!pending) return support::fail(pending.error());
  if (pending->value_or(0) != 0)
    return support::fail(schema_error("projection checkpoint requires an empty row outbox"));

  struct Room {
    std::string table;
    std::string room;
  };
  auto room = lookup(db, "SELECT sql_name,sync_room_id FROM _morva_databases WHERE database_id=?1", database_id,
                     [](const Stmt& s) -> Result<Room> {
                       auto table = s.get_text(0);
                       auto id = s.get_text(1);
                       if (!table) return support::fail(table.error());
                       if (!id) return support::fail(id.error());
                       return Room{std::move(*table), std::move(*id)};
                     });
  if (!room) return support::fail(room.error());
  if (!*room) return support::fail(schema_error("projection checkpoint database is not reconciled"));
  if (support::trim_unicode_space((*room)->room).empty())
    return support::fail(schema_error("projection checkpoint database has no row room"));

  auto cursor = lookup(db, "SELECT last_seq FROM _morva_sync_cursors WHERE room_id=?1", (*room)->room,
                       [](const Stmt& s) { return s.get_int(0); });
  if (!cursor) return support::fail(cursor.error());
  if (!*cursor) return support::fail(schema_error("projection checkpoint requires a durable row sync cursor"));
  if (**cursor != **horizon)
    return support::fail(schema_error("projection checkpoint cursor is not at its confirmed relay horizon"));

  auto columns = schema::load_live_columns(db, database_id, schema::LiveColumnOrder::PropertyId);
  if (!columns) return support::fail(columns.error());
  RS_TRY(schema::validate_persisted_name((*room)->table, "db_"));
  std::string sql = "SELECT \"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"";
  for (const auto& c : *columns) sql += "," + schema::quote_identifier(c.sql_name);
  sql += " FROM " + schema::quote_identifier((*room)->table) + " ORDER BY \"_id\"";
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());

  MigrationBackfillCheckpoint out;
  auto value = chain_start(kProjectionChain);
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto head = window::read_row_head(*st);
    if (!head) return support::fail(head.error());
    ShadowRow projected{head->id, std::string(database_id), std::move(head->title), std::move(head->sort_key),
                        head->created_at, head->updated_at, false, {}};
    projected.values.reserve(columns->size());
    for (size_t k = 0; k < columns->size(); ++k) {
      auto cell = projection_value(st->column(static_cast<int>(k + 5)), (*columns)[k].logical_type);
      if (!cell) return support::fail(cell.error());
      projected.values.push_back({(*columns)[k].property_id, std::move(*cell)});
    }
    auto canonical = canonical_row_bytes(projected);
    if (!canonical) return support::fail(canonical.error());
    value = chain_step(kProjectionChain, value, *canonical);
    if (out.count == std::numeric_limits<uint64_t>::max())
      return support::fail(schema_error("projection checkpoint row count overflow"));
    ++out.count;
    out.last_row_id = std::move(head->id);
  }
  out.canonical_hash = digest_to_hex(value);
  out.schema_revision = storage->schema_revision;
  out.snapshot_upto_seq = **horizon;
  out.complete = true;
  RS_TRY(validate_checkpoint(out));
  return out;
}

}  // namespace morva::row_store::migration
