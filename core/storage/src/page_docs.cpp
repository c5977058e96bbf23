#include "morva/storage/page_docs.h"

#include "morva/crypto/record.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/util.h"

namespace morva::storage {

error::Result<std::optional<support::json::Document>> read_page_doc(sqlite::Connection& conn,
                                                           const crypto::Key& vault_key,
                                                           std::string_view page_id,
                                                           std::optional<std::string_view> notebook_id,
                                                           const support::Clock& clock) {
  using Out = std::optional<support::json::Document>;
  auto st = conn.prepare("SELECT doc_enc FROM pages WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return Out();
  auto blob = st->get_optional_blob(0);
  if (!blob) return support::fail(std::move(blob.error()));
  if (!*blob || (*blob)->empty()) return Out();
  auto key = page_key_in_scope(conn, vault_key, page_id, notebook_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  auto value = crypto::decrypt_json(*key, "pages", page_id, **blob);
  if (!value) return support::fail(std::move(value.error()));
  return Out(std::move(*value));
}

error::Result<void> save_page_doc(sqlite::Connection& conn, const crypto::Key& vault_key,
                                  std::string_view page_id,
                                  std::optional<std::string_view> notebook_id,
                                  const support::json::Document& body, const support::Clock& clock) {
  auto key = page_key_in_scope(conn, vault_key, page_id, notebook_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  auto doc = crypto::encrypt_json(*key, "pages", page_id, body);
  if (!doc) return support::fail(std::move(doc.error()));
  auto exists = conn.prepare("SELECT 1 FROM pages WHERE id = ?1");
  if (!exists) return support::fail(std::move(exists.error()));
  exists->bind(1, page_id);
  auto found = exists->step();
  if (!found) return support::fail(std::move(found.error()));
  const int64_t now = now_ms(clock);
  if (*found) {
    auto st = conn.prepare("UPDATE pages SET doc_enc = ?2, updated_at = ?3 WHERE id = ?1");
    if (!st) return support::fail(std::move(st.error()));
    st->bind(1, page_id).bind_blob(2, *doc).bind(3, now);
    return st->run();
  }
  auto meta = crypto::encrypt_json(*key, "pages", page_id, support::json::Document::object());
  if (!meta) return support::fail(std::move(meta.error()));
  auto st = conn.prepare(
      "INSERT INTO pages (id, parent_id, sort_key, meta_enc, doc_enc, created_at, updated_at) "
      "VALUES (?1, NULL, '', ?2, ?3, ?4, ?4)");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id).bind_blob(2, *meta).bind_blob(3, *doc).bind(4, now);
  return st->run();
}

}  // namespace morva::storage
