// Resource key, sharing and vault-wide record methods of the core object.

#include <algorithm>

#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/shared_records.h"
#include "support/encoding.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;

asio::awaitable<CoreResult<std::vector<std::string>>> MorvaCore::list_page_resource_key_ids() {
  auto store = co_await state_->lock_store();
  co_return lift(storage::page_resource_key_ids(store.conn()));
}

asio::awaitable<CoreResult<uint32_t>> MorvaCore::delete_resource_keys(
    std::string resource_type, std::vector<std::string> ids) {
  if (resource_type != "pages") {
    co_return support::fail(CoreError(
        Error::crypto("delete_resource_keys: only the 'pages' namespace is eligible for GC")));
  }
  // Ascending, without duplicates: two collections never wait on each other
  // in opposite orders, and none waits on a lock it already holds.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<storage::PageBodyGuard> guards;
  guards.reserve(ids.size());
  for (const auto& id : ids) {
    auto g = co_await ensure_page_body_not_suspended(id);
    if (!g) co_return support::fail(std::move(g.error()));
    guards.push_back(std::move(*g));
  }
  auto store = co_await state_->lock_store();
  co_return lift(storage::collect_page_keys(store.conn(), ids));
}

asio::awaitable<CoreResult<void>> MorvaCore::upsert_resource_key(std::string resource_type,
                                                                 std::string resource_id,
                                                                 std::string wrapped_key_b64) {
  storage::PageBodyGuard guard;
  if (resource_type == "pages") {
    auto g = co_await ensure_page_body_not_suspended(resource_id);
    if (!g) co_return support::fail(std::move(g.error()));
    guard = std::move(*g);
  }
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto wrapped = support::base64_decode(wrapped_key_b64);
  if (!wrapped) {
    co_return support::fail(CoreError(Error::base64("invalid or non-canonical Base64 text")));
  }
  auto store = co_await state_->lock_store();
  co_return lift(storage::adopt_wrapped_resource_key(store.conn(), *vault_key, resource_type,
                                                     resource_id, *wrapped, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::upsert_shared_notebook(std::string notebook_id,
                                                                    std::string role) {
  auto store = co_await state_->lock_store();
  co_return lift(storage::upsert_shared_notebook(store.conn(), notebook_id, role, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::upsert_shared_note(std::string page_id,
                                                                std::string role) {
  auto store = co_await state_->lock_store();
  co_return lift(storage::upsert_shared_note(store.conn(), page_id, role, state_->clock()));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::local_extras() {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::read_local_extras(store.conn(), *vault_key, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::save_local_extras(std::string json) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::save_local_extras(store.conn(), *vault_key, json, state_->clock()));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::read_vault_text(
    const storage::VaultTextRecord& record) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::read_vault_text(store.conn(), *vault_key, record, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::save_vault_text(const storage::VaultTextRecord& record,
                                                             std::string text) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::save_vault_text(store.conn(), *vault_key, record, text, state_->clock()));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_structure_doc() {
  return read_vault_text(storage::kStructureDoc);
}

asio::awaitable<CoreResult<void>> MorvaCore::save_structure_doc(std::string update_b64) {
  return save_vault_text(storage::kStructureDoc, std::move(update_b64));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_search_index() {
  return read_vault_text(storage::kSearchIndex);
}

asio::awaitable<CoreResult<void>> MorvaCore::save_search_index(std::string snapshot) {
  return save_vault_text(storage::kSearchIndex, std::move(snapshot));
}

asio::awaitable<CoreResult<void>> MorvaCore::set_applied_body_rev(std::string room_id,
                                                                  int64_t rev) {
  auto store = co_await state_->lock_store();
  co_return lift(storage::set_applied_body_rev(store.conn(), room_id, rev, state_->clock()));
}

asio::awaitable<CoreResult<std::unordered_map<std::string, int64_t>>>
MorvaCore::get_applied_body_revs() {
  auto store = co_await state_->lock_store();
  co_return lift(storage::applied_body_revs(store.conn()));
}

}  // namespace morva::ffi
