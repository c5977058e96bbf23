#include "morva/storage/settings.h"

#include "support/uuid.h"

namespace morva::storage {

Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key) {
  auto st = conn.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, key);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto v = st->get_text(0);
  if (!v) return support::fail(std::move(v.error()));
  return std::optional<std::string>(std::move(*v));
}

Result<void> set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  auto st = conn.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, key).bind(2, value);
  return st->run();
}

Result<bool> marker_set(sqlite::Connection& conn, std::string_view key) {
  auto v = get_setting(conn, key);
  if (!v) return support::fail(std::move(v.error()));
  return *v && **v == "1";
}

Result<bool> vault_sync_enabled(sqlite::Connection& conn) {
  return marker_set(conn, keys::kVaultSyncEnabled);
}

Result<void> set_vault_sync_enabled(sqlite::Connection& conn, bool enabled) {
  if (enabled) return set_setting(conn, keys::kVaultSyncEnabled, "1");
  auto st = conn.prepare("DELETE FROM settings WHERE key = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, keys::kVaultSyncEnabled);
  return st->run();
}

Result<std::string> vault_id(sqlite::Connection& conn, const support::Clock& clock) {
  auto v = get_setting(conn, keys::kVaultId);
  if (!v) return support::fail(std::move(v.error()));
  if (*v) return std::move(**v);
  std::string id = support::Uuid::v7(clock).to_string();
  if (auto r = set_setting(conn, keys::kVaultId, id); !r) return support::fail(std::move(r.error()));
  return id;
}

}  // namespace morva::storage
