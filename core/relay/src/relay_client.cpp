#include "morva/relay/relay_client.h"

#include "morva/commands/page_suspension.h"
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
  auto suspended = co_await commands::page_suspension(state, std::move(page_id));
  if (!suspended) {
    auto& failure = suspended.error();
    if (failure.store) co_return support::fail(std::move(*failure.store));
    co_return support::fail(Error::relay("page move admission unavailable: " + failure.row_store));
  }
  if (*suspended) {
    co_return support::fail(
        Error::relay(std::string(commands::suspension_text(commands::PagePart::kKey, **suspended))));
  }
  co_return error::Result<void>();
}

}  // namespace morva::relay
