#include "testing/fake_core_client.h"

namespace morva::app::model::testing {

using runtime::Shared;
using runtime::SharedState;
using runtime::Unit;

FakeCoreClient::FakeCoreClient() : gate_(std::make_shared<SharedState<Unit>>()) {}
FakeCoreClient::~FakeCoreClient() { release_hangs(); }

void FakeCoreClient::release_hangs() {
  if (!gate_->done()) gate_->complete(Unit{});
}

bindings::CallError morva_error(bindings::MorvaError::Kind k) { return bindings::MorvaError{k, {}}; }
bindings::CallError missing_export() {
  return bindings::binding_error(bindings::BindingErrorKind::kMissingExport, "no entry point");
}

Task<std::optional<bindings::CallError>> FakeCoreClient::enter(std::string name) {
  calls.push_back(name);
  if (hangs.count(name)) co_await Shared<void>(gate_);
  auto it = failures.find(name);
  if (it == failures.end()) co_return std::nullopt;
  co_return it->second;
}

#define FAKE_VOID(call_name)                          \
  auto failed = co_await enter(call_name);            \
  if (failed) co_return support::fail(std::move(*failed)); \
  co_return CoreResult<void>{};

#define FAKE_TEXT(call_name, fallback)                \
  auto failed = co_await enter(call_name);            \
  if (failed) co_return support::fail(std::move(*failed)); \
  auto it = text.find(call_name);                     \
  co_return it == text.end() ? std::string(fallback) : it->second;

Task<CoreResult<std::string>> FakeCoreClient::vault_status() { FAKE_TEXT("vault_status", "locked") }
Task<CoreResult<void>> FakeCoreClient::vault_setup(bindings::SecretText passphrase) {
  secrets.emplace_back(passphrase.view());
  FAKE_VOID("vault_setup")
}
Task<CoreResult<void>> FakeCoreClient::vault_unlock(bindings::SecretText passphrase) {
  secrets.emplace_back(passphrase.view());
  FAKE_VOID("vault_unlock")
}
Task<CoreResult<void>> FakeCoreClient::vault_setup_from_pairing(bindings::SecretText passphrase,
                                                               bindings::SecretText pair_code) {
  secrets.emplace_back(passphrase.view());
  secrets.emplace_back(pair_code.view());
  FAKE_VOID("vault_setup_from_pairing")
}
Task<CoreResult<void>> FakeCoreClient::vault_lock() { FAKE_VOID("vault_lock") }
Task<CoreResult<void>> FakeCoreClient::structure_bootstrap() { FAKE_VOID("structure_bootstrap") }
Task<CoreResult<std::string>> FakeCoreClient::structure_tombstoned_task_origins() {
  FAKE_TEXT("structure_tombstoned_task_origins", "[]")
}
Task<CoreResult<std::string>> FakeCoreClient::identity_pub_hex() { FAKE_TEXT("identity_pub_hex", "abcd") }
Task<CoreResult<std::optional<std::string>>> FakeCoreClient::local_extras() {
  auto failed = co_await enter("local_extras");
  if (failed) co_return support::fail(std::move(*failed));
  co_return extras;
}
Task<CoreResult<std::string>> FakeCoreClient::structure_snapshot() {
  FAKE_TEXT("structure_snapshot", R"({"notebooks":[{"id":"nb1","name":"Eins"}],"pages":[{"id":"p1","notebookId":"nb1"}]})")
}
Task<CoreResult<void>> FakeCoreClient::save_local_extras(std::string json) {
  auto failed = co_await enter("save_local_extras");
  if (failed) co_return support::fail(std::move(*failed));
  saved_extras.push_back(std::move(json));
  co_return CoreResult<void>{};
}
Task<CoreResult<std::optional<std::string>>> FakeCoreClient::get_page_doc(std::string page_id) {
  auto failed = co_await enter("get_page_doc:" + page_id);
  if (failed) co_return support::fail(std::move(*failed));
  auto it = page_docs.find(page_id);
  co_return it == page_docs.end() ? std::optional<std::string>() : it->second;
}
Task<CoreResult<void>> FakeCoreClient::save_page_doc(std::string page_id, std::string doc_json) {
  saved_docs.emplace_back(page_id, doc_json);
  FAKE_VOID("save_page_doc:" + page_id)
}
Task<CoreResult<std::string>> FakeCoreClient::body_session_open_stored(std::string session_id, std::string page_id,
                                                                       std::string) {
  (void)session_id;
  FAKE_TEXT("open_stored_v2:" + page_id, "{}")
}
Task<CoreResult<std::string>> FakeCoreClient::body_session_persist(std::string session_id) {
  FAKE_TEXT("persist:" + session_id, "{\"doc\":1}")
}
Task<CoreResult<bool>> FakeCoreClient::body_session_close(std::string session_id) {
  auto failed = co_await enter("close:" + session_id);
  if (failed) co_return support::fail(std::move(*failed));
  co_return true;
}
Task<CoreResult<void>> FakeCoreClient::sync_stop() { FAKE_VOID("sync_stop") }
Task<CoreResult<void>> FakeCoreClient::open_notebook_room(std::string id) { FAKE_VOID("open_notebook_room:" + id) }
Task<CoreResult<void>> FakeCoreClient::close_note_catalog_room(std::string id) {
  FAKE_VOID("close_note_catalog_room:" + id)
}
Task<CoreResult<void>> FakeCoreClient::open_note_catalog_room(std::string id) {
  FAKE_VOID("open_note_catalog_room:" + id)
}
Task<CoreResult<std::optional<std::string>>> FakeCoreClient::notebook_role_local(std::string id) {
  auto failed = co_await enter("notebook_role_local:" + id);
  if (failed) co_return support::fail(std::move(*failed));
  auto it = local_roles.find(id);
  co_return it == local_roles.end() ? std::optional<std::string>() : it->second;
}
Task<CoreResult<std::optional<std::string>>> FakeCoreClient::relay_refresh_notebook_role(std::string id) {
  auto failed = co_await enter("relay_refresh_notebook_role:" + id);
  if (failed) co_return support::fail(std::move(*failed));
  auto it = relay_roles.find(id);
  co_return it == relay_roles.end() ? std::optional<std::string>() : it->second;
}

}  // namespace morva::app::model::testing
