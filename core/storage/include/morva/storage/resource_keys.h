#pragma once
// Content keys of resources, stored wrapped under the vault key in
// resource_keys, and the resolution of a page's key: a stored page key
// first, else derived from its notebook's key, else from the vault content
// key. The caller holds the main store connection for the whole call, so a
// get-or-create is atomic. A stored key that does not unwrap is reported,
// never regenerated.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::storage {

using error::Result;
using crypto::Key;

Result<Key> get_or_create_resource_key(sqlite::Connection& conn, const Key& vault_key,
                                       std::string_view resource_type,
                                       std::string_view resource_id,
                                       const support::Clock& clock = support::SystemClock::instance());
// Stores `key` wrapped under the vault key as a new row; fails when the
// row exists.
Result<void> insert_resource_key(sqlite::Connection& conn, const Key& vault_key, std::string_view resource_type,
                                 std::string_view resource_id, const Key& key,
                                 const support::Clock& clock = support::SystemClock::instance());
// The wrapped bytes as stored, or nothing.
Result<std::optional<support::Bytes>> get_resource_key(sqlite::Connection& conn,
                                                       std::string_view resource_type,
                                                       std::string_view resource_id);

struct VaultContentKey {
  std::string vault_id;
  Key key;
};
// The vault id and its content key; both created when missing.
Result<VaultContentKey> vault_content_key(sqlite::Connection& conn, const Key& vault_key,
                                          const support::Clock& clock = support::SystemClock::instance());

Result<std::optional<Key>> stored_page_key(sqlite::Connection& conn, const Key& vault_key,
                                           std::string_view page_id);
Result<Key> derived_page_key(sqlite::Connection& conn, const Key& vault_key,
                             std::string_view page_id, std::optional<std::string_view> notebook_id,
                             const support::Clock& clock = support::SystemClock::instance());
Result<Key> page_key_in_scope(sqlite::Connection& conn, const Key& vault_key,
                              std::string_view page_id,
                              std::optional<std::string_view> notebook_id,
                              const support::Clock& clock = support::SystemClock::instance());
Result<Key> page_key(sqlite::Connection& conn, const Key& vault_key, std::string_view page_id,
                     const support::Clock& clock = support::SystemClock::instance());

}  // namespace morva::storage
