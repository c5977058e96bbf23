#include "morva/commands/vault_docs.h"

#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/util.h"
#include "support/utf8.h"

namespace morva::commands {

using error::Error;

namespace {

// The main-store lock with the vault id and content key read under it.
struct OpenDocs {
  storage::StoreGuard store;
  storage::VaultContentKey content;
};

Task<OpenDocs> open_docs(storage::AppState& state) {
  auto vault_key = state.require_vault_key();
  if (!vault_key) co_return support::fail(std::move(vault_key.error()));
  auto store = co_await state.lock_store();
  auto content = storage::vault_content_key(store.conn(), *vault_key, state.clock());
  if (!content) co_return support::fail(std::move(content.error()));
  co_return OpenDocs{std::move(store), std::move(*content)};
}

struct DocRow {
  std::string row_id;
  std::string scope;
  std::string record_id;
};

Task<void> save_doc(storage::AppState& state, std::optional<std::string> notebook_id,
                    support::Bytes doc) {
  auto docs = co_await open_docs(state);
  if (!docs) co_return support::fail(std::move(docs.error()));
  auto& conn = docs->store.conn();
  const auto* content = &docs->content;
  DocRow row = notebook_id ? DocRow{"nbdoc:" + *notebook_id, std::string(crypto::scopes::kNotebookDoc), *notebook_id}
                           : DocRow{content->vault_id, std::string(crypto::scopes::kVault), content->vault_id};
  auto sealed = crypto::encrypt_record(content->key, row.scope, row.record_id, doc);
  support::secure_zero(doc);
  if (!sealed) co_return support::fail(std::move(sealed.error()));
  auto st = conn.prepare(
      "INSERT INTO vault_docs (id, doc_enc, updated_at) VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT(id) DO UPDATE SET doc_enc = excluded.doc_enc, updated_at = excluded.updated_at");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, row.row_id).bind_blob(2, *sealed).bind(3, storage::now_ms(state.clock()));
  co_return st->run();
}

}  // namespace

Task<std::optional<std::string>> load_vault_doc(storage::AppState& state) {
  auto docs = co_await open_docs(state);
  if (!docs) co_return support::fail(std::move(docs.error()));
  auto& conn = docs->store.conn();
  const auto* content = &docs->content;
  auto st = conn.prepare("SELECT doc_enc FROM vault_docs WHERE id = ?1");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, content->vault_id);
  auto row = st->step();
  if (!row) co_return support::fail(std::move(row.error()));
  if (!*row) co_return std::optional<std::string>();
  auto blob = st->get_optional_blob(0);
  if (!blob) co_return support::fail(std::move(blob.error()));
  if (!*blob) co_return std::optional<std::string>();
  auto plain = crypto::decrypt_record(content->key, crypto::scopes::kVault, content->vault_id, **blob);
  if (!plain) co_return support::fail(std::move(plain.error()));
  if (!support::is_utf8(*plain)) {
    support::secure_zero(*plain);
    co_return support::fail(Error::crypto("structure doc is not valid UTF-8"));
  }
  std::string text(support::as_chars(*plain));
  support::secure_zero(*plain);
  co_return std::optional<std::string>(std::move(text));
}

Task<void> save_vault_doc(storage::AppState& state, support::Bytes doc) {
  return save_doc(state, std::nullopt, std::move(doc));
}

Task<void> save_notebook_doc(storage::AppState& state, std::string notebook_id,
                             support::Bytes doc) {
  return save_doc(state, std::move(notebook_id), std::move(doc));
}

Task<std::string> vault_identity(storage::AppState& state) {
  auto store = co_await state.lock_store();
  co_return storage::vault_id(store.conn(), state.clock());
}

}  // namespace morva::commands
