#pragma once
// The key-hierarchy step run at setup and unlock: it loads the device
// identity into the shared state, creating and storing it on first use.
#include <optional>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/app_state.h"
#include "morva/storage/sqlite.h"

namespace morva::commands {

// The caller holds the main store connection. With "identity_priv_wrapped"
// present the identity is unwrapped under the vault key ("unwrap identity:
// auth failed" when the key does not fit); otherwise a new identity is made
// and its wrapped secrets and two public keys are stored in one
// transaction. Then the one-time rows-to-pages move runs unless its marker
// is set. `kek` is absent when the vault key came from the keychain.
error::Result<void> migrate_key_hierarchy(sqlite::Connection& conn, storage::AppState& state,
                                          const crypto::Key& dek,
                                          const std::optional<crypto::Key>& kek);

}  // namespace morva::commands
