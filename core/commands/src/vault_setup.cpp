#include "morva/commands/vault_setup.h"

#include "morva/commands/unlock_migrations.h"
#include "morva/crypto/identity.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/vault_records.h"
#include "support/encoding.h"

namespace morva::commands {

namespace keys = storage::keys;
using error::Error;

Result<void> require_uninitialized(sqlite::Connection& conn) {
  auto existing = storage::get_setting(conn, keys::kWrappedDek);
  if (!existing) return support::fail(std::move(existing.error()));
  if (*existing) return support::fail(Error::vault_already_initialized());
  return {};
}

// Setup's work under the main-store lock: a new salt, passphrase key and
// vault key; the salt and the wrapped key are written together.
Result<crypto::Key> create_vault(sqlite::Connection& conn, storage::AppState& state,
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
    if (auto r = storage::set_setting(conn, keys::kKdfSalt, support::base64_encode(salt)); !r) {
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
Result<crypto::Key> open_vault(sqlite::Connection& conn, storage::AppState& state,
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


// Pairing setup's work under the main-store lock. Every setting goes in one
// transaction: identity settings left behind without "wrapped_dek" would
// make a later setup commit a vault key the stored identity does not open.
Result<crypto::Key> create_paired_vault(sqlite::Connection& conn, storage::AppState& state,
                                        std::string_view passphrase, const PairedVaultKeys& bundle) {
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
         {std::pair{keys::kIdentityXPub, support::base64_encode(identity.x_public)},
          std::pair{keys::kIdentityEdPub, support::base64_encode(identity.ed_public)},
          std::pair{keys::kIdentityPrivWrapped, *wrapped_identity}, std::pair{keys::kVaultId, bundle.vault_id}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return support::fail(std::move(r.error()));
    }
    if (auto r = storage::adopt_wrapped_resource_key(conn, bundle.vault_key, crypto::scopes::kVault, bundle.vault_id, *wrapped_ck,
                                                     state.clock());
        !r) {
      return support::fail(std::move(r.error()));
    }
    for (auto [key, value] :
         {std::pair{keys::kKdfSalt, support::base64_encode(salt)}, std::pair{keys::kWrappedDek, *wrapped_dek}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return support::fail(std::move(r.error()));
    }
    if (auto r = tx->commit(); !r) return support::fail(std::move(r.error()));
  }
  if (auto r = commands::run_unlock_migrations(state, conn, bundle.vault_key, *kek); !r) {
    return support::fail(std::move(r.error()));
  }
  return bundle.vault_key;
}


}  // namespace morva::commands
