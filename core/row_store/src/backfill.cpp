#include <algorithm>
#include <limits>
#include <unordered_map>

#include "morva/row_store/clock.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "support/utf8.h"
#include "chain.h"
#include "try.h"

namespace morva::row_store::migration {

namespace {

// Fixed labels every device of a vault must agree on.
constexpr ChainLabels kBackfillChain{"morva-row-backfill-chain-initial-v1", "morva-row-backfill-chain-row-v1"};
constexpr std::string_view kInputLabel = "morva-row-backfill-replay-hash-v1";
static_assert(kBackfillChain.initial.size() == 35 && kBackfillChain.row.size() == 31 && kInputLabel.size() == 33);

constexpr std::string_view kKindNames[] = {"null", "integer", "real", "text", "boolean", "json"};

std::string json_text(std::string_view s) { return support::json::write_text(std::string(s)); }

void append_be64(support::Bytes& out, uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(support::Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

support::Digest32 chain_start(const ChainLabels& labels) { return support::sha256(support::as_bytes(labels.initial)); }

support::Digest32 chain_step(const ChainLabels& labels, const support::Digest32& previous,
                             const std::string& canonical) {
  support::Bytes buf;
  buf.reserve(labels.row.size() + 40 + canonical.size());
  append(buf, labels.row);
  buf.insert(buf.end(), previous.begin(), previous.end());
  append_be64(buf, canonical.size());
  append(buf, canonical);
  return support::sha256(buf);
}

std::string digest_to_hex(support::ByteView bytes) { return support::to_hex(bytes); }

Result<std::string> canonical_row_bytes(const ShadowRow& row) {
  std::vector<const RowPageCell*> cells;
  for (const auto& c : row.values) cells.push_back(&c);
  std::stable_sort(cells.begin(), cells.end(),
                   [](const RowPageCell* a, const RowPageCell* b) { return a->propertyId < b->propertyId; });
  std::string out = "{\"rowId\":" + json_text(row.row_id) + ",\"databaseId\":" + json_text(row.database_id) +
                    ",\"title\":" + json_text(row.title) + ",\"sortKey\":" + json_text(row.sort_key) +
                    ",\"createdAt\":" + std::to_string(row.created_at) +
                    ",\"updatedAt\":" + std::to_string(row.updated_at) +
                    ",\"hasBody\":" + (row.has_body ? "true" : "false") + ",\"values\":[";
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto& c = *cells[i];
    auto kind = static_cast<size_t>(c.value.kind);
    if (kind >= std::size(kKindNames))
      return support::fail(RowStoreError(RowStoreError::Kind::Serialization, "unknown row value kind"));
    out += (i == 0 ? "{\"propertyId\":" : ",{\"propertyId\":") + json_text(c.propertyId) + ",\"value\":{\"kind\":\"" +
           std::string(kKindNames[kind]) + "\",\"value\":" + (c.value.value ? json_text(*c.value.value) : "null") +
           "}}";
  }
  out += "]}";
  return out;
}

Result<void> validate_backfill_batch(const MigrationBackfillBatch& b) {
  // A negative snapshot sequence is no relay position; refusing it keeps
  // "absent" and every stored value apart.
  if (support::trim_unicode_space(b.database_id).empty() || b.schema_revision == 0 ||
      b.rows.size() > kMaxBackfillRows || (b.snapshot_upto_seq && *b.snapshot_upto_seq < 0))
    return support::fail(schema_error("invalid migration backfill batch"));
  if (b.rows.empty() && !b.complete)
    return support::fail(schema_error("only a final empty backfill batch is allowed"));
  for (size_t i = 0; i < b.rows.size(); ++i) {
    const auto& r = b.rows[i];
    if (r.database_id != b.database_id || r.row_id.empty() || (i > 0 && !(r.row_id > b.rows[i - 1].row_id)))
      return support::fail(schema_error("backfill rows must be scoped and strictly row-id sorted"));
  }
  return {};
}

Result<std::string> backfill_input_hash(const MigrationBackfillBatch& b) {
  support::Bytes buf;
  append(buf, kInputLabel);
  append(buf, b.database_id);
  append_be64(buf, b.schema_revision);
  // Presence byte first, so that no present value can spell "absent".
  buf.push_back(b.snapshot_upto_seq ? 1 : 0);
  if (b.snapshot_upto_seq) append_be64(buf, static_cast<uint64_t>(*b.snapshot_upto_seq));
  buf.push_back(b.complete ? 1 : 0);
  for (const auto& r : b.rows) {
    auto canonical = canonical_row_bytes(r);
    if (!canonical) return support::fail(canonical.error());
    append_be64(buf, canonical->size());
    append(buf, *canonical);
  }
  auto d = support::sha256(buf);
  return digest_to_hex(d);
}

Result<MigrationBackfillCheckpoint> next_checkpoint(const std::optional<MigrationBackfillCheckpoint>& previous,
                                                    const MigrationBackfillBatch& b) {
  support::Digest32 value;
  MigrationBackfillCheckpoint next;
  if (previous) {
    if (!validate_checkpoint(*previous)) return support::fail(schema_error("invalid migration backfill checkpoint"));
    std::string lower = previous->canonical_hash;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    auto bytes = support::from_hex(lower);
    if (!bytes || bytes->size() != 32) return support::fail(schema_error("invalid migration backfill checkpoint"));
    std::copy(bytes->begin(), bytes->end(), value.begin());
    next.count = previous->count;
    next.last_row_id = previous->last_row_id;
  } else {
    value = chain_start(kBackfillChain);
  }
  for (const auto& r : b.rows) {
    auto canonical = canonical_row_bytes(r);
    if (!canonical) return support::fail(canonical.error());
    value = chain_step(kBackfillChain, value, *canonical);
  }
  if (next.count > std::numeric_limits<uint64_t>::max() - b.rows.size())
    return support::fail(schema_error("backfill row count overflow"));
  next.count += b.rows.size();
  next.canonical_hash = digest_to_hex(value);
  if (!b.rows.empty()) next.last_row_id = b.rows.back().row_id;
  next.schema_revision = b.schema_revision;
  next.snapshot_upto_seq = b.snapshot_upto_seq;
  next.complete = b.complete;
  if (!validate_checkpoint(next)) return support::fail(schema_error("invalid migration backfill checkpoint"));
  return next;
}

namespace {

struct LiveColumn {
  std::string property_id;
  std::string quoted;
  LogicalType type;
};

Result<void> write_rows(Db& db, const MigrationBackfillBatch& b) {
  std::string table;
  {
    auto st = db.prepare("SELECT sql_name,storage_mode FROM _morva_databases WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.database_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("backfill schema revision or storage mode is no longer current"));
    auto name = st->get_text(0);
    if (!name) return support::fail(name.error());
    table = std::move(*name);
  }
  RS_TRY(schema::validate_persisted_name(table, "db_"));
  auto live = schema::load_live_columns(db, b.database_id, schema::LiveColumnOrder::Ordinal);
  if (!live) return support::fail(live.error());
  std::vector<LiveColumn> columns;
  for (auto& c : *live) columns.push_back({std::move(c.property_id), schema::quote_identifier(c.sql_name), c.logical_type});
  std::vector<std::string> names{"\"_id\"", "\"_title\"", "\"_sort_key\"", "\"_created_at\"", "\"_updated_at\""};
  for (const auto& c : columns) names.push_back(c.quoted);
  std::string sql = "INSERT INTO " + schema::quote_identifier(table) + " (";
  for (size_t i = 0; i < names.size(); ++i) sql += (i ? "," : "") + names[i];
  sql += ") VALUES (";
  for (size_t i = 0; i < names.size(); ++i) sql += (i ? ",?" : "?") + std::to_string(i + 1);
  sql += ") ON CONFLICT(\"_id\") DO UPDATE SET ";
  for (size_t i = 1; i < names.size(); ++i) sql += (i > 1 ? "," : "") + names[i] + "=excluded." + names[i];
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  for (const auto& r : b.rows) {
    std::unordered_map<std::string_view, const RowValue*> cells;
    for (const auto& c : r.values)
      if (!cells.emplace(c.propertyId, &c.value).second)
        return support::fail(schema_error("backfill row repeats a property"));
    for (const auto& cell : cells) {
      const std::string_view pid = cell.first;
      bool known = std::any_of(columns.begin(), columns.end(), [&](const LiveColumn& c) { return c.property_id == pid; });
      if (!known) return support::fail(schema_error("backfill cell references unknown property"));
    }
    RS_TRY(st->reset());
    RS_TRY(st->bind_text(1, r.row_id));
    RS_TRY(st->bind_text(2, r.title));
    RS_TRY(st->bind_text(3, r.sort_key));
    RS_TRY(st->bind_int(4, r.created_at));
    RS_TRY(st->bind_int(5, r.updated_at));
    for (size_t i = 0; i < columns.size(); ++i) {
      auto it = cells.find(columns[i].property_id);
      SqlValue v = SqlNull{};
      if (it != cells.end()) {
        auto converted = schema::row_value_for_type(columns[i].type, *it->second);
        if (!converted) return support::fail(converted.error());
        v = std::move(*converted);
      }
      RS_TRY(st->bind(static_cast<int>(6 + i), v));
    }
    RS_TRY(st->run());
  }
  return {};
}

}  // namespace

Result<RowMigrationState> backfill(Db& db, const MigrationBackfillBatch& b, const support::Clock& clock) {
  RS_TRY(validate_backfill_batch(b));
  auto storage = schema::load_storage_state(db, b.database_id);
  if (!storage) return support::fail(storage.error());
  if (storage->storage_mode != SqlStorageMode::Shadow || storage->schema_revision != b.schema_revision)
    return support::fail(schema_error("backfill schema revision or storage mode is no longer current"));
  auto state = load_state(db, b.database_id);
  if (!state) return support::fail(state.error());
  if (state->phase != RowMigrationPhase::Shadow || !state->preflight || !state->preflight->native_eligible)
    return support::fail(schema_error("backfill requires an eligible shadow migration"));
  auto input_hash = backfill_input_hash(b);
  if (!input_hash) return support::fail(input_hash.error());
  {
    auto st = db.prepare("SELECT input_hash FROM _morva_row_backfill_retries WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.database_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (*row) {
      auto stored = st->get_text(0);
      if (!stored) return support::fail(stored.error());
      if (*stored == *input_hash) return std::move(*state);
    }
  }
  if (const auto& c = state->checkpoint) {
    bool seq_ok = c->snapshot_upto_seq ? b.snapshot_upto_seq == c->snapshot_upto_seq
                                       : (!b.snapshot_upto_seq || b.complete);
    if (c->complete || c->schema_revision != b.schema_revision || !seq_ok)
      return support::fail(schema_error("backfill checkpoint is complete or incompatible with this batch"));
    if (c->last_row_id && !b.rows.empty() && !(b.rows.front().row_id > *c->last_row_id))
      return support::fail(schema_error("backfill batch overlaps or regresses its checkpoint"));
  }
  RS_TRY(write_rows(db, b));
  auto next = next_checkpoint(state->checkpoint, b);
  if (!next) return support::fail(next.error());
  constexpr uint64_t kI64Max = std::numeric_limits<int64_t>::max();
  if (next->count > kI64Max) return support::fail(schema_error("backfill row count exceeds i64"));
  if (next->schema_revision > kI64Max) return support::fail(schema_error("backfill schema revision exceeds i64"));
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  {
    auto st = db.prepare(
        "INSERT INTO _morva_row_backfill_checkpoints(database_id,last_row_id,row_count,canonical_hash,"
        "schema_revision,snapshot_upto_seq,complete,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
        "ON CONFLICT(database_id) DO UPDATE SET last_row_id=excluded.last_row_id,row_count=excluded.row_count,"
        "canonical_hash=excluded.canonical_hash,schema_revision=excluded.schema_revision,"
        "snapshot_upto_seq=excluded.snapshot_upto_seq,complete=excluded.complete,updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.database_id));
    RS_TRY(st->bind(2, next->last_row_id ? SqlValue(*next->last_row_id) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_int(3, static_cast<int64_t>(next->count)));
    RS_TRY(st->bind_text(4, next->canonical_hash));
    RS_TRY(st->bind_int(5, static_cast<int64_t>(next->schema_revision)));
    RS_TRY(st->bind(6, next->snapshot_upto_seq ? SqlValue(*next->snapshot_upto_seq) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_int(7, next->complete ? 1 : 0));
    RS_TRY(st->bind_int(8, *now));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare(
        "INSERT INTO _morva_row_backfill_retries(database_id,input_hash,updated_at) VALUES(?1,?2,?3) "
        "ON CONFLICT(database_id) DO UPDATE SET input_hash=excluded.input_hash,updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.database_id));
    RS_TRY(st->bind_text(2, *input_hash));
    RS_TRY(st->bind_int(3, *now));
    RS_TRY(st->run());
  }
  state->checkpoint = std::move(*next);
  return std::move(*state);
}

Result<RowMigrationState> run_backfill(Db& db, const MigrationBackfillBatch& b, const support::Clock& clock) {
  return in_immediate_tx(db, [&] { return backfill(db, b, clock); });
}

}  // namespace morva::row_store::migration
