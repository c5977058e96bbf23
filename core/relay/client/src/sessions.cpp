#include "morva/relay/client/sessions.h"

#include <algorithm>

#include "morva/commands/vault_docs.h"
#include "morva/crypto/record.h"
#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::relay {

using error::Error;
using error::Result;

namespace {

std::string key_b64(const crypto::Key& key) { return support::base64_encode(key.view()); }

}  // namespace

RelayTarget target_of(const RelayClient& client) {
  RelayTarget t;
  if (const auto* https = dynamic_cast<const HttpsRelayClient*>(&client)) t.options = https->options();
  t.base = client.http_base();
  return t;
}

std::string room_ws_url(std::string_view http_base, std::string_view room_id) {
  return relay_ws_base(http_base) + "/room/" + urlencode(room_id);
}

Task<std::optional<std::string>> check_page_token_scope(storage::AppState& state, std::string page_id,
                                                        const codecs::AuthTokenResp& token) {
  if (token.epoch < 0) co_return support::fail(Error::relay("relay returned invalid page key epoch"));
  if (token.epoch == 0) co_return std::optional<std::string>();
  if (!token.canonicalNotebookRoomId) {
    co_return support::fail(Error::relay("moved page token has no canonical notebook scope"));
  }
  const std::string& room = *token.canonicalNotebookRoomId;
  if (room.size() < 4 || !room.starts_with("nb:")) {
    co_return support::fail(Error::relay("moved page token has invalid canonical notebook scope"));
  }
  std::string notebook = room.substr(3);
  auto local = co_await storage::resolve_body_notebook_scope(state, std::move(page_id));
  if (!local) co_return support::fail(std::move(local.error()));
  if (!*local || **local != notebook) {
    co_return support::fail(Error::relay("relay page epoch is ahead of the guarded local catalog scope"));
  }
  co_return std::optional<std::string>(std::move(notebook));
}

Task<PageRoomKey> page_room_key(storage::AppState& state, std::string page_id) {
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return support::fail(std::move(admitted.error()));
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  auto scope = co_await storage::resolve_body_notebook_scope(state, page_id);
  if (!scope) co_return support::fail(std::move(scope.error()));
  PageRoomKey out;
  {
    auto store = co_await state.lock_store();
    std::optional<std::string_view> nb;
    if (*scope) nb = **scope;
    auto key = storage::page_key_in_scope(store.conn(), *dek, page_id, nb, state.clock());
    if (!key) co_return support::fail(std::move(key.error()));
    auto own = storage::stored_page_key(store.conn(), *dek, page_id);
    if (!own) co_return support::fail(std::move(own.error()));
    if (*own) {
      auto vault_page = storage::derived_page_key(store.conn(), *dek, page_id, std::nullopt, state.clock());
      if (!vault_page) co_return support::fail(std::move(vault_page.error()));
      out.owned = **own == *vault_page;
    }
    out.ck_b64 = key_b64(*key);
  }
  out.room_id = page_id;
  co_return out;
}

namespace {

Task<codecs::AuthTokenResp> token_for(const RelayTarget& target, std::string room_id,
                                      const SigningIdentity& id) {
  co_return co_await fetch_auth_token(target.client(), target.base, std::move(room_id), id);
}

// The page room key bound to the relay's epoch; the token that bound it.
struct BoundKey {
  PageRoomKey key;
  std::string token;
};

// Without `id` the identity is loaded after the key, as the key's own
// failures (a suspended page, a locked vault) say more.
Task<BoundKey> bound_page_key(storage::AppState& state, const RelayTarget& target, const std::string& page_id,
                              std::optional<SigningIdentity> id) {
  auto key = co_await page_room_key(state, page_id);
  if (!key) co_return support::fail(std::move(key.error()));
  if (!id) {
    auto loaded = require_identity(state);
    if (!loaded) co_return support::fail(std::move(loaded.error()));
    id = std::move(*loaded);
  }
  auto token = co_await token_for(target, page_id, *id);
  if (!token) co_return support::fail(std::move(token.error()));
  auto scope = co_await check_page_token_scope(state, page_id, *token);
  if (!scope) co_return support::fail(std::move(scope.error()));
  key->ws_url = room_ws_url(target.base, page_id);
  key->epoch = token->epoch;
  key->canonical_notebook_id = std::move(*scope);
  co_return BoundKey{std::move(*key), std::move(token->token)};
}

}  // namespace

Task<VaultSession> open_vault_session(storage::AppState& state, RelayTarget target) {
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  storage::VaultContentKey vault;
  {
    auto store = co_await state.lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    if (!*enabled) co_return support::fail(Error::relay("vault sync is not enabled"));
    auto got = storage::vault_content_key(store.conn(), *dek, state.clock());
    if (!got) co_return support::fail(std::move(got.error()));
    vault = std::move(*got);
  }
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  std::string room = vault_room_id(vault.vault_id);
  auto token = co_await token_for(target, room, *id);
  if (!token) co_return support::fail(std::move(token.error()));
  co_return VaultSession{room_ws_url(target.base, room), std::move(token->token), key_b64(vault.key), room};
}

Task<PageSession> open_page_session(storage::AppState& state, RelayTarget target, std::string page_id) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto bound = co_await bound_page_key(state, target, page_id, std::move(*id));
  if (!bound) co_return support::fail(std::move(bound.error()));
  auto& k = bound->key;
  co_return PageSession{std::move(k.ws_url), std::move(bound->token), std::move(k.ck_b64),        std::move(k.room_id),
                        k.owned,             k.epoch,                  std::move(k.canonical_notebook_id)};
}

Task<PageRoomKey> page_key_for_relay(storage::AppState& state, RelayTarget target, std::string page_id) {
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto bound = co_await bound_page_key(state, target, page_id, std::nullopt);
  if (!bound) co_return support::fail(std::move(bound.error()));
  co_return std::move(bound->key);
}

Task<NoteSession> open_note_session(storage::AppState& state, RelayTarget target, std::string page_id) {
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return support::fail(std::move(admitted.error()));
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  crypto::Key ck;
  {
    auto store = co_await state.lock_store();
    auto key = storage::stored_page_key(store.conn(), *dek, page_id);
    if (!key) co_return support::fail(std::move(key.error()));
    if (!*key) co_return support::fail(Error::relay("note is not shared (no content key)"));
    ck = **key;
  }
  auto token = co_await token_for(target, page_id, *id);
  if (!token) co_return support::fail(std::move(token.error()));
  auto scope = co_await check_page_token_scope(state, page_id, *token);
  if (!scope) co_return support::fail(std::move(scope.error()));
  co_return NoteSession{room_ws_url(target.base, page_id), std::move(token->token), key_b64(ck), token->epoch,
                        std::move(*scope)};
}

Task<std::map<std::string, BatchToken>> batch_tokens(storage::AppState& state, RelayTarget target,
                                                     std::vector<std::string> room_ids) {
  std::sort(room_ids.begin(), room_ids.end());
  room_ids.erase(std::unique(room_ids.begin(), room_ids.end()), room_ids.end());
  std::vector<storage::PageBodyGuard> guards;
  guards.reserve(room_ids.size());
  for (const auto& room : room_ids) {
    guards.push_back(co_await state.lock_page_body(room));
    auto admitted = co_await ensure_page_key_not_suspended(state, room);
    if (!admitted) co_return support::fail(std::move(admitted.error()));
  }
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto tokens = co_await fetch_auth_tokens(target.client(), target.base, room_ids, *id);
  if (!tokens) co_return support::fail(std::move(tokens.error()));
  std::map<std::string, BatchToken> out;
  for (auto& [room, t] : *tokens) {
    std::optional<std::string> canonical;
    if (t.epoch > 0) {
      auto scope = co_await check_page_token_scope(state, room, t);
      if (!scope) co_return support::fail(std::move(scope.error()));
      canonical = std::move(*scope);
    }
    out[room] = BatchToken{std::move(t.token), t.exp, t.epoch, std::move(canonical)};
  }
  co_return out;
}

namespace {

// Registers the room and, with a genesis snapshot, uploads it sealed under
// the vault key and compacts the room onto it.
Task<void> register_and_seed(const RelayTarget& target, const std::string& room, const SigningIdentity& id,
                             const crypto::Key& vault_key, const support::Clock& clock,
                             const std::optional<support::Bytes>& genesis) {
  HttpClient client = target.client();
  auto registered = co_await register_room(client, target.base, room, id);
  if (!registered || !genesis) co_return registered;
  auto sealed = crypto::wire_encrypt_b64(vault_key, *genesis);
  if (!sealed) co_return support::fail(std::move(sealed.error()));
  auto token = co_await fetch_auth_token(client, target.base, room, id);
  if (!token) co_return support::fail(std::move(token.error()));
  std::string blob_id = "snap-" + support::Uuid::v7(clock).to_string();
  auto sent = co_await upload_blob(client, std::move(*sealed), target.base, room, blob_id, std::move(token->token));
  if (!sent) co_return sent;
  co_return co_await compact_room(client, target.base, room, id, blob_id, 0);
}

Task<storage::VaultContentKey> read_vault_key(storage::AppState& state, const crypto::Key& dek) {
  auto store = co_await state.lock_store();
  co_return storage::vault_content_key(store.conn(), dek, state.clock());
}

}  // namespace

Task<std::string> register_vault(storage::AppState& state, RelayTarget target, const GenesisEncoder& encode) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  auto doc = co_await commands::load_vault_doc(state);
  if (!doc) co_return support::fail(std::move(doc.error()));
  auto vault = co_await read_vault_key(state, *dek);
  if (!vault) co_return support::fail(std::move(vault.error()));
  std::optional<support::Bytes> genesis;
  if (*doc) {
    auto encoded = encode(vault->vault_id, **doc);
    if (!encoded) co_return support::fail(std::move(encoded.error()));
    genesis = std::move(*encoded);
  }
  std::string room = vault_room_id(vault->vault_id);
  auto seeded = co_await register_and_seed(target, room, *id, vault->key, state.clock(), genesis);
  if (!seeded) co_return support::fail(std::move(seeded.error()));
  auto store = co_await state.lock_store();
  auto on = storage::set_vault_sync_enabled(store.conn(), true);
  if (!on) co_return support::fail(std::move(on.error()));
  co_return room;
}

}  // namespace morva::relay
