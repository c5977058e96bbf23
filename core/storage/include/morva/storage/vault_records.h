#pragma once
// Vault-wide single records (structure document, search index, local
// extras), applied body revisions and the store side of the resource key
// methods. Vault-wide records are encrypted with the vault content key and
// bound to the vault id; reading one creates the vault id and the vault
// content key when missing. The caller holds the main store connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morva/crypto/primitives.h"
#include "morva/crypto/scopes.h"
#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::storage {

using error::Result;
using crypto::Key;

// Where a vault-wide text lives: table, encrypted column, record scope and
// the message for a plaintext that is not UTF-8.
struct VaultTextRecord {
  std::string_view table;
  std::string_view column;
  std::string_view scope;
  std::string_view not_utf8;
};
inline constexpr VaultTextRecord kStructureDoc{"vault_docs", "doc_enc", crypto::scopes::kVault,
                                               "structure doc is not valid UTF-8"};
inline constexpr VaultTextRecord kSearchIndex{"search_index", "index_enc", crypto::scopes::kSearchIndex,
                                              "search index is not valid UTF-8"};

Result<std::optional<std::string>> read_vault_text(sqlite::Connection& conn, const Key& vault_key,
                                                   const VaultTextRecord& record,
                                                   const support::Clock& clock);
Result<void> save_vault_text(sqlite::Connection& conn, const Key& vault_key,
                             const VaultTextRecord& record, std::string_view text,
                             const support::Clock& clock);

// The local extras: Base64 of a record (scope "local_extras") in a setting.
Result<std::optional<std::string>> read_local_extras(sqlite::Connection& conn,
                                                     const Key& vault_key,
                                                     const support::Clock& clock);
Result<void> save_local_extras(sqlite::Connection& conn, const Key& vault_key,
                               std::string_view json, const support::Clock& clock);

// Applied body revisions per sync room.
Result<void> set_applied_body_rev(sqlite::Connection& conn, std::string_view room_id, int64_t rev,
                                  const support::Clock& clock);
Result<std::unordered_map<std::string, int64_t>> applied_body_revs(sqlite::Connection& conn);

// Page ids that have a stored page key.
Result<std::vector<std::string>> page_resource_key_ids(sqlite::Connection& conn);
// Deletes the stored keys of the given pages that no page, attachment or
// shared note refers to; the number deleted (wrapping at 2^32). Not one
// transaction: keys deleted before a failure stay deleted.
Result<uint32_t> collect_page_keys(sqlite::Connection& conn, const std::vector<std::string>& ids);
// Stores a wrapped key as received after proving it unwraps here under
// (type, id); a replaced row keeps its first created_at.
Result<void> adopt_wrapped_resource_key(sqlite::Connection& conn, const Key& vault_key,
                                        std::string_view resource_type,
                                        std::string_view resource_id, support::ByteView wrapped,
                                        const support::Clock& clock);

}  // namespace morva::storage
