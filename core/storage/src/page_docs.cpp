#include "morva/storage/page_docs.h"

#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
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
  auto value = crypto::decrypt_json(*key, crypto::scopes::kPages, page_id, **blob);
  if (!value) return support::fail(std::move(value.error()));
  return Out(std::move(*value));
}

}  // namespace morva::storage
