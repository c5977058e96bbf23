#pragma once
// Where page rooms sit in the relay's room tree: granted under the vault
// room, or attached to the room of a shared notebook. Each page's grant
// runs under the page's lock after the page key admission check, so no
// grant overlaps a change of the page's key.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morva/commands/version_relay.h"
#include "morva/relay/client/sessions.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

// This device's stored role in a notebook: "viewer" without a sharing row
// or without a role. The caller holds the main store connection.
error::Result<std::string> local_notebook_role(sqlite::Connection& conn, std::string_view notebook_id);

struct GrantBackfillResult {
  uint64_t granted = 0;
  std::vector<std::string> failed;  // in the order processed
};

// Grants the page's room under the vault room; the first failure is returned.
Task<void> grant_page_room_locked(storage::AppState& state, RelayTarget target, std::string page_id);
// The same for each page in turn, best effort: a page that fails is logged
// and listed, and the run goes on. Fails only before the first page.
Task<GrantBackfillResult> grant_page_rooms(storage::AppState& state, RelayTarget target,
                                           std::vector<std::string> page_ids);
// Records the page as a shared note with the notebook's role and attaches
// its room to the notebook's room. "notebook <id> is not shared" without a
// sharing row.
Task<void> share_page_under_notebook_locked(storage::AppState& state, RelayTarget target, std::string page_id,
                                            std::string notebook_id);

// Version history's relay side: page-room grants and the version payloads
// kept as attachments of the page's room, each with a fresh room token.
class HttpsVersionRelay final : public commands::VersionRelay {
 public:
  HttpsVersionRelay(std::shared_ptr<storage::AppState> state, std::shared_ptr<RelayClient> client)
      : state_(std::move(state)), client_(std::move(client)) {}
  Task<void> ensure_page_grant(std::string page_id) override;
  Task<support::Bytes> get_blob(std::string room, std::string blob_id) override;
  Task<void> put_blob(std::string room, std::string blob_id, support::Bytes body) override;
  Task<void> delete_blob(std::string room, std::string blob_id) override;

 private:
  RelayTarget target() const;
  std::shared_ptr<storage::AppState> state_;
  std::shared_ptr<RelayClient> client_;
};

}  // namespace morva::relay
