#include "morva/relay/relay_client.h"

#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"

namespace morva::relay {

namespace asio = boost::asio;
using error::Error;

asio::awaitable<error::Result<std::string>> vault_room_id(storage::AppState& state) {
  auto vault_key = state.require_vault_key();
  if (!vault_key) co_return support::fail(std::move(vault_key.error()));
  auto store = co_await state.lock_store();
  auto enabled = storage::vault_sync_enabled(store.conn());
  if (!enabled) co_return support::fail(std::move(enabled.error()));
  if (!*enabled) co_return support::fail(Error::relay("vault sync is not enabled"));
  auto vault = storage::vault_content_key(store.conn(), *vault_key, state.clock());
  if (!vault) co_return support::fail(std::move(vault.error()));
  co_return "vault:" + vault->vault_id;
}

asio::awaitable<error::Result<void>> ensure_page_key_not_suspended(storage::AppState& state,
                                                                   std::string page_id) {
  {
    auto store = co_await state.lock_store();
    auto pending = storage::read_pending_page_scope_rekey(store.conn(), page_id);
    if (!pending) co_return support::fail(std::move(pending.error()));
    if (*pending) {
      co_return support::fail(Error::relay("page key is suspended for a pending scope rekey"));
    }
  }
  if (auto rs = state.row_store_if_open()) {
    auto moving = rs->page_epoch_move_pending(page_id);
    if (!moving) {
      co_return support::fail(Error::relay("page move admission unavailable: " + moving.error()));
    }
    if (*moving) {
      co_return support::fail(
          Error::relay("page key is suspended for an owner key-epoch transition"));
    }
  }
  co_return error::Result<void>();
}

}  // namespace morva::relay
