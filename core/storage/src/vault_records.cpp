#include "morva/storage/vault_records.h"

#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/util.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::storage {

using error::Error;

namespace {

// Turns a decrypted plaintext into text, or fails with `message`.
Result<std::string> utf8_text(support::Bytes plain, std::string_view message) {
  std::string text(support::as_chars(plain));
  support::secure_zero(plain);
  if (!support::is_utf8(text)) {
    support::secure_zero(text);
    return support::fail(Error::crypto(std::string(message)));
  }
  return text;
}

}  // namespace

Result<std::optional<std::string>> read_vault_text(sqlite::Connection& conn, const Key& vault_key,
                                                   const VaultTextRecord& record,
                                                   const support::Clock& clock) {
  auto vault = vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  auto st = conn.prepare("SELECT " + std::string(record.column) + " FROM " +
                         std::string(record.table) + " WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, vault->vault_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto blob = st->get_blob(0);
  if (!blob) return support::fail(std::move(blob.error()));
  auto plain = crypto::decrypt_record(vault->key, record.scope, vault->vault_id, *blob);
  if (!plain) return support::fail(std::move(plain.error()));
  auto text = utf8_text(std::move(*plain), record.not_utf8);
  if (!text) return support::fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<void> save_vault_text(sqlite::Connection& conn, const Key& vault_key,
                             const VaultTextRecord& record, std::string_view text,
                             const support::Clock& clock) {
  auto vault = vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  auto blob = crypto::encrypt_record(vault->key, record.scope, vault->vault_id,
                                     support::as_bytes(text));
  if (!blob) return support::fail(std::move(blob.error()));
  std::string col(record.column);
  auto st = conn.prepare("INSERT INTO " + std::string(record.table) + " (id, " + col +
                         ", updated_at) VALUES (?1, ?2, ?3)\n         ON CONFLICT(id) DO UPDATE "
                         "SET " + col + " = excluded." + col +
                         ", updated_at = excluded.updated_at");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, vault->vault_id).bind_blob(2, *blob).bind(3, now_ms(clock));
  return st->run();
}

Result<std::optional<std::string>> read_local_extras(sqlite::Connection& conn,
                                                     const Key& vault_key,
                                                     const support::Clock& clock) {
  auto vault = vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  auto stored = get_setting(conn, keys::kLocalExtras);
  if (!stored) return support::fail(std::move(stored.error()));
  if (!*stored) return std::optional<std::string>();
  auto blob = support::base64_decode(**stored);
  if (!blob) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  auto plain = crypto::decrypt_record(vault->key, crypto::scopes::kLocalExtras, vault->vault_id, *blob);
  if (!plain) return support::fail(std::move(plain.error()));
  auto text = utf8_text(std::move(*plain), "local extras are not valid UTF-8");
  if (!text) return support::fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<void> save_local_extras(sqlite::Connection& conn, const Key& vault_key,
                               std::string_view json, const support::Clock& clock) {
  auto vault = vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  auto blob = crypto::encrypt_record(vault->key, crypto::scopes::kLocalExtras, vault->vault_id,
                                     support::as_bytes(json));
  if (!blob) return support::fail(std::move(blob.error()));
  return set_setting(conn, keys::kLocalExtras, b64(*blob));
}

Result<void> set_applied_body_rev(sqlite::Connection& conn, std::string_view room_id, int64_t rev,
                                  const support::Clock& clock) {
  auto st = conn.prepare(
      "INSERT INTO sync_state (room_id, last_seq, sv_acked, applied_body_rev, updated_at)\n"
      "         VALUES (?1, 0, NULL, ?2, ?3)\n"
      "         ON CONFLICT(room_id) DO UPDATE SET applied_body_rev = excluded.applied_body_rev,\n"
      "           updated_at = excluded.updated_at");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, room_id).bind(2, rev).bind(3, now_ms(clock));
  return st->run();
}

Result<std::unordered_map<std::string, int64_t>> applied_body_revs(sqlite::Connection& conn) {
  auto st = conn.prepare(
      "SELECT room_id, applied_body_rev FROM sync_state WHERE applied_body_rev IS NOT NULL");
  if (!st) return support::fail(std::move(st.error()));
  std::unordered_map<std::string, int64_t> out;
  SUPPORT_TRY(st->for_each_row([&](const sqlite::Statement& row) -> Result<void> {
    SUPPORT_TRY_ASSIGN(std::string room, row.get_text(0));
    SUPPORT_TRY_ASSIGN(const int64_t rev, row.get_int64(1));
    out.emplace(std::move(room), rev);
    return {};
  }));
  return out;
}

Result<std::vector<std::string>> page_resource_key_ids(sqlite::Connection& conn) {
  auto st = conn.prepare("SELECT resource_id FROM resource_keys WHERE resource_type = 'pages'");
  if (!st) return support::fail(std::move(st.error()));
  return st->collect_text(0);
}

Result<uint32_t> collect_page_keys(sqlite::Connection& conn, const std::vector<std::string>& ids) {
  auto referenced = conn.prepare(
      "SELECT 1 FROM pages WHERE id = ?1\n"
      "                     UNION SELECT 1 FROM attachments WHERE page_id = ?1\n"
      "                     UNION SELECT 1 FROM shared_notes WHERE page_id = ?1\n"
      "                     LIMIT 1");
  if (!referenced) return support::fail(std::move(referenced.error()));
  auto del = conn.prepare(
      "DELETE FROM resource_keys WHERE resource_type = 'pages' AND resource_id = ?1");
  if (!del) return support::fail(std::move(del.error()));
  uint32_t count = 0;
  for (const auto& id : ids) {
    if (auto r = referenced->reset(); !r) return support::fail(std::move(r.error()));
    referenced->bind(1, id);
    auto used = referenced->step();
    if (!used) return support::fail(std::move(used.error()));
    if (*used) continue;
    if (auto r = del->reset(); !r) return support::fail(std::move(r.error()));
    del->bind(1, id);
    if (auto r = del->run(); !r) return support::fail(std::move(r.error()));
    count += static_cast<uint32_t>(conn.changes());
  }
  return count;
}

Result<void> adopt_wrapped_resource_key(sqlite::Connection& conn, const Key& vault_key,
                                        std::string_view resource_type,
                                        std::string_view resource_id, support::ByteView wrapped,
                                        const support::Clock& clock) {
  auto proof = crypto::unwrap_content_key(vault_key, resource_type, resource_id, wrapped);
  if (!proof) return support::fail(std::move(proof.error()));
  auto st = conn.prepare(
      "INSERT INTO resource_keys (resource_type, resource_id, wrapped_key, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4)\n"
      "         ON CONFLICT(resource_type, resource_id) DO UPDATE SET wrapped_key = "
      "excluded.wrapped_key");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, resource_type).bind(2, resource_id).bind_blob(3, wrapped).bind(4, now_ms(clock));
  return st->run();
}

}  // namespace morva::storage
