#include "morva/app/model/core_client.h"

namespace morva::app::model {

// Each method awaits the generated wrapper; the call keeps the core
// object's time limit, so a stuck core future ends as timed out.

Task<CoreResult<std::string>> BindingsCoreClient::vault_status() {
  co_return co_await core_->vault_status();
}

Task<CoreResult<void>> BindingsCoreClient::vault_setup(bindings::SecretText passphrase) {
  co_return co_await core_->vault_setup(std::move(passphrase));
}

Task<CoreResult<void>> BindingsCoreClient::vault_unlock(bindings::SecretText passphrase) {
  co_return co_await core_->vault_unlock(std::move(passphrase));
}

Task<CoreResult<void>> BindingsCoreClient::vault_setup_from_pairing(bindings::SecretText passphrase, bindings::SecretText pair_code) {
  co_return co_await core_->vault_setup_from_pairing(std::move(passphrase), std::move(pair_code));
}

Task<CoreResult<void>> BindingsCoreClient::vault_lock() {
  co_return co_await core_->vault_lock();
}

Task<CoreResult<void>> BindingsCoreClient::structure_bootstrap() {
  co_return co_await core_->structure_bootstrap();
}

Task<CoreResult<std::string>> BindingsCoreClient::structure_tombstoned_task_origins() {
  co_return co_await core_->structure_tombstoned_task_origins();
}

Task<CoreResult<std::string>> BindingsCoreClient::identity_pub_hex() {
  co_return co_await core_->identity_pub_hex();
}

Task<CoreResult<std::optional<std::string>>> BindingsCoreClient::local_extras() {
  co_return co_await core_->local_extras();
}

Task<CoreResult<std::string>> BindingsCoreClient::structure_snapshot() {
  co_return co_await core_->structure_snapshot();
}

Task<CoreResult<void>> BindingsCoreClient::save_local_extras(std::string json) {
  co_return co_await core_->save_local_extras(std::move(json));
}

Task<CoreResult<std::optional<std::string>>> BindingsCoreClient::get_page_doc(std::string page_id) {
  co_return co_await core_->get_page_doc(std::move(page_id));
}

Task<CoreResult<void>> BindingsCoreClient::save_page_doc(std::string page_id, std::string doc_json) {
  co_return co_await core_->save_page_doc(std::move(page_id), std::move(doc_json));
}

Task<CoreResult<std::string>> BindingsCoreClient::body_session_open_stored(std::string session_id, std::string page_id, std::string request_json) {
  co_return co_await core_->sevo_text_edit_session_open_stored_v2_json(std::move(session_id), std::move(page_id), std::move(request_json));
}

Task<CoreResult<std::string>> BindingsCoreClient::body_session_persist(std::string session_id) {
  co_return co_await core_->body_text_edit_session_persist(std::move(session_id));
}

Task<CoreResult<bool>> BindingsCoreClient::body_session_close(std::string session_id) {
  co_return co_await core_->body_text_edit_session_close(std::move(session_id));
}

Task<CoreResult<void>> BindingsCoreClient::sync_stop() {
  co_return co_await core_->sync_stop();
}

Task<CoreResult<void>> BindingsCoreClient::open_notebook_room(std::string notebook_id) {
  co_return co_await core_->open_notebook_room(std::move(notebook_id));
}

Task<CoreResult<void>> BindingsCoreClient::close_note_catalog_room(std::string notebook_id) {
  co_return co_await core_->close_note_catalog_room(std::move(notebook_id));
}

Task<CoreResult<void>> BindingsCoreClient::open_note_catalog_room(std::string notebook_id) {
  co_return co_await core_->open_note_catalog_room(std::move(notebook_id));
}

Task<CoreResult<std::optional<std::string>>> BindingsCoreClient::notebook_role_local(std::string notebook_id) {
  co_return co_await core_->notebook_role_local(std::move(notebook_id));
}

Task<CoreResult<std::optional<std::string>>> BindingsCoreClient::relay_refresh_notebook_role(std::string notebook_id) {
  co_return co_await core_->relay_refresh_notebook_role(std::move(notebook_id));
}

}  // namespace morva::app::model
