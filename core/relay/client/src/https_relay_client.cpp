#include "morva/relay/client/https_relay_client.h"

#include "morva/attachments/attachments.h"
#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/storage/settings.h"

namespace morva::relay {

namespace asio = boost::asio;
using error::Error;
using error::Result;

Result<SigningIdentity> require_identity(const storage::AppState& state) {
  return state.with_identity([](const crypto::Identity& id) { return SigningIdentity::from_seed(id.ed_seed); });
}

std::string HttpsRelayClient::http_base() const { return relay_http_base(configured_base_); }

asio::awaitable<Result<std::string>> HttpsRelayClient::room_token(std::shared_ptr<storage::AppState> state,
                                                                  std::string room_id) {
  auto id = require_identity(*state);
  if (!id) co_return support::fail(std::move(id.error()));
  HttpClient client(options_);
  auto token = co_await fetch_auth_token(client, http_base(), std::move(room_id), *id);
  if (!token) co_return support::fail(std::move(token.error()));
  co_return std::move(token->token);
}

asio::awaitable<Result<support::Bytes>> HttpsRelayClient::fetch_attachment(std::string base_url, std::string room_id,
                                                                           std::string attachment_id,
                                                                           std::string token) {
  HttpClient client(options_);
  co_return co_await fetch_attachment_bytes(client, base_url, std::move(room_id), std::move(attachment_id),
                                            std::move(token));
}

namespace {

asio::awaitable<Result<std::optional<attachments::CryptoScope>>> read_scope(storage::AppState& state,
                                                                          const std::string& id) {
  auto store = co_await state.lock_store();
  co_return attachments::crypto_scope(store.conn(), id);
}

// Only the bytes that were sent count as uploaded: a row rewritten
// meanwhile keeps its state.
asio::awaitable<Result<void>> mark_uploaded(storage::AppState& state, const std::string& id,
                                            const support::Bytes& sent) {
  auto store = co_await state.lock_store();
  auto st = store.conn().prepare(
      "UPDATE attachments SET remote_state = 'uploaded' WHERE id = ?1 AND data_enc = ?2");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, id).bind_blob_ref(2, sent);
  co_return st->run();
}

}  // namespace

asio::awaitable<Result<void>> HttpsRelayClient::upload_attachment(std::shared_ptr<storage::AppState> state,
                                                                  std::string attachment_id) {
  auto scope = co_await read_scope(*state, attachment_id);
  if (!scope) co_return support::fail(std::move(scope.error()));
  if (!*scope) co_return Result<void>();
  if ((*scope)->key_scope != "page") co_return co_await upload_now(state, attachment_id);
  // A page-keyed attachment is sent under its page's lock, so a rekey of
  // the page cannot change its bytes halfway; the upload has a deadline.
  storage::PageBodyGuard guard = co_await state->lock_page_body((*scope)->page_id);
  auto admitted = co_await ensure_page_key_not_suspended(*state, (*scope)->page_id);
  if (!admitted) co_return support::fail(std::move(admitted.error()));
  auto again = co_await read_scope(*state, attachment_id);
  if (!again) co_return support::fail(std::move(again.error()));
  if (*again != *scope) {
    co_return support::fail(Error::relay("attachment crypto scope changed while waiting for page admission"));
  }
  co_return co_await upload_now(state, attachment_id);
}

asio::awaitable<Result<void>> HttpsRelayClient::upload_now(std::shared_ptr<storage::AppState> state,
                                                           std::string attachment_id) {
  std::optional<support::Bytes> data;
  {
    auto store = co_await state->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    if (!*enabled) co_return Result<void>();
    auto local = attachments::local_ciphertext(store.conn(), attachment_id);
    if (!local) co_return support::fail(std::move(local.error()));
    data = std::move(*local);
  }
  if (!data) co_return Result<void>();
  auto room = co_await vault_room_id(*state);
  if (!room) co_return support::fail(std::move(room.error()));
  auto token = co_await room_token(state, *room);
  if (!token) co_return support::fail(std::move(token.error()));
  HttpClient client(HttpOptions{kAttachmentUploadTimeout, options_.max_body});
  auto sent = co_await upload_attachment_bytes(client, http_base(), *room, attachment_id, std::move(*token),
                                               *data);
  if (!sent) co_return support::fail(std::move(sent.error()));
  co_return co_await mark_uploaded(*state, attachment_id, *data);
}

asio::awaitable<Result<std::string>> HttpsRelayClient::fetch_pair_bundle(PairCodePayload code) {
  // The new device has no vault yet: it claims under a throwaway identity,
  // which the invite then admits to the pair room.
  auto id = SigningIdentity::from_seed(crypto::random_key());
  HttpClient client(options_);
  auto claim = co_await claim_invite(client, code.relay, code.room, code.invite_id, code.claim_code, id);
  if (!claim) co_return support::fail(std::move(claim.error()));
  if (!claim->ok) co_return support::fail(Error::relay("pairing invite was refused"));
  auto token = co_await fetch_auth_token(client, code.relay, code.room, id);
  if (!token) co_return support::fail(std::move(token.error()));
  co_return co_await fetch_blob(client, code.relay, code.room, "pair-bundle", std::move(token->token));
}

}  // namespace morva::relay
