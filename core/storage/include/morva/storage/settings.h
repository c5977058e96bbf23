#pragma once
// The settings table: small text values under text keys (vault identity and
// key material, the vault sync switch, one-time migration markers). The
// caller holds the main store connection for each call.
#include <optional>
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::storage {

using error::Result;

// Keys the core uses.
namespace keys {
inline constexpr std::string_view kKdfSalt = "kdf_salt";
inline constexpr std::string_view kWrappedDek = "wrapped_dek";
inline constexpr std::string_view kIdentityPrivWrapped = "identity_priv_wrapped";
inline constexpr std::string_view kIdentityXPub = "identity_x_pub";
inline constexpr std::string_view kIdentityEdPub = "identity_ed_pub";
inline constexpr std::string_view kVaultId = "vault_id";
inline constexpr std::string_view kVaultSyncEnabled = "vault_sync_enabled";
inline constexpr std::string_view kKeyHierarchyMigrated = "keyhierarchy_v1_migrated";
inline constexpr std::string_view kRowsToPagesMigrated = "rows_to_pages_v1_migrated";
inline constexpr std::string_view kPagesToVaultCkMigrated = "pages_to_vault_ck_v1_migrated";
inline constexpr std::string_view kAttachmentsToVaultMigrated = "attachments_to_vault_v1_migrated";
inline constexpr std::string_view kLocalExtras = "local_extras_enc_v1";
inline constexpr std::string_view kPageScopeRekeyPrefix = "page_scope_rekey_v1:";
}  // namespace keys

// Nothing when the key has no row; `Db` when the stored value is not text.
Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key);
// Creates the row or replaces its value.
Result<void> set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value);
// A one-time migration marker counts as set only when its value is exactly "1".
Result<bool> marker_set(sqlite::Connection& conn, std::string_view key);

Result<bool> vault_sync_enabled(sqlite::Connection& conn);
Result<void> set_vault_sync_enabled(sqlite::Connection& conn, bool enabled);

// The setting "vault_id", created as a new version 7 UUID when missing. A
// stored value is returned unchanged, whatever its form.
Result<std::string> vault_id(sqlite::Connection& conn,
                             const support::Clock& clock = support::SystemClock::instance());

}  // namespace morva::storage
