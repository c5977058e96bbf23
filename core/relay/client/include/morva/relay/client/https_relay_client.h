#pragma once
// The relay client the core object uses: the interface of the relay layer
// carried out over HTTPS with the calls of relay_calls.h. Every operation
// computes the relay base afresh and uses a client of its own.
#include <memory>

#include "morva/relay/client/http_client.h"
#include "morva/relay/client/statements.h"
#include "morva/relay/relay_client.h"

namespace morva::relay {

// The vault's signing identity copied out of the shared state; `VaultLocked`
// (or the identity fault) without one.
error::Result<SigningIdentity> require_identity(const storage::AppState& state);

class HttpsRelayClient final : public RelayClient {
 public:
  // `options` apply to every exchange; attachment uploads keep their own
  // 30-second deadline.
  // A non-empty `configured_base` is the core's own relay address; it comes
  // before `MORVA_RELAY_URL` (relay_http_base).
  explicit HttpsRelayClient(std::string configured_base = {}, HttpOptions options = {})
      : configured_base_(std::move(configured_base)), options_(options) {}

  const HttpOptions& options() const { return options_; }

  std::string http_base() const override;
  boost::asio::awaitable<error::Result<std::string>> room_token(std::shared_ptr<storage::AppState> state,
                                                                std::string room_id) override;
  boost::asio::awaitable<error::Result<support::Bytes>> fetch_attachment(std::string base_url, std::string room_id,
                                                                         std::string attachment_id,
                                                                         std::string token) override;
  // Holds the page's lock across the upload when the attachment is keyed
  // by its page, and marks the row "uploaded" only when its bytes are still
  // the ones sent.
  boost::asio::awaitable<error::Result<void>> upload_attachment(std::shared_ptr<storage::AppState> state,
                                                                std::string attachment_id) override;
  // Claims under a fresh identity of its own at the code's relay.
  boost::asio::awaitable<error::Result<std::string>> fetch_pair_bundle(PairCodePayload code) override;

 private:
  // The upload itself, once the page (if any) is admitted.
  boost::asio::awaitable<error::Result<void>> upload_now(std::shared_ptr<storage::AppState> state,
                                                         std::string attachment_id);
  std::string configured_base_;
  HttpOptions options_;
};

inline constexpr std::chrono::seconds kAttachmentUploadTimeout{30};

}  // namespace morva::relay
