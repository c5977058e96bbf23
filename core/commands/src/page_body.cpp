#include "morva/commands/page_body.h"

#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "support/json/document.h"
#include "morva/storage/page_docs.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/util.h"

namespace morva::commands {

using error::Error;
using sqlite::Connection;

namespace {

constexpr std::string_view kPagesScope = crypto::scopes::kPages;

std::optional<std::string_view> scope_view(const KeyScope& scope) {
  if (!scope) return std::nullopt;
  return std::string_view(*scope);
}

Result<void> write_body(Connection& conn, const crypto::Key& vault_key, std::string_view page_id,
                        const support::json::Document& body, const KeyScope& scope,
                        const support::Clock& clock) {
  auto key = storage::page_key_in_scope(conn, vault_key, page_id, scope_view(scope), clock);
  if (!key) return support::fail(std::move(key.error()));
  auto doc_enc = crypto::encrypt_json(*key, kPagesScope, page_id, body);
  if (!doc_enc) return support::fail(std::move(doc_enc.error()));
  const int64_t now = storage::now_ms(clock);

  auto exists = conn.prepare("SELECT 1 FROM pages WHERE id = ?1");
  if (!exists) return support::fail(std::move(exists.error()));
  exists->bind(1, page_id);
  auto row = exists->step();
  if (!row) return support::fail(std::move(row.error()));

  if (*row) {
    auto st = conn.prepare("UPDATE pages SET doc_enc = ?2, updated_at = ?3 WHERE id = ?1");
    if (!st) return support::fail(std::move(st.error()));
    st->bind(1, page_id).bind_blob(2, *doc_enc).bind(3, now);
    return st->run();
  }

  std::string meta = blank_page_meta_json();
  auto meta_enc = crypto::encrypt_record(*key, kPagesScope, page_id, support::as_bytes(meta));
  support::secure_zero(meta.data(), meta.capacity());
  if (!meta_enc) return support::fail(std::move(meta_enc.error()));
  auto st = conn.prepare(
      "INSERT INTO pages (id, parent_id, sort_key, notebook_id, database_id, meta_enc, doc_enc, "
      "created_at, updated_at, deleted_at)\n"
      "VALUES (?1, NULL, 'a0', NULL, NULL, ?2, ?3, ?4, ?5, NULL)");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id).bind_blob(2, *meta_enc).bind_blob(3, *doc_enc).bind(4, now).bind(5, now);
  return st->run();
}

}  // namespace

std::string blank_page_meta_json() {
  return R"({"title":"","icon":null,"iconColor":null,"date":null,"layout":null,"textSize":null,)"
         R"("locked":null,"flagged":null,"priority":null,"fields":null,"properties":null,"values":{}})";
}

Task<std::optional<support::json::Document>> read_page_doc(storage::AppState& state, std::string page_id,
                                                  KeyScope scope) {
  auto vault_key = state.require_vault_key();
  if (!vault_key) co_return support::fail(std::move(vault_key.error()));
  auto store = co_await state.lock_store();
  co_return storage::read_page_doc(store.conn(), *vault_key, page_id, scope_view(scope),
                                   state.clock());
}

Task<void> write_page_doc(storage::AppState& state, std::string page_id, support::json::Document body,
                          KeyScope scope) {
  auto vault_key = state.require_vault_key();
  if (!vault_key) co_return support::fail(std::move(vault_key.error()));
  auto store = co_await state.lock_store();
  co_return write_body(store.conn(), *vault_key, page_id, body, scope, state.clock());
}

Task<std::optional<support::json::Document>> get_page_doc(storage::AppState& state, std::string page_id) {
  auto scope = co_await storage::resolve_body_notebook_scope(state, page_id);
  if (!scope) co_return support::fail(std::move(scope.error()));
  co_return co_await read_page_doc(state, std::move(page_id), std::move(*scope));
}

Task<void> save_page_doc(storage::AppState& state, std::string page_id, support::json::Document body) {
  auto scope = co_await storage::resolve_body_notebook_scope(state, page_id);
  if (!scope) co_return support::fail(std::move(scope.error()));
  co_return co_await write_page_doc(state, std::move(page_id), std::move(body),
                                    std::move(*scope));
}

}  // namespace morva::commands
