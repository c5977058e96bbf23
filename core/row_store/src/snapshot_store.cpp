#include <cmath>
#include <limits>

#include "morva/row_store/apply.h"
#include "morva/row_store/batch_json.h"
#include "morva/row_store/physical_writes.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/snapshot.h"
#include "morva/row_store/window.h"
#include "support/encoding.h"
#include "support/uuid.h"
#include "try.h"

namespace morva::row_store::snapshot {

using schema::quote_identifier;
using schema::row_value_to_sql;
using schema::validate_persisted_name;

namespace {

constexpr size_t kStageRowsPerFlush = 500;
constexpr std::string_view kStagePrefix = "__morva_snapshot_stage_";

RowValueKind kind_of(codecs::RowValueKind k) { return static_cast<RowValueKind>(static_cast<uint8_t>(k)); }

}  // namespace

Result<SnapshotSource> load_snapshot_source(Db& db, std::string_view database_id,
                                            std::optional<uint64_t> expected_revision) {
  if (database_id.empty()) return support::fail(snapshot_error("snapshot database id is empty"));
  SnapshotSource source;
  {
    auto st = db.prepare("SELECT sql_name,schema_revision,storage_mode FROM _morva_databases WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, database_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(snapshot_error("snapshot database is not reconciled"));
    auto name = st->get_text(0);
    auto revision = st->get_int(1);
    auto mode = st->get_text(2);
    if (!name) return support::fail(name.error());
    if (!revision) return support::fail(revision.error());
    if (!mode) return support::fail(mode.error());
    if (*revision < 0) return support::fail(snapshot_error("negative schema revision"));
    source.table = *name;
    source.schema_revision = static_cast<uint64_t>(*revision);
    if (*mode != "native" || (expected_revision && *expected_revision != source.schema_revision))
      return support::fail(snapshot_error("snapshot database mode or revision is stale"));
  }
  RS_TRY(validate_persisted_name(source.table, "db_"));
  auto live = schema::load_live_columns(db, database_id, schema::LiveColumnOrder::PropertyId);
  if (!live) return support::fail(live.error());
  for (auto& c : *live) {
    RS_TRY(validate_persisted_name(c.sql_name, "c_"));
    source.columns.push_back(SnapshotColumn{std::move(c.property_id), std::move(c.sql_name)});
  }
  return source;
}

std::string select_list(const SnapshotSource& source) {
  std::string out = R"("_id","_title","_sort_key","_created_at","_updated_at")";
  for (const auto& c : source.columns) out += "," + quote_identifier(c.sql_name);
  return out;
}

Result<RowPageRecord> read_record(const Stmt& row, const std::vector<SnapshotColumn>& columns) {
  RowPageRecord rec;
  for (size_t i = 0; i < columns.size(); ++i) {
    SqlValue v = row.column(static_cast<int>(5 + i));
    codecs::RowValue value;
    if (std::holds_alternative<SqlNull>(v)) {
      value.kind = codecs::RowValueKind::kNull;
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      value = {codecs::RowValueKind::kInteger, std::to_string(*n)};
    } else if (auto* d = std::get_if<double>(&v); d && std::isfinite(*d)) {
      value = {codecs::RowValueKind::kReal, window::plain_real_text(*d)};
    } else if (auto* s = std::get_if<std::string>(&v)) {
      value = {codecs::RowValueKind::kText, *s};
    } else {
      return support::fail(snapshot_error("snapshot contains unsupported SQL value"));
    }
    rec.cells.push_back({columns[i].property_id, std::move(value)});
  }
  auto head = window::read_row_head(row);
  if (!head) return support::fail(head.error());
  rec.rowId = std::move(head->id);
  rec.title = std::move(head->title);
  rec.sortKey = std::move(head->sort_key);
  rec.createdAt = head->created_at;
  rec.updatedAt = head->updated_at;
  return rec;
}

Result<ExportedSnapshot> export_snapshot(Db& db, std::string_view database_id, int64_t upto_seq,
                                         const crypto::Key& wire_key, const UploadStep& upload) {
  if (upto_seq < 0) return support::fail(snapshot_error("snapshot sequence cannot be negative"));
  auto source = load_snapshot_source(db, database_id, std::nullopt);
  if (!source) return support::fail(source.error());
  auto st = db.prepare("SELECT " + select_list(*source) + " FROM " + quote_identifier(source->table) +
                       R"( ORDER BY "_id" ASC)");
  if (!st) return support::fail(st.error());
  RowSnapshotManifest manifest{1, std::string(database_id), source->schema_revision, upto_seq, 0, {}};
  std::vector<RowPageRecord> rows;
  uint64_t length = 0;
  uint64_t chunks_closed = 0;
  uint64_t base = empty_plain_len(database_id, source->schema_revision, upto_seq, 0);
  auto close_chunk = [&]() -> Result<void> {
    auto sealed = seal_chunk(database_id, source->schema_revision, upto_seq, static_cast<uint32_t>(chunks_closed),
                             rows, wire_key);
    if (!sealed) return support::fail(sealed.error());
    auto blob_id = upload(*sealed);
    if (!blob_id) return support::fail(blob_id.error());
    sealed->descriptor.blobId = std::move(*blob_id);
    if (manifest.rowCount > std::numeric_limits<uint64_t>::max() - rows.size())
      return support::fail(snapshot_error("snapshot row count overflow"));
    manifest.rowCount += rows.size();
    manifest.chunks.push_back(std::move(sealed->descriptor));
    rows.clear();
    ++chunks_closed;
    return {};
  };
  constexpr uint64_t kIndexLimit = uint64_t{1} << 32;
  for (;;) {
    auto has = st->step();
    if (!has) return support::fail(has.error());
    if (!*has) break;
    auto rec = read_record(*st, source->columns);
    if (!rec) return support::fail(rec.error());
    uint64_t l = encode_record(*rec).size();
    uint64_t would = rows.empty() ? l : length + 1 + l;
    if (rows.size() < kMaxChunkRows && base + would <= kMaxChunkPlaintext) {
      rows.push_back(std::move(*rec));
      length = would;
      continue;
    }
    if (rows.empty()) return support::fail(snapshot_error("one row exceeds the 8 MiB snapshot chunk limit"));
    RS_TRY(close_chunk());
    if (chunks_closed >= kIndexLimit) return support::fail(snapshot_error("too many snapshot chunks"));
    base = empty_plain_len(database_id, source->schema_revision, upto_seq, static_cast<uint32_t>(chunks_closed));
    if (base + l > kMaxChunkPlaintext)
      return support::fail(snapshot_error("one row exceeds the 8 MiB snapshot chunk limit"));
    rows.push_back(std::move(*rec));
    length = l;
  }
  if (!rows.empty()) {
    if (chunks_closed >= kIndexLimit) return support::fail(snapshot_error("too many snapshot chunks"));
    RS_TRY(close_chunk());
  }
  auto sealed = seal_manifest(manifest, wire_key);
  if (!sealed) return support::fail(sealed.error());
  return ExportedSnapshot{std::move(manifest), std::move(*sealed)};
}

bool is_snapshot_stage_name(std::string_view name) {
  if (name.size() != kStagePrefix.size() + 32 || !name.starts_with(kStagePrefix)) return false;
  // Any 32 hexadecimal digits, in either case, spell a UUID.
  for (char c : name.substr(kStagePrefix.size()))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Result<std::vector<SqlValue>> record_values(const RowPageRecord& row, const std::vector<SnapshotColumn>& columns) {
  RS_TRY(validate_record(row));
  std::unordered_map<std::string_view, const codecs::RowValue*> cells;
  for (const auto& c : row.cells) cells.emplace(c.propertyId, &c.value);
  std::vector<SqlValue> out{row.rowId, row.title, row.sortKey, row.createdAt, row.updatedAt};
  if (cells.size() != columns.size())
    return support::fail(snapshot_error("snapshot cells do not match the current schema"));
  for (const auto& col : columns) {
    auto it = cells.find(col.property_id);
    if (it == cells.end()) return support::fail(snapshot_error("snapshot cells do not match the current schema"));
    auto v = row_value_to_sql(RowValue{kind_of(it->second->kind), it->second->value});
    if (!v) return support::fail(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

namespace {

// Multi-row inserts into the stage table. The rows per statement follow
// the row width so that no statement exceeds the host-parameter limit.
struct StageWriter {
  Db& db;
  std::string prefix;
  size_t columns;
  size_t rows_per_statement;
  std::vector<SqlValue> pending;
  size_t pending_rows = 0;

  Result<void> flush() {
    if (pending_rows == 0) return {};
    std::string group = "(";
    for (size_t c = 0; c < columns; ++c) group += c == 0 ? "?" : ",?";
    group += ")";
    std::string sql = prefix;
    for (size_t r = 0; r < pending_rows; ++r) sql += (r == 0 ? "" : ",") + group;
    auto st = db.prepare(sql);
    if (!st) return support::fail(st.error());
    for (size_t i = 0; i < pending.size(); ++i) RS_TRY(st->bind(static_cast<int>(i + 1), pending[i]));
    RS_TRY(st->run());
    pending.clear();
    pending_rows = 0;
    return {};
  }
  Result<void> add(std::vector<SqlValue> values) {
    for (auto& v : values) pending.push_back(std::move(v));
    if (++pending_rows >= rows_per_statement) return flush();
    return {};
  }
};

Result<void> stage_chunks(Db& db, StageWriter& writer, const SnapshotSource& source,
                          const RowSnapshotManifest& manifest, const crypto::Key& wire_key,
                          const DownloadStep& download) {
  SeenNonces seen;
  std::optional<std::string> previous;
  uint64_t imported = 0;
  for (const auto& d : manifest.chunks) {
    if (!d.blobId) return support::fail(snapshot_error("snapshot chunk has no blob id"));
    auto content = download(*d.blobId);
    if (!content) return support::fail(snapshot_error("snapshot chunk download failed: " + content.error()));
    auto chunk = read_chunk_blob(*content);
    if (!chunk) return support::fail(chunk.error());
    auto rows = open_chunk(manifest, d, *chunk, wire_key, seen);
    if (!rows) return support::fail(rows.error());
    for (const auto& row : *rows) {
      RS_TRY(validate_record(row));
      if (previous && !(row.rowId > *previous))
        return support::fail(snapshot_error("snapshot rows are not strictly sorted by id"));
      previous = row.rowId;
      auto values = record_values(row, source.columns);
      if (!values) return support::fail(values.error());
      RS_TRY(writer.add(std::move(*values)));
      if (imported == std::numeric_limits<uint64_t>::max())
        return support::fail(snapshot_error("snapshot row count overflow"));
      ++imported;
    }
  }
  (void)db;
  RS_TRY(writer.flush());
  if (imported != manifest.rowCount) return support::fail(snapshot_error("snapshot total row count mismatch"));
  return {};
}

// Merges the unsent local batches of the database again over the installed
// rows. A batch that no longer applies (its schema revision has moved on)
// is skipped as a whole and stays in the outbox for the room to deal with.
Result<void> replay_outbox(Db& db, const std::string& database_id) {
  std::vector<support::Bytes> payloads;
  {
    auto st = db.prepare("SELECT payload FROM _morva_outbox WHERE database_id=?1 ORDER BY created_at,op_id");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, database_id));
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto bytes = st->get_bytes(0);
      if (!bytes) return support::fail(bytes.error());
      payloads.push_back(std::move(*bytes));
    }
  }
  for (const auto& p : payloads) {
    auto batch = batch_from_json(support::as_chars(p));
    if (!batch) continue;
    RS_TRY(db.exec("SAVEPOINT morva_outbox_replay"));
    auto applied = apply_row_batch_in_tx(std::nullopt, db, *batch, false);
    if (!applied) RS_TRY(db.exec("ROLLBACK TO morva_outbox_replay"));
    RS_TRY(db.exec("RELEASE morva_outbox_replay"));
  }
  return {};
}

Result<void> swap_in(Db& db, const std::string& quoted_table, const std::string& quoted_stage,
                     const std::string& columns, const RowSnapshotManifest& manifest, const SnapshotCursor& cursor) {
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  RS_TRY(db.exec("DELETE FROM " + quoted_table));
  RS_TRY(db.exec("INSERT INTO " + quoted_table + " (" + columns + ") SELECT " + columns + " FROM " + quoted_stage));
  RS_TRY(db.exec("DROP TABLE " + quoted_stage));
  // The registers described the rows just replaced.
  for (const char* sql : {"DELETE FROM _morva_row_state WHERE database_id=?1",
                          "DELETE FROM _morva_applied_ops WHERE database_id=?1"}) {
    auto st = db.prepare(sql);
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, manifest.databaseId));
    RS_TRY(st->run());
  }
  auto st = db.prepare(
      "INSERT INTO _morva_sync_cursors(room_id,last_seq,snapshot_blob_id,snapshot_upto_seq) VALUES(?1,?2,?3,?2) "
      "ON CONFLICT(room_id) DO UPDATE SET last_seq=excluded.last_seq,snapshot_blob_id=excluded.snapshot_blob_id,"
      "snapshot_upto_seq=excluded.snapshot_upto_seq");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, cursor.room_id));
  RS_TRY(st->bind_int(2, manifest.uptoSeq));
  RS_TRY(st->bind_text(3, cursor.manifest_blob_id));
  RS_TRY(st->run());
  RS_TRY(replay_outbox(db, manifest.databaseId));
  return tx->commit();
}

}  // namespace

Result<void> import_snapshot(Db& db, const SnapshotSource& source, const RowSnapshotManifest& manifest,
                             const crypto::Key& wire_key, const DownloadStep& download,
                             const SnapshotCursor& cursor) {
  RS_TRY(drop_tables_where(db, is_snapshot_stage_name));
  std::string quoted_table = quote_identifier(source.table);
  std::string stage = std::string(kStagePrefix) + support::to_hex(support::Uuid::v7().bytes);
  std::string quoted_stage = quote_identifier(stage);
  std::string columns = select_list(source);
  size_t width = 5 + source.columns.size();
  auto per_statement = physical_rows_per_statement(width);
  if (!per_statement) return support::fail(per_statement.error());
  StageWriter writer{db, "INSERT INTO " + quoted_stage + " (" + columns + ") VALUES ", width,
                     std::min(kStageRowsPerFlush, *per_statement), {}, 0};
  RS_TRY(db.exec("CREATE TABLE " + quoted_stage + " AS SELECT " + columns + " FROM " + quoted_table + " WHERE 0"));
  auto result = stage_chunks(db, writer, source, manifest, wire_key, download);
  if (result) result = swap_in(db, quoted_table, quoted_stage, columns, manifest, cursor);
  if (!result) (void)db.exec("DROP TABLE IF EXISTS " + quoted_stage);
  return result;
}

}  // namespace morva::row_store::snapshot
