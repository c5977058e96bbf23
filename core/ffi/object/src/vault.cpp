// The vault lifecycle and identity methods of the core object.
#include <boost/asio/use_awaitable.hpp>

#include "morva/commands/row_store_open.h"
#include "morva/commands/unlock_migrations.h"
#include "morva/crypto/identity.h"
#include "morva/crypto/keychain.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/scopes.h"
#include "morva/crypto/seal.h"
#include "morva/relay/pairing.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/util.h"
#include "morva/storage/vault_records.h"
#include "support/encoding.h"

namespace morva::ffi {

namespace asio = boost::asio;
namespace keys = storage::keys;
using error::Error;

namespace {

error::Result<void> require_uninitialized(sqlite::Connection& conn) {
  auto existing = storage::get_setting(conn, keys::kWrappedDek);
  if (!existing) return support::fail(std::move(existing.error()));
  if (*existing) return support::fail(Error::vault_already_initialized());
  return {};
}

}  // namespace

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

namespace {

// Setup's work under the main-store lock: a new salt, passphrase key and
// vault key; the salt and the wrapped key are written together.
error::Result<crypto::Key> create_vault(sqlite::Connection& conn, storage::AppState& state,
                                        std::string_view passphrase) {
  if (auto r = require_uninitialized(conn); !r) return support::fail(std::move(r.error()));
  support::Bytes salt = crypto::generate_salt();
  auto kek = crypto::derive_kek(support::as_bytes(passphrase), salt);
  if (!kek) return support::fail(std::move(kek.error()));
  crypto::Key vault_key = crypto::generate_dek();
  auto wrapped = crypto::wrap_dek(*kek, vault_key);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return support::fail(std::move(tx.error()));
    if (auto r = storage::set_setting(conn, keys::kKdfSalt, storage::b64(salt)); !r) {
      return support::fail(std::move(r.error()));
    }
    if (auto r = storage::set_setting(conn, keys::kWrappedDek, *wrapped); !r) {
      return support::fail(std::move(r.error()));
    }
    if (auto r = tx->commit(); !r) return support::fail(std::move(r.error()));
  }
  if (auto r = commands::run_unlock_migrations(state, conn, vault_key, *kek); !r) {
    return support::fail(std::move(r.error()));
  }
  return vault_key;
}

// Unlock's work under the main-store lock: the vault key from the
// passphrase, then the key hierarchy.
error::Result<crypto::Key> open_vault(sqlite::Connection& conn, storage::AppState& state,
                                      std::string_view passphrase) {
  auto salt_text = storage::get_setting(conn, keys::kKdfSalt);
  if (!salt_text) return support::fail(std::move(salt_text.error()));
  if (!*salt_text) return support::fail(Error::vault_not_initialized());
  auto wrapped = storage::get_setting(conn, keys::kWrappedDek);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  if (!*wrapped) return support::fail(Error::vault_not_initialized());
  auto salt = support::base64_decode(**salt_text);
  if (!salt) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  auto kek = crypto::derive_kek(support::as_bytes(passphrase), *salt);
  if (!kek) return support::fail(std::move(kek.error()));
  auto vault_key = crypto::unwrap_dek(*kek, **wrapped);
  if (!vault_key) return support::fail(std::move(vault_key.error()));
  // The passphrase was right. The vault cannot work without its content
  // key, so a record that no longer opens fails the unlock, but under its
  // own name: the user must not be sent back to retype the passphrase.
  if (auto content = storage::vault_content_key(conn, *vault_key, state.clock()); !content) {
    const auto kind = content.error().kind();
    if (kind != Error::Kind::Crypto && kind != Error::Kind::Base64) {
      return support::fail(std::move(content.error()));
    }
    return support::fail(Error::crypto("stored vault content key (resource_keys vault) is damaged: " +
                                       content.error().text()));
  }
  if (auto r = commands::run_unlock_migrations(state, conn, *vault_key, *kek); !r) {
    return support::fail(std::move(r.error()));
  }
  return vault_key;
}

}  // namespace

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
  return enter_vault(&create_vault, std::move(passphrase));
}

namespace {

// The sealed bundle the relay gave for the code, opened and read.
error::Result<relay::PairBundle> open_bundle(const relay::PairCode& code, std::string_view blob_b64) {
  auto blob = support::base64_decode(blob_b64);
  if (!blob) {
    return support::fail(Error::relay("pair bundle: bad blob base64 (invalid or non-canonical Base64 text)"));
  }
  const crypto::Key pair_key = crypto::derive_pair_key(code.secret, code.payload.room);
  auto plain = crypto::open_pair_bundle(pair_key, *blob);
  if (!plain) return support::fail(Error::relay("pair bundle: decryption failed (wrong or stale code?)"));
  auto bundle = relay::parse_pair_bundle(*plain);
  support::secure_zero(*plain);
  return bundle;
}

// Pairing setup's work under the main-store lock. Every setting goes in one
// transaction: identity settings left behind without "wrapped_dek" would
// make a later setup commit a vault key the stored identity does not open.
error::Result<crypto::Key> create_paired_vault(sqlite::Connection& conn, storage::AppState& state,
                                               std::string_view passphrase,
                                               const relay::PairBundle& bundle) {
  if (auto r = require_uninitialized(conn); !r) return support::fail(std::move(r.error()));
  support::Bytes salt = crypto::generate_salt();
  auto kek = crypto::derive_kek(support::as_bytes(passphrase), salt);
  if (!kek) return support::fail(std::move(kek.error()));
  const crypto::Identity identity = crypto::identity_from_secrets(bundle.x_secret, bundle.ed_secret);
  auto wrapped_identity = crypto::wrap_identity(bundle.vault_key, identity);
  if (!wrapped_identity) return support::fail(std::move(wrapped_identity.error()));
  auto wrapped_ck = crypto::wrap_content_key(bundle.vault_key, crypto::scopes::kVault, bundle.vault_id, bundle.vk);
  if (!wrapped_ck) return support::fail(std::move(wrapped_ck.error()));
  auto wrapped_dek = crypto::wrap_dek(*kek, bundle.vault_key);
  if (!wrapped_dek) return support::fail(std::move(wrapped_dek.error()));
  {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return support::fail(std::move(tx.error()));
    for (auto [key, value] :
         {std::pair{keys::kIdentityXPub, storage::b64(identity.x_public)},
          std::pair{keys::kIdentityEdPub, storage::b64(identity.ed_public)},
          std::pair{keys::kIdentityPrivWrapped, *wrapped_identity}, std::pair{keys::kVaultId, bundle.vault_id}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return support::fail(std::move(r.error()));
    }
    if (auto r = storage::adopt_wrapped_resource_key(conn, bundle.vault_key, crypto::scopes::kVault, bundle.vault_id, *wrapped_ck,
                                                     state.clock());
        !r) {
      return support::fail(std::move(r.error()));
    }
    for (auto [key, value] :
         {std::pair{keys::kKdfSalt, storage::b64(salt)}, std::pair{keys::kWrappedDek, *wrapped_dek}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return support::fail(std::move(r.error()));
    }
    if (auto r = tx->commit(); !r) return support::fail(std::move(r.error()));
  }
  if (auto r = commands::run_unlock_migrations(state, conn, bundle.vault_key, *kek); !r) {
    return support::fail(std::move(r.error()));
  }
  return bundle.vault_key;
}

}  // namespace

asio::awaitable<CoreResult<void>> MorvaCore::vault_setup_from_pairing(std::string passphrase,
                                                                      std::string pair_code) {
  support::WipeOnExit wipe{passphrase};
  support::WipeOnExit wipe_code{pair_code};
  auto& state = *state_;
  {
    auto store = co_await state.lock_store();
    if (auto r = require_uninitialized(store.conn()); !r) {
      co_return support::fail(CoreError(std::move(r.error())));
    }
  }
  auto code = relay::parse_pair_code(pair_code);
  if (!code) co_return support::fail(CoreError(std::move(code.error())));
  if (!relay_) co_return support::fail(CoreError(Error::relay("no relay client is configured")));
  auto blob = co_await relay_->fetch_pair_bundle(code->payload);
  if (!blob) co_return support::fail(CoreError(std::move(blob.error())));
  auto bundle = open_bundle(*code, *blob);
  if (!bundle) co_return support::fail(CoreError(std::move(bundle.error())));
  auto lifecycle = co_await lifecycle_lock_->lock();
  error::Result<crypto::Key> vault_key;
  {
    auto store = co_await state.lock_store();
    vault_key = create_paired_vault(store.conn(), state, passphrase, *bundle);
  }
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  co_return co_await hold_vault_key(*vault_key);
}

asio::awaitable<CoreResult<void>> MorvaCore::vault_unlock(std::string passphrase) {
  return enter_vault(&open_vault, std::move(passphrase));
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
