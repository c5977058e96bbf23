#pragma once
// What the core object needs of the relay client: room tokens, attachment
// downloads and uploads. The relay module implements it; a core built
// without one answers every relay request with a `Relay` error.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "morva/error/error.h"
#include "morva/relay/pairing.h"
#include "morva/storage/app_state.h"
#include "support/bytes.h"

namespace morva::relay {

class RelayClient {
 public:
  virtual ~RelayClient() = default;
  // The relay's HTTPS base URL.
  virtual std::string http_base() const = 0;
  // An access token for the room, requested with a signature of the
  // device identity (`VaultLocked` without one).
  virtual boost::asio::awaitable<error::Result<std::string>> room_token(
      std::shared_ptr<storage::AppState> state, std::string room_id) = 0;
  // The attachment's data record exactly as it was uploaded.
  virtual boost::asio::awaitable<error::Result<support::Bytes>> fetch_attachment(
      std::string base_url, std::string room_id, std::string attachment_id,
      std::string token) = 0;
  // Uploads the row's local bytes to the vault room and marks it "uploaded".
  virtual boost::asio::awaitable<error::Result<void>> upload_attachment(
      std::shared_ptr<storage::AppState> state, std::string attachment_id) = 0;
  // Claims the code's single-use invite at the code's relay and fetches the
  // pair room's blob "pair-bundle": the sealed pair bundle as standard
  // Base64 text. Needs no vault.
  virtual boost::asio::awaitable<error::Result<std::string>> fetch_pair_bundle(
      PairCodePayload code) = 0;
};

// "vault:" followed by the vault id; `VaultLocked` while locked and `Relay`
// "vault sync is not enabled" unless the setting is exactly "1". Takes the
// main store lock itself.
boost::asio::awaitable<error::Result<std::string>> vault_room_id(storage::AppState& state);

// Fails with `Relay` while a scope rekey of the page is pending or the row
// store holds an unfinished key-epoch move of it.
boost::asio::awaitable<error::Result<void>> ensure_page_key_not_suspended(
    storage::AppState& state, std::string page_id);

}  // namespace morva::relay
