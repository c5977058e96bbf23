#include "morva/storage/resource_keys.h"

#include "morva/crypto/keys.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/settings.h"
#include "morva/storage/store_time.h"

namespace morva::storage {

Result<std::optional<support::Bytes>> get_resource_key(sqlite::Connection& conn,
                                                       std::string_view resource_type,
                                                       std::string_view resource_id) {
  auto st = conn.prepare(
      "SELECT wrapped_key FROM resource_keys WHERE resource_type = ?1 AND resource_id = ?2");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, resource_type).bind(2, resource_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<support::Bytes>();
  auto b = st->get_blob(0);
  if (!b) return support::fail(std::move(b.error()));
  return std::optional<support::Bytes>(std::move(*b));
}

Result<Key> get_or_create_resource_key(sqlite::Connection& conn, const Key& vault_key,
                                       std::string_view resource_type,
                                       std::string_view resource_id,
                                       const support::Clock& clock) {
  auto stored = get_resource_key(conn, resource_type, resource_id);
  if (!stored) return support::fail(std::move(stored.error()));
  if (*stored) return crypto::unwrap_content_key(vault_key, resource_type, resource_id, **stored);
  Key key = crypto::generate_content_key();
  if (auto r = insert_resource_key(conn, vault_key, resource_type, resource_id, key, clock); !r) {
    return support::fail(std::move(r.error()));
  }
  return key;
}

Result<void> insert_resource_key(sqlite::Connection& conn, const Key& vault_key, std::string_view resource_type,
                                 std::string_view resource_id, const Key& key, const support::Clock& clock) {
  auto wrapped = crypto::wrap_content_key(vault_key, resource_type, resource_id, key);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  auto st = conn.prepare(
      "INSERT INTO resource_keys (resource_type, resource_id, wrapped_key, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4)");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, resource_type).bind(2, resource_id).bind_blob(3, *wrapped).bind(4, now_ms(clock));
  return st->run();
}

Result<VaultContentKey> vault_content_key(sqlite::Connection& conn, const Key& vault_key,
                                          const support::Clock& clock) {
  auto id = vault_id(conn, clock);
  if (!id) return support::fail(std::move(id.error()));
  auto key = get_or_create_resource_key(conn, vault_key, crypto::scopes::kVault, *id, clock);
  if (!key) return support::fail(std::move(key.error()));
  return VaultContentKey{std::move(*id), *key};
}

Result<std::optional<Key>> stored_page_key(sqlite::Connection& conn, const Key& vault_key,
                                           std::string_view page_id) {
  auto stored = get_resource_key(conn, crypto::scopes::kPages, page_id);
  if (!stored) return support::fail(std::move(stored.error()));
  if (!*stored) return std::optional<Key>();
  auto key = crypto::unwrap_content_key(vault_key, crypto::scopes::kPages, page_id, **stored);
  if (!key) return support::fail(std::move(key.error()));
  return std::optional<Key>(*key);
}

Result<Key> derived_page_key(sqlite::Connection& conn, const Key& vault_key,
                             std::string_view page_id, std::optional<std::string_view> notebook_id,
                             const support::Clock& clock) {
  if (notebook_id) {
    auto parent = get_or_create_resource_key(conn, vault_key, crypto::scopes::kNotebooks, *notebook_id, clock);
    if (!parent) return support::fail(std::move(parent.error()));
    return crypto::derive_notebook_page_ck(*parent, page_id);
  }
  auto vault = vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  return crypto::derive_vault_page_ck(vault->key, page_id);
}

Result<Key> page_key_in_scope(sqlite::Connection& conn, const Key& vault_key,
                              std::string_view page_id,
                              std::optional<std::string_view> notebook_id,
                              const support::Clock& clock) {
  auto stored = stored_page_key(conn, vault_key, page_id);
  if (!stored) return support::fail(std::move(stored.error()));
  if (*stored) return **stored;
  return derived_page_key(conn, vault_key, page_id, notebook_id, clock);
}

Result<Key> page_key(sqlite::Connection& conn, const Key& vault_key, std::string_view page_id,
                     const support::Clock& clock) {
  return page_key_in_scope(conn, vault_key, page_id, std::nullopt, clock);
}

}  // namespace morva::storage
