#pragma once
// Where the vault lives: the support folder ("Ardune" in the user's XDG
// data folder), the move of older support folders into place, and the
// resolution of the main store path at launch (MORVA_DB_PATH, then the
// user-defaults key "morva.vault.path", then "vault.sqlite3" in the
// support folder).
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace morva::app::model {

class UserDefaults;

inline constexpr char kVaultFileName[] = "vault.sqlite3";
inline constexpr char kRowStoreFileName[] = "vault.rows-v1.sqlite3";

// The folder that holds the support folders: the user's XDG data folder, or
// the temporary folder when there is none. Creates nothing.
std::filesystem::path support_base_directory();
// support_base_directory() / "Ardune".
std::filesystem::path support_directory();
// The older folders "Morva" and "MorvaNativePreview" beside it, in order.
std::vector<std::filesystem::path> legacy_support_directories();

enum class SupportMigrationError { conflictingVaults, incompleteLegacyVault, fileSystem };

struct SupportMigrationFailure {
  SupportMigrationError kind;
  std::string detail;  // the file system's message for fileSystem
  friend bool operator==(const SupportMigrationFailure&, const SupportMigrationFailure&) = default;
};

// Decides which folder's "vault.sqlite3" to open: moves one complete older
// vault into `current` when that is unambiguous, uses an older folder in
// place when `current` holds other items, refuses competing or incomplete
// vaults. Never merges, copies or deletes a vault.
support::Result<std::filesystem::path, SupportMigrationFailure> migrate_support_directory(
    const std::filesystem::path& current, const std::vector<std::filesystem::path>& legacy);

// The explicitly configured main store path: MORVA_DB_PATH when set and not
// empty, else a non-empty text under "morva.vault.path".
std::optional<std::string> configured_vault_path(const UserDefaults& defaults);

// The main store path of this launch. A configured path gets its parent
// folder created (a failure is ignored: the core then fails to open it).
// Without one, the support folder migration decides; when the support
// folder is answered and no older folder is left, the lifecycle log records
// supportDirectoryMigration/succeeded.
support::Result<std::string, SupportMigrationFailure> resolve_vault_database_path(const UserDefaults& defaults);

// MORVA_SMOKE is exactly "1".
bool is_smoke_run();

}  // namespace morva::app::model
