#pragma once
// What a device needs to join a relay room: the socket address, a fresh
// room token and the key that encrypts the room end to end; the batch of
// tokens for many rooms; and the registration of the vault room that turns
// vault sync on. Nothing here is kept: every call reads the keys, asks the
// relay for a new token and returns.
//
// The main store's lock is only held around store reads and writes, never
// across a request. Page keys are handed out under the page's lock, after
// the admission check, so no key leaves while the page's key is changing.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/relay/client/relay_calls.h"
#include "morva/relay/relay_client.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

struct VaultSession {
  std::string ws_url;
  std::string token;
  std::string vk_b64;
  std::string vault_room_id;
};

struct PageRoomKey {
  std::string ws_url;
  std::string ck_b64;
  std::string room_id;
  // Whether this vault owns the page: only a hint that spares pointless
  // compaction attempts, the relay decides.
  bool owned = true;
  int64_t epoch = -1;
  std::optional<std::string> canonical_notebook_id;
};

struct PageSession {
  std::string ws_url;
  std::string token;
  std::string ck_b64;
  std::string room_id;
  bool owned = true;
  int64_t epoch = 0;
  std::optional<std::string> canonical_notebook_id;
};

struct NoteSession {
  std::string ws_url;
  std::string token;
  std::string ck_b64;
  int64_t epoch = 0;
  std::optional<std::string> canonical_notebook_id;
};

struct BatchToken {
  std::string token;
  int64_t exp = 0;
  int64_t epoch = 0;
  std::optional<std::string> canonical_notebook_id;
  friend bool operator==(const BatchToken&, const BatchToken&) = default;
};

// Where the calls go: the HTTP settings and the relay's HTTPS base.
struct RelayTarget {
  HttpOptions options;
  std::string base;
  HttpClient client() const { return HttpClient(options); }
};

// The client's HTTP settings (defaults for another kind of client) and its base.
RelayTarget target_of(const RelayClient& client);

// "{ws base}/room/{percent-encoded room}".
std::string room_ws_url(std::string_view http_base, std::string_view room_id);

// The notebook a token names for a page: nothing at epoch 0, the notebook
// id for a moved page whose canonical room is "nb:" and the page's local
// notebook scope, an error otherwise.
Task<std::optional<std::string>> check_page_token_scope(storage::AppState& state, std::string page_id,
                                                        const codecs::AuthTokenResp& token);

// The page room's key, address and ownership (epoch -1, no canonical
// scope); runs the admission check first. The caller holds the page lock.
Task<PageRoomKey> page_room_key(storage::AppState& state, std::string page_id);

Task<VaultSession> open_vault_session(storage::AppState& state, RelayTarget target);
Task<PageSession> open_page_session(storage::AppState& state, RelayTarget target, std::string page_id);
Task<NoteSession> open_note_session(storage::AppState& state, RelayTarget target, std::string page_id);
// The token-less half of a page session, bound to the relay's epoch.
Task<PageRoomKey> page_key_for_relay(storage::AppState& state, RelayTarget target, std::string page_id);
// One signed request for all rooms; the page locks of every room are held
// (ascending id) from the admission checks to the end.
Task<std::map<std::string, BatchToken>> batch_tokens(storage::AppState& state, RelayTarget target,
                                                     std::vector<std::string> room_ids);

// Turns the stored vault structure document (its plain bytes) into the
// first snapshot of the vault room.
using GenesisEncoder = std::function<error::Result<support::Bytes>(std::string_view vault_id,
                                                                   std::string_view plain_doc)>;
// Registers the vault room, seeds it with the genesis snapshot when a
// structure document is stored, and only then turns vault sync on. Nothing
// before a failure is undone; calling again repeats the whole sequence.
Task<std::string> register_vault(storage::AppState& state, RelayTarget target, const GenesisEncoder& encode);

}  // namespace morva::relay
