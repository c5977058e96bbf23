#pragma once
// What runs each time the vault key becomes available, before the row store
// is opened and before the key enters its slot: the device identity, then
// the one-time migrations that bring an older store into the key hierarchy,
// each guarded by a settings marker that counts only when it is exactly "1".
//
// Everything here runs on the caller's task on the main-store connection,
// whose lock the caller holds for the whole run.
#include <optional>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/app_state.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::commands {

using error::Result;

// The device identity, then keyhierarchy_v1, rows to pages (the legacy
// database rows move into pages in one transaction that also writes its
// marker), pages_to_vault_ck_v1 and attachments_to_vault_v1. The first
// failing step ends the run; steps committed before stay committed.
// `passphrase_key` is given by unlock and setup and absent on the keychain
// path; it is only needed to read an identity that an earlier build wrapped
// under it.
Result<void> run_unlock_migrations(storage::AppState& state, sqlite::Connection& conn,
                                   const crypto::Key& vault_key,
                                   const std::optional<crypto::Key>& passphrase_key);

// Loads the wrapped identity (under the vault key) or creates and stores a
// new one, and puts it into the identity slot. An identity still wrapped
// under the passphrase key is rewrapped under the vault key.
Result<void> load_device_identity(storage::AppState& state, sqlite::Connection& conn,
                                  const crypto::Key& vault_key,
                                  const std::optional<crypto::Key>& passphrase_key);

// Gives every legacy record (pages, notebooks, databases, db_rows, db_views)
// without a key of its own a fresh key and re-encrypts its columns under it,
// in one transaction. A record that cannot be moved is left as it was,
// reported on standard error and tried again at the next unlock (the marker
// waits for a run without such records, and so do the later migrations); a
// statement failure rolls back all. True when every record has its key.
Result<bool> migrate_key_hierarchy_v1(sqlite::Connection& conn, const crypto::Key& vault_key,
                                      const support::Clock& clock);

// Moves every unshared page that has a key of its own onto the key the page
// body read path derives for it (from its notebook's key when
// pages.notebook_id names one, else from the vault content key), its
// page-scoped attachments onto the vault-derived page key (the key they are
// read with), and deletes the page key. Page by page; a page that fails is
// rolled back, reported on standard error and tried again at the next unlock.
Result<void> migrate_pages_to_vault_ck_v1(sqlite::Connection& conn, const crypto::Key& vault_key,
                                          const support::Clock& clock);

// Moves every page-scoped attachment whose data is on this device onto its
// vault-derived attachment key. Attachment by attachment, like the pages.
Result<void> migrate_attachments_to_vault_v1(sqlite::Connection& conn,
                                             const crypto::Key& vault_key,
                                             const support::Clock& clock);

}  // namespace morva::commands
