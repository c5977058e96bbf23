// The vault lifecycle and identity methods of the core object.
#include <boost/asio/use_awaitable.hpp>

#include "morva/commands/row_store_open.h"
#include "morva/commands/unlock_migrations.h"
#include "morva/commands/vault_setup.h"
#include "morva/crypto/identity.h"
#include "morva/crypto/keychain.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/scopes.h"
#include "morva/crypto/seal.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/pairing.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/vault_records.h"
#include "support/encoding.h"

namespace morva::ffi {

namespace asio = boost::asio;
namespace keys = storage::keys;
using error::Error;

asio::awaitable<CoreResult<std::string>> MorvaCore::vault_status() {
  auto& state = *state_;
  auto lifecycle = co_await lifecycle_lock_->lock();
  {
    auto store = co_await state.lock_store();
    auto wrapped = storage::get_setting(store.conn(), keys::kWrappedDek);
    if (!wrapped) co_return support::fail(CoreError(std::move(wrapped.error())));
    if (!*wrapped) co_return std::string("uninitialized");
  }
  if (auto held = state.vault_key()) {
    auto opened = co_await commands::open_row_store(state, *held);
    if (!opened) co_return support::fail(CoreError(std::move(opened.error())));
    co_return std::string("unlocked");
  }
  auto copy = crypto::keychain_load_dek(state.keychain());
  if (!copy || !*copy) co_return std::string("locked");
  const crypto::Key vault_key = **copy;
  {
    auto store = co_await state.lock_store();
    if (!commands::run_unlock_migrations(state, store.conn(), vault_key, std::nullopt)) {
      co_return std::string("locked");
    }
  }
  if (!co_await commands::open_row_store(state, vault_key)) co_return std::string("locked");
  state.set_vault_key(vault_key);
  co_return std::string("unlocked");
}


asio::awaitable<CoreResult<void>> MorvaCore::enter_vault(
    error::Result<crypto::Key> (*under_lock)(sqlite::Connection&, storage::AppState&,
                                             std::string_view),
    std::string passphrase) {
  support::WipeOnExit wipe{passphrase};
  auto& state = *state_;
  // Under the lifecycle lock from the first read to the installed key: a
  // lock or status call sees the vault before or after, never half entered
  // (identity set and vault key not yet, or the other way round).
  auto lifecycle = co_await lifecycle_lock_->lock();
  error::Result<crypto::Key> vault_key;
  {
    // Held across the key derivation: every other store user waits for it.
    auto store = co_await state.lock_store();
    vault_key = under_lock(store.conn(), state, passphrase);
  }
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  co_return co_await hold_vault_key(*vault_key);
}

asio::awaitable<CoreResult<void>> MorvaCore::hold_vault_key(const crypto::Key& vault_key) {
  if (auto r = co_await commands::open_row_store(*state_, vault_key); !r) {
    co_return support::fail(CoreError(std::move(r.error())));
  }
  (void)crypto::keychain_store_dek(state_->keychain(), vault_key);
  state_->set_vault_key(vault_key);
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<void>> MorvaCore::vault_setup(std::string passphrase) {
  return enter_vault(&commands::create_vault, std::move(passphrase));
}


asio::awaitable<CoreResult<void>> MorvaCore::vault_setup_from_pairing(std::string passphrase,
                                                                      std::string pair_code) {
  support::WipeOnExit wipe{passphrase};
  support::WipeOnExit wipe_code{pair_code};
  auto& state = *state_;
  {
    auto store = co_await state.lock_store();
    if (auto r = commands::require_uninitialized(store.conn()); !r) {
      co_return support::fail(CoreError(std::move(r.error())));
    }
  }
  auto code = relay::parse_pair_code(pair_code);
  if (!code) co_return support::fail(CoreError(std::move(code.error())));
  if (!relay_) co_return support::fail(CoreError(Error::relay("no relay client is configured")));
  auto blob = co_await relay_->fetch_pair_bundle(code->payload);
  if (!blob) co_return support::fail(CoreError(std::move(blob.error())));
  auto bundle = relay::open_pair_bundle_blob(*code, *blob);
  if (!bundle) co_return support::fail(CoreError(std::move(bundle.error())));
  auto lifecycle = co_await lifecycle_lock_->lock();
  error::Result<crypto::Key> vault_key;
  {
    auto store = co_await state.lock_store();
    vault_key = commands::create_paired_vault(
        store.conn(), state, passphrase,
        commands::PairedVaultKeys{bundle->vault_id, bundle->ed_secret, bundle->x_secret, bundle->vault_key,
                                  bundle->vk});
  }
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  co_return co_await hold_vault_key(*vault_key);
}

asio::awaitable<CoreResult<void>> MorvaCore::vault_unlock(std::string passphrase) {
  return enter_vault(&commands::open_vault, std::move(passphrase));
}

asio::awaitable<CoreResult<void>> MorvaCore::vault_lock() {
  auto& state = *state_;
  auto lifecycle = co_await lifecycle_lock_->lock();
  if (auto r = co_await stop_sync(); !r) co_return r;
  if (auto r = co_await state.close_row_store(); !r) {
    co_return support::fail(CoreError(std::move(r.error())));
  }
  // The keychain copy goes before the key slot is emptied: a status call
  // that follows can no longer find a key to unlock with.
  auto deleted = crypto::keychain_delete_dek(state.keychain());
  state.clear_vault_key();
  state.clear_identity();
  if (!deleted) co_return support::fail(CoreError(std::move(deleted.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<std::string>> MorvaCore::identity_pub_hex() {
  auto hex = state_->with_identity(
      [](const crypto::Identity& id) { return crypto::to_hex(id.ed_public); });
  if (!hex) co_return support::fail(CoreError(std::move(hex.error())));
  co_return std::move(*hex);
}

asio::awaitable<CoreResult<VaultIdentity>> MorvaCore::get_vault_identity() {
  auto store = co_await state_->lock_store();
  auto id = storage::vault_id(store.conn(), state_->clock());
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  co_return VaultIdentity{std::move(*id)};
}

}  // namespace morva::ffi
