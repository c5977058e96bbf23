#pragma once
// Opening the row store at unlock, after the unlock migrations and before
// the vault key enters its slot. A failure undoes the unlock: the vault-key
// and identity slots are emptied, so the vault stays locked.
#include "morva/commands/page_body.h"

namespace morva::commands {

// Opens the row store at most once per unlock and installs it in the state.
// Requires: the caller does not hold the main-store lock (it is taken to
// read the vault content key).
Task<void> open_row_store(storage::AppState& state, crypto::Key vault_key);

}  // namespace morva::commands
