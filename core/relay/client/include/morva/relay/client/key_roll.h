#pragma once
// Notebook key rolls: the owner's rotation of a shared notebook's key, a
// member's adoption of a newer key, the registration of this device's
// exchange key, and the re-encryption of one page's stored data when its
// key changes.
//
// Every local change of keys is one transaction: the pages are re-sealed,
// the key rows replaced and the epoch stored together or not at all, so no
// failure leaves pages under a new key beside the old key row. Rolls and
// adoptions of one notebook run one after the other.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/relay/client/sessions.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

// Re-seals the page's meta and body from `old_key` to `new_key`; with
// `with_attachments` also its page-keyed attachments, which then count as
// not uploaded. The caller holds the main store connection (and a
// transaction around the whole change).
error::Result<void> reencrypt_page_content(sqlite::Connection& conn, std::string_view page_id,
                                           const crypto::Key& old_key, const crypto::Key& new_key,
                                           bool with_attachments);

// Moves one page's stored data from the key of scope `source` to the key
// of scope `target` (nothing: the vault scope), rewriting its own key row
// when it has one.
error::Result<void> rescope_page_key(sqlite::Connection& conn, const crypto::Key& dek, std::string_view page_id,
                                     std::optional<std::string_view> source, std::optional<std::string_view> target,
                                     const support::Clock& clock);

// Re-keys one page of `notebook_id` to the key derived from
// `new_notebook_key`; a page whose key already equals it is not written.
error::Result<void> rekey_page_to_notebook_key(sqlite::Connection& conn, const crypto::Key& dek,
                                               std::string_view page_id, std::string_view notebook_id,
                                               const crypto::Key& new_notebook_key, const support::Clock& clock);

// The notebook's live pages, sorted, without duplicates.
error::Result<std::vector<std::string>> notebook_page_ids(sqlite::Connection& conn, std::string_view notebook_id);

// Makes a new notebook key, re-keys the notebook's pages, stores key and
// epoch + 1, then publishes the key sealed to every listed member with an
// exchange key. A member whose exchange key does not decode gets no entry
// and is reported in the error after the others were published.
Task<void> rotate_notebook_key(storage::AppState& state, RelayTarget target, std::string notebook_id);

// Fetches this device's entry of the notebook's key roll and adopts a key
// of a higher epoch; then registers this device's exchange key (a failure
// there is only written to standard error).
Task<void> sync_notebook_key(storage::AppState& state, RelayTarget target, std::string notebook_id);

// Registers this device's exchange key with the room.
Task<void> register_own_xpub(storage::AppState& state, const HttpClient& client, std::string_view base,
                             std::string room_id);

}  // namespace morva::relay
