#pragma once
// Setting a vault up and opening it: the work done under the main-store
// lock, which the core object runs under its lifecycle lock and follows by
// opening the row store and installing the vault key. Each returns the
// vault key; on failure nothing of the vault is installed.
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/app_state.h"
#include "morva/storage/sqlite.h"

namespace morva::commands {

using error::Result;

// `VaultAlreadyInitialized` once "wrapped_dek" is stored.
Result<void> require_uninitialized(sqlite::Connection& conn);

// A new salt, key-encryption key and vault key; the salt and the wrapped
// vault key are written together, then the unlock migrations run.
Result<crypto::Key> create_vault(sqlite::Connection& conn, storage::AppState& state,
                                 std::string_view passphrase);

// The vault key from the passphrase, a check of the vault content-key record
// (a damaged one is named, not taken for a wrong passphrase), then the
// unlock migrations.
Result<crypto::Key> open_vault(sqlite::Connection& conn, storage::AppState& state,
                               std::string_view passphrase);

// The keys another device hands over when it pairs this one.
struct PairedVaultKeys {
  std::string vault_id;
  crypto::Key ed_secret;
  crypto::Key x_secret;
  crypto::Key vault_key;
  crypto::Key vk;  // the vault content key
};

// A vault set up from a pairing: the identity, the vault content key and
// the passphrase-wrapped vault key, all settings in one transaction, so a
// failure leaves the store uninitialised.
Result<crypto::Key> create_paired_vault(sqlite::Connection& conn, storage::AppState& state,
                                        std::string_view passphrase, const PairedVaultKeys& bundle);

}  // namespace morva::commands
