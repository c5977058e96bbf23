#include "morva/row_store/apply.h"

#include <unordered_map>

#include "morva/row_store/batch.h"
#include "morva/row_store/batch_json.h"
#include "morva/row_store/clock.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/physical_writes.h"
#include "morva/row_store/register_codec.h"
#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store {
namespace {

constexpr size_t kRegisterReadChunk = 500;
constexpr size_t kPendingRowsFlush = 999;

bool is_deleted(const RegisterState& r) { return r.deletion && r.deletion->deleted; }

// Row operations on a database that is not native: only in a proven dual
// migration (complete backfill at the batch's revision, no evidence yet).
Result<bool> dual_migration_allows(Db& db, const std::string& database_id, uint64_t revision) {
  auto storage = schema::load_storage_state(db, database_id);
  if (!storage) return support::fail(storage.error());
  auto state = migration::load_state(db, database_id);
  if (!state) return support::fail(state.error());
  return storage->schema_revision == revision && state->phase == RowMigrationPhase::Dual && state->checkpoint &&
         state->checkpoint->complete && state->checkpoint->schema_revision == revision && !state->evidence;
}

Result<LiveColumns> live_columns(Db& db, const std::string& database_id) {
  auto st = db.prepare(
      "SELECT property_id,sql_name,logical_type FROM _morva_columns WHERE database_id=?1 AND deleted_at IS NULL");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  LiveColumns out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto id = st->get_text(0);
    auto sql = st->get_text(1);
    auto lt = st->get_text(2);
    if (!id) return support::fail(id.error());
    if (!sql) return support::fail(sql.error());
    if (!lt) return support::fail(lt.error());
    auto type = schema::logical_type_from_str(*lt);
    if (!type) return support::fail(type.error());
    out[std::move(*id)] = LiveColumn{std::move(*sql), *type};
  }
  return out;
}

Result<std::unordered_map<std::string, RegisterState>> read_registers(Db& db, const RowOpBatch& batch) {
  std::unordered_map<std::string, RegisterState> out;
  for (size_t start = 0; start < batch.changes.size(); start += kRegisterReadChunk) {
    size_t n = std::min(kRegisterReadChunk, batch.changes.size() - start);
    std::string sql = "SELECT row_id,versions,deleted_stamp FROM _morva_row_state WHERE database_id=?1 AND row_id IN (";
    for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto st = db.prepare(sql);
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, batch.databaseId));
    for (size_t i = 0; i < n; ++i) RS_TRY(st->bind_text(static_cast<int>(i + 2), batch.changes[start + i].rowId));
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto id = st->get_text(0);
      auto versions = st->get_bytes(1);
      auto deleted = st->get_optional_blob(2);
      if (!id) return support::fail(id.error());
      if (!versions) return support::fail(versions.error());
      if (!deleted) return support::fail(deleted.error());
      std::optional<support::ByteView> del;
      if (*deleted) del = support::ByteView(**deleted);
      auto reg = decode_row_register(*versions, del);
      if (!reg) return support::fail(reg.error());
      out[std::move(*id)] = std::move(*reg);
    }
  }
  return out;
}

// Stores a write in the register when it wins. "_created_at" keeps the
// earliest stamp, every other field the latest.
bool merge_field(RegisterState& reg, const std::string& field_id, const FieldStamp& stamp, const RowValue& value) {
  auto it = reg.fields.find(field_id);
  if (it != reg.fields.end()) {
    auto order = stamp_cmp(stamp, it->second);
    bool wins = field_id == "_created_at" ? order < 0 : order > 0;
    if (!wins) return false;
    it->second = stamp;
  } else {
    reg.fields.emplace(field_id, stamp);
  }
  reg.values[field_id] = value;
  return true;
}

// The physical row of a live register: every stored value with a live
// column, "_created_at" from the register, "_updated_at" explicit or the
// highest stamp. Values of properties no longer in the schema have no
// column and stay only in the register.
Result<ColumnUpdates> row_projection(const RegisterState& reg, const PreparedColumns& columns) {
  ColumnUpdates out;
  out.reserve(reg.values.size() + 1);
  for (const auto& [field, value] : reg.values) {
    auto it = columns.find(field);
    if (it == columns.end() || it->second.kind == PreparedColumn::Kind::NoColumn) continue;
    auto v = prepared_field_value(it->second, value);
    if (!v) return support::fail(v.error());
    out.emplace_back(it->second.quoted, std::move(*v));
  }
  if (!reg.values.count("_updated_at")) {
    uint64_t latest = reg.deletion ? reg.deletion->stamp.hlc : 0;
    for (const auto& [field, stamp] : reg.fields) latest = std::max(latest, stamp.hlc);
    out.emplace_back(columns.at("_updated_at").quoted, SqlValue(static_cast<int64_t>(latest)));
  }
  return out;
}

}  // namespace

Result<RowApplyResult> apply_row_batch_in_tx(std::optional<int64_t> relay_seq, Db& db, const RowOpBatch& batch,
                                             bool local, const support::Clock& clock) {
  const int64_t hlc = static_cast<int64_t>(batch.hlc);
  // 1. The database and its stored revision.
  std::string sql_name, storage_mode;
  uint64_t stored_revision = 0;
  {
    auto st = db.prepare("SELECT sql_name,schema_revision,storage_mode FROM _morva_databases WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, batch.databaseId));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("row batch database is not reconciled"));
    auto name = st->get_text(0);
    auto rev = st->get_int(1);
    auto mode = st->get_text(2);
    if (!name) return support::fail(name.error());
    if (!rev) return support::fail(rev.error());
    if (!mode) return support::fail(mode.error());
    if (*rev < 0) return support::fail(schema_error("negative persisted schema revision"));
    sql_name = std::move(*name);
    storage_mode = std::move(*mode);
    stored_revision = static_cast<uint64_t>(*rev);
  }
  // 2. Storage gate.
  if (storage_mode != "native") {
    auto allowed = dual_migration_allows(db, batch.databaseId, batch.schemaRevision);
    if (!allowed) return support::fail(allowed.error());
    if (!*allowed) return support::fail(schema_error("row operations require native storage or proven dual migration"));
  }
  // 3. Revision.
  if (batch.schemaRevision != stored_revision) {
    return support::fail(schema_error("row batch schema revision " + std::to_string(batch.schemaRevision) +
                                      " does not match current revision " + std::to_string(stored_revision)));
  }
  RowApplyResult result;
  result.database_id = batch.databaseId;
  result.generation = relay_seq ? static_cast<uint64_t>(*relay_seq) : batch.hlc;
  auto duplicate = [&] {
    result.duplicate = true;
    return result;
  };
  // 4. A remote op applied before changes nothing.
  if (relay_seq) {
    auto st = db.prepare("SELECT 1 FROM _morva_applied_ops WHERE database_id=?1 AND op_id=?2");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, batch.databaseId));
    RS_TRY(st->bind_text(2, batch.opId));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (*row) return duplicate();
  }
  // 5. Columns and field checks.
  auto live = live_columns(db, batch.databaseId);
  if (!live) return support::fail(live.error());
  const PreparedColumns columns = prepare_batch_columns(*live);
  auto checked = validate_batch_fields(batch, columns);
  if (!checked) return support::fail(checked.error());
  // 6. Stored registers.
  auto registers = read_registers(db, batch);
  if (!registers) return support::fail(registers.error());
  // 7. Record the remote op.
  if (relay_seq) {
    auto st = db.prepare(
        "INSERT INTO _morva_applied_ops(database_id,op_id,relay_seq) VALUES(?1,?2,?3) "
        "ON CONFLICT(database_id,op_id) DO NOTHING");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, batch.databaseId));
    RS_TRY(st->bind_text(2, batch.opId));
    RS_TRY(st->bind_int(3, *relay_seq));
    RS_TRY(st->run());
    if (db.changes() == 0) return duplicate();
  }
  // 8. Walk the changes.
  const std::string table = schema::quote_identifier(sql_name);
  const FieldStamp batch_stamp{batch.hlc, batch.actorPub, batch.opId};
  const RowValue created_value{RowValueKind::kInteger, std::to_string(hlc)};
  PendingUpserts upserts;
  size_t pending_rows = 0;
  ShapeCache shape_cache;
  std::vector<PendingRowState> states;
  std::vector<std::string> written;
  for (const auto& change : batch.changes) {
    RegisterState reg;
    if (auto it = registers->find(change.rowId); it != registers->end()) reg = std::move(it->second);
    bool changed = false;
    bool deleted_now = false;
    if (change.deletion && (!reg.deletion || stamp_cmp(change.deletion->stamp, reg.deletion->stamp) > 0)) {
      deleted_now = change.deletion->deleted && !is_deleted(reg);
      reg.deletion = change.deletion;
      changed = true;
    }
    for (const auto& f : change.fields) changed |= merge_field(reg, f.fieldId, f.stamp, f.value);
    changed |= merge_field(reg, "_created_at", batch_stamp, created_value);
    if (!changed) continue;

    if (is_deleted(reg)) {
      if (deleted_now) {
        auto st = db.prepare("DELETE FROM " + table + " WHERE \"_id\"=?1");
        if (!st) return support::fail(st.error());
        RS_TRY(st->bind_text(1, change.rowId));
        RS_TRY(st->run());
      }
    } else {
      auto updates = row_projection(reg, columns);
      if (!updates) return support::fail(updates.error());
      dedupe_field_updates(*updates);
      written.clear();
      for (const auto& u : *updates) written.push_back(*u.first);
      auto shape = physical_upsert_shape(written, shape_cache);
      std::vector<SqlValue> values;
      values.reserve(shape->columns_per_row);
      values.emplace_back(change.rowId);
      values.emplace_back(std::string());
      values.emplace_back(change.rowId);
      values.emplace_back(hlc);
      values.emplace_back(hlc);
      for (auto& [col, value] : *updates) {
        if (*col == "\"_title\"") {
          values[1] = std::move(value);
        } else if (*col == "\"_sort_key\"") {
          values[2] = std::move(value);
        } else if (*col == "\"_created_at\"") {
          values[3] = std::move(value);
        } else if (*col == "\"_updated_at\"") {
          values[4] = std::move(value);
        } else {
          values.push_back(std::move(value));
        }
      }
      auto& buffer = upserts[shape->column_list];
      if (!buffer.shape) buffer.shape = shape;
      auto per = buffer.rows_per_statement();
      if (!per) return support::fail(per.error());
      buffer.rows.push_back(std::move(values));
      ++pending_rows;
      if (buffer.rows.size() >= *per) {
        pending_rows -= buffer.rows.size();
        RS_TRY(flush_physical_upsert(db, table, buffer));
      }
      if (pending_rows > kPendingRowsFlush) {
        RS_TRY(flush_all_physical_upserts(db, table, upserts));
        pending_rows = 0;
      }
    }
    auto blob = register_codec::encode(reg);
    if (!blob) return support::fail(blob.error());
    PendingRowState entry{change.rowId, std::move(*blob), std::nullopt};
    if (reg.deletion) entry.deleted_stamp = deletion_to_json(*reg.deletion);
    states.push_back(std::move(entry));
    if (states.size() == kRowStateFlushRows) RS_TRY(flush_row_state(db, batch.databaseId, batch.opId, states));
    result.changed_row_ids.push_back(change.rowId);
  }
  // 10. What is still buffered.
  RS_TRY(flush_all_physical_upserts(db, table, upserts));
  RS_TRY(flush_row_state(db, batch.databaseId, batch.opId, states));
  // 11. Queue a local batch for the room.
  if (local) {
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    std::string payload = batch_to_json(batch);
    auto st = db.prepare(
        "INSERT INTO _morva_outbox(op_id,database_id,payload,created_at,attempts) VALUES(?1,?2,?3,?4,0) "
        "ON CONFLICT(op_id) DO NOTHING");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, batch.opId));
    RS_TRY(st->bind_text(2, batch.databaseId));
    RS_TRY(st->bind(3, SqlValue(support::Bytes(payload.begin(), payload.end()))));
    RS_TRY(st->bind_int(4, *now));
    RS_TRY(st->run());
  }
  return result;
}

Result<RowApplyResult> apply_row_batch(std::optional<int64_t> relay_seq, Db& db, const RowOpBatch& batch, bool local,
                                       const support::Clock& clock) {
  RS_TRY(validate_batch_shape(batch, relay_seq));
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto result = apply_row_batch_in_tx(relay_seq, db, batch, local, clock);
  if (!result) return result;  // the transaction rolls back
  RS_TRY(tx->commit());
  return result;
}

}  // namespace morva::row_store
