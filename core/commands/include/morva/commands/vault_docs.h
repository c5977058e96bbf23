#pragma once
// The vault's structure documents, sealed under the vault content key in
// vault_docs: the root document under the vault id (scope "vault") and one
// document per notebook under "nbdoc:" and the notebook id (scope "nbdoc").
// Also the vault's stable id.
#include <string>

#include "morva/commands/page_body.h"
#include "support/bytes.h"

namespace morva::commands {

// The stored root document; nothing before the first save. Creates the
// vault id and the vault content key when missing.
Task<std::optional<std::string>> load_vault_doc(storage::AppState& state);
Task<void> save_vault_doc(storage::AppState& state, support::Bytes doc);
Task<void> save_notebook_doc(storage::AppState& state, std::string notebook_id,
                             support::Bytes doc);

// The setting "vault_id", created when missing. Works while the vault is locked.
Task<std::string> vault_identity(storage::AppState& state);

}  // namespace morva::commands
