#pragma once
// Sharing a notebook through its relay room "nb:<id>": the owner creates an
// invite with a role and hands the notebook key to the invitee inside the
// invite link; the invitee claims the invite and keeps the key. The
// notebook's structure and pages reach the invitee through the room, never
// through the link.
#include <string>
#include <vector>

#include "morva/relay/client/sessions.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

struct NotebookShareResult {
  std::string link;
  std::string wrapped_key_b64;  // the stored key row, standard Base64
};

struct AcceptedNotebookInvite {
  std::string notebook_id;
  std::string role;  // "editor" or "viewer"
  std::string wrapped_key_b64;
};

// Creates an invite for the notebook room with the role ("editor" only for
// exactly that text), registers every live page's room under the notebook
// room (each under its page lock, after the page key admission check) and
// records the notebook as shared by its owner. A failure part-way leaves
// the pages handled so far registered and writes no sharing row for the
// notebook; a later share registers them again without harm.
Task<NotebookShareResult> share_notebook(storage::AppState& state, RelayTarget target, std::string notebook_id,
                                         std::string role);

// The joining half of accepting a notebook invite link: reads the link,
// claims the invite (a refused claim, "ok": false included, writes
// nothing), then stores the key from the link unless one is stored, a
// placeholder notebook row unless one exists, and the sharing row with the
// granted role; last registers this device's exchange key (a failure is
// only logged). The structure documents are the caller's.
Task<AcceptedNotebookInvite> join_notebook(storage::AppState& state, RelayTarget target, std::string link);

// The notebook ids of the sharing rows, in the store's order.
Task<std::vector<std::string>> list_shared_notebooks(storage::AppState& state);

// The name a joined notebook shows until its own name arrives.
inline constexpr std::string_view kJoinedNotebookName = "Geteiltes Notizbuch";

}  // namespace morva::relay
