#include "morva/relay/client/grants.h"

#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"
#include "support/log.h"

namespace morva::relay {

using error::Error;
using error::Result;

Result<std::string> local_notebook_role(sqlite::Connection& conn, std::string_view notebook_id) {
  auto role = storage::shared_notebook_role(conn, notebook_id);
  if (!role) return support::fail(std::move(role.error()));
  return role->value_or("viewer");
}

namespace {

Task<std::string> parent_vault_room(storage::AppState& state) {
  auto store = co_await state.lock_store();
  auto id = storage::vault_id(store.conn(), state.clock());
  if (!id) co_return support::fail(std::move(id.error()));
  co_return vault_room_id(*id);
}

// Admission and grant of one page; the caller holds the page's lock.
Task<void> grant_admitted(storage::AppState& state, const HttpClient& client, std::string_view base,
                          const std::string& page_id, const std::string& parent, const SigningIdentity& id) {
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return admitted;
  co_return co_await grant_room(client, base, page_id, parent, id);
}

}  // namespace

Task<void> grant_page_room_locked(storage::AppState& state, RelayTarget target, std::string page_id) {
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return admitted;
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto parent = co_await parent_vault_room(state);
  if (!parent) co_return support::fail(std::move(parent.error()));
  co_return co_await grant_room(target.client(), target.base, std::move(page_id), std::move(*parent), *id);
}

Task<GrantBackfillResult> grant_page_rooms(storage::AppState& state, RelayTarget target,
                                           std::vector<std::string> page_ids) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto parent = co_await parent_vault_room(state);
  if (!parent) co_return support::fail(std::move(parent.error()));
  HttpClient client = target.client();
  GrantBackfillResult out;
  for (const auto& page_id : page_ids) {
    storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
    auto granted = co_await grant_admitted(state, client, target.base, page_id, *parent, *id);
    if (granted) {
      ++out.granted;
    } else {
      support::log::line("morva: ", "page-room grant for " + page_id + " failed: " + granted.error().text());
      out.failed.push_back(page_id);
    }
  }
  co_return out;
}

namespace {

Task<void> record_shared_note(storage::AppState& state, const std::string& page_id, const std::string& notebook_id) {
  auto store = co_await state.lock_store();
  auto shared = storage::is_shared_notebook(store.conn(), notebook_id);
  if (!shared) co_return support::fail(std::move(shared.error()));
  if (!*shared) co_return support::fail(Error::relay("notebook " + notebook_id + " is not shared"));
  auto role = local_notebook_role(store.conn(), notebook_id);
  if (!role) co_return support::fail(std::move(role.error()));
  co_return storage::upsert_shared_note(store.conn(), page_id, *role, state.clock());
}

}  // namespace

Task<void> share_page_under_notebook_locked(storage::AppState& state, RelayTarget target, std::string page_id,
                                            std::string notebook_id) {
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return admitted;
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto recorded = co_await record_shared_note(state, page_id, notebook_id);
  if (!recorded) co_return recorded;
  co_return co_await attach_room_to_notebook(target.client(), target.base, std::move(page_id), nb_room(notebook_id),
                                             *id);
}

RelayTarget HttpsVersionRelay::target() const { return target_of(*client_); }

Task<void> HttpsVersionRelay::ensure_page_grant(std::string page_id) {
  co_return co_await grant_page_room_locked(*state_, target(), std::move(page_id));
}

Task<support::Bytes> HttpsVersionRelay::get_blob(std::string room, std::string blob_id) {
  auto token = co_await client_->room_token(state_, room);
  if (!token) co_return support::fail(std::move(token.error()));
  auto t = target();
  co_return co_await fetch_attachment_bytes(t.client(), t.base, std::move(room), std::move(blob_id),
                                            std::move(*token));
}

Task<void> HttpsVersionRelay::put_blob(std::string room, std::string blob_id, support::Bytes body) {
  auto token = co_await client_->room_token(state_, room);
  if (!token) co_return support::fail(std::move(token.error()));
  auto t = target();
  HttpClient client(HttpOptions{kAttachmentUploadTimeout, t.options.max_body});
  co_return co_await upload_attachment_bytes(client, t.base, std::move(room), std::move(blob_id), std::move(*token),
                                             std::move(body));
}

Task<void> HttpsVersionRelay::delete_blob(std::string room, std::string blob_id) {
  auto token = co_await client_->room_token(state_, room);
  if (!token) co_return support::fail(std::move(token.error()));
  auto t = target();
  co_return co_await delete_attachment_bytes(t.client(), t.base, std::move(room), std::move(blob_id),
                                             std::move(*token));
}

}  // namespace morva::relay
