#include "morva/row_store/room_ops.h"

#include <algorithm>
#include <limits>

#include "support/encoding.h"
#include "try.h"

namespace morva::row_store {

Result<std::vector<OutboxEntry>> claim_outbox_entries(Db& db, std::string_view database_id, uint32_t limit) {
  const int64_t clamped = std::clamp<int64_t>(limit, 1, 100);
  return in_immediate_tx(db, [&]() -> Result<std::vector<OutboxEntry>> {
    auto st = db.prepare(
        "SELECT op_id,database_id,payload,created_at,attempts FROM _morva_outbox WHERE database_id=?1 "
        "ORDER BY created_at,op_id LIMIT ?2");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, database_id));
    RS_TRY(st->bind_int(2, clamped));
    std::vector<OutboxEntry> out;
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto op = st->get_text(0);
      auto db_id = st->get_text(1);
      auto payload = st->get_bytes(2);
      auto created = st->get_int(3);
      auto attempts = st->get_int(4);
      if (!op) return support::fail(op.error());
      if (!db_id) return support::fail(db_id.error());
      if (!payload) return support::fail(payload.error());
      if (!created) return support::fail(created.error());
      if (!attempts) return support::fail(attempts.error());
      if (*attempts < 0 || *attempts > std::numeric_limits<uint32_t>::max()) {
        return support::fail(schema_error("negative outbox attempts"));
      }
      out.push_back({std::move(*op), std::move(*db_id), support::base64_encode(*payload), *created,
                     static_cast<uint32_t>(*attempts)});
    }
    auto bump = db.prepare("UPDATE _morva_outbox SET attempts=attempts+1 WHERE op_id=?1");
    if (!bump) return support::fail(bump.error());
    for (const auto& e : out) {
      RS_TRY(bump->reset());
      RS_TRY(bump->bind_text(1, e.op_id));
      RS_TRY(bump->run());
    }
    return out;
  });
}

Result<void> delete_outbox_entry(Db& db, std::string_view op_id) {
  auto st = db.prepare("DELETE FROM _morva_outbox WHERE op_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, op_id));
  return st->run();
}

Result<void> record_migration_horizon(Db& db, std::string_view database_id, int64_t relay_seq, int64_t now_ms) {
  if (relay_seq < 0) return support::fail(schema_error("migration sync horizon cannot be negative"));
  return in_immediate_tx(db, [&]() -> Result<void> {
    auto room = db.prepare("SELECT sync_room_id FROM _morva_databases WHERE database_id=?1");
    if (!room) return support::fail(room.error());
    RS_TRY(room->bind_text(1, database_id));
    auto found = room->step();
    if (!found) return support::fail(found.error());
    if (!*found) return support::fail(schema_error("migration horizon database is not reconciled"));
    auto room_id = room->get_optional_text(0);
    if (!room_id) return support::fail(room_id.error());
    auto cursor = db.prepare("SELECT last_seq FROM _morva_sync_cursors WHERE room_id=?1");
    if (!cursor) return support::fail(cursor.error());
    RS_TRY(cursor->bind_text(1, room_id->value_or("")));
    auto has_cursor = cursor->step();
    if (!has_cursor) return support::fail(has_cursor.error());
    if (!room_id->has_value() || !*has_cursor) {
      return support::fail(schema_error("migration horizon requires a durable row sync cursor"));
    }
    auto last = cursor->get_int(0);
    if (!last) return support::fail(last.error());
    if (*last != relay_seq) {
      return support::fail(schema_error("migration horizon does not match the durable row sync cursor"));
    }
    auto up = db.prepare(
        "INSERT INTO _morva_row_migration_horizons(database_id,relay_seq,updated_at) VALUES(?1,?2,?3) "
        "ON CONFLICT(database_id) DO UPDATE SET relay_seq=excluded.relay_seq,updated_at=excluded.updated_at");
    if (!up) return support::fail(up.error());
    RS_TRY(up->bind_text(1, database_id));
    RS_TRY(up->bind_int(2, relay_seq));
    RS_TRY(up->bind_int(3, now_ms));
    return up->run();
  });
}

}  // namespace morva::row_store
