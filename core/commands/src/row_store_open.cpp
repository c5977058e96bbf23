#include "morva/commands/row_store_open.h"

#include "morva/storage/resource_keys.h"
#include "morva/storage/row_store_error.h"

namespace morva::commands {

Task<void> open_row_store(storage::AppState& state, crypto::Key vault_key) {
  auto opening = co_await state.row_store_open_lock().lock();
  if (state.row_store_if_open()) co_return error::ok();

  std::optional<error::Error> failure;
  {
    Result<storage::VaultContentKey> content_key;
    {
      auto store = co_await state.lock_store();
      content_key = storage::vault_content_key(store.conn(), vault_key, state.clock());
    }
    if (!content_key) {
      failure = std::move(content_key.error());
    } else {
      auto opened = state.row_store_opener()(state.rows_path(), content_key->vault_id, content_key->key);
      if (opened) {
        // Openers are serialised by the opening lock, so the slot can only
        // have been filled by one of them; keep what is there.
        if (!state.row_store_if_open()) state.set_row_store(std::move(*opened));
        co_return error::ok();
      }
      failure = storage::row_store_error(opened.error());
    }
  }

  opening.reset();
  (void)co_await state.close_row_store();
  state.clear_vault_key();
  state.clear_identity();
  co_return support::fail(std::move(*failure));
}

}  // namespace morva::commands
