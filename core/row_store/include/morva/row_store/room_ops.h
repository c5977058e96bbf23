#pragma once
// What a database row room does to the row store between frames: take the
// next outbox entry, drop one the relay acknowledged, and record the
// sequence at which the room was last declared synced. Each function is
// one store operation; the caller holds the row store's lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morva/row_store/sql.h"

namespace morva::row_store {

// One local batch waiting for the relay, its payload as standard Base64.
struct OutboxEntry {
  std::string op_id;
  std::string database_id;
  std::string payload_b64;
  int64_t created_at = 0;
  uint32_t attempts = 0;
  friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

// The oldest entries of the database (by creation time, then op id), at
// most `limit` (clamped to 1..100); each entry read counts as an attempt.
Result<std::vector<OutboxEntry>> claim_outbox_entries(Db& db, std::string_view database_id, uint32_t limit);
Result<void> delete_outbox_entry(Db& db, std::string_view op_id);

// The relay sequence at which the database's room was last declared synced;
// it must be the room's durable cursor.
Result<void> record_migration_horizon(Db& db, std::string_view database_id, int64_t relay_seq, int64_t now_ms);

}  // namespace morva::row_store
