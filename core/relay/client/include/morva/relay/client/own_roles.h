#pragma once
// This device's own role in a shared notebook or note, read fresh from the
// room's member list and written to the local sharing row when there is
// one. Rows are never created here.
#include <optional>
#include <string>
#include <vector>

#include "morva/relay/client/sessions.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

// True exactly for a reply the relay refused with status 403 and that was
// read as a reply ("relay returned 403 ..."): the relay's word that this
// device is not admitted. Transport failures and other texts are not.
bool is_authoritative_relay_access_denial(const error::Error& e);

// "owner", "editor" or "viewer" from the notebook room's member list; when
// the relay refuses the list (403) or does not list this device, "revoked"
// for a notebook with a sharing row and nothing without one. Any other
// failure is returned and changes nothing.
Task<std::optional<std::string>> refresh_notebook_role(storage::AppState& state, RelayTarget target,
                                                       std::string notebook_id);
// "editor" (also for the note's owner) or "viewer" from the page room's
// member list; nothing when this device is not listed, which leaves the
// local row as it is. Every failure of the list is returned.
Task<std::optional<std::string>> refresh_note_role(storage::AppState& state, RelayTarget target,
                                                   std::string page_id);

// The page ids of the shared-note rows, in the store's order.
Task<std::vector<std::string>> list_shared_notes(storage::AppState& state);

}  // namespace morva::relay
