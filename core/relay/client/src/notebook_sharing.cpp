#include "morva/relay/client/notebook_sharing.h"

#include "morva/crypto/record.h"
#include "morva/relay/client/grants.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/invite_link.h"
#include "morva/relay/client/key_roll.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/relay_client.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/shared_records.h"
#include "morva/storage/store_time.h"
#include "support/encoding.h"
#include "support/json/document.h"
#include "support/log.h"

namespace morva::relay {

using error::Error;
using error::Result;

namespace {

constexpr std::string_view kNotebooks = "notebooks";

Result<std::string> stored_key_b64(sqlite::Connection& conn, std::string_view notebook_id,
                                   std::string_view missing) {
  auto row = storage::get_resource_key(conn, kNotebooks, notebook_id);
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return support::fail(Error::relay(std::string(missing)));
  return support::base64_encode(**row);
}

// Registering the exchange key only helps later key rolls reach this
// device; its failure must not undo a share or a join.
Task<void> register_xpub_logged(storage::AppState& state, const HttpClient& client, std::string_view base,
                                const std::string& room) {
  auto sent = co_await register_own_xpub(state, client, base, room);
  if (!sent) support::log::line("morva: ", "xpub register for " + room + " failed: " + sent.error().text());
  co_return Result<void>();
}

// One page recorded as a shared note and its room placed under the
// notebook room, under the page's lock.
Task<void> share_one_page(storage::AppState& state, const HttpClient& client, std::string_view base,
                          const std::string& page_id, const std::string& room, const SigningIdentity& id) {
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  auto admitted = co_await ensure_page_key_not_suspended(state, page_id);
  if (!admitted) co_return admitted;
  {
    auto store = co_await state.lock_store();
    auto noted = storage::upsert_shared_note(store.conn(), page_id, "editor", state.clock());
    if (!noted) co_return support::fail(std::move(noted.error()));
  }
  co_return co_await attach_room_to_notebook(client, base, page_id, room, id);
}

}  // namespace

Task<NotebookShareResult> share_notebook(storage::AppState& state, RelayTarget target, std::string notebook_id,
                                         std::string role) {
  role = normalised_role(role);
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  const HttpClient client = target.client();
  const std::string room = nb_room(notebook_id);
  crypto::Key key;
  {
    auto store = co_await state.lock_store();
    auto k = storage::get_or_create_resource_key(store.conn(), *dek, kNotebooks, notebook_id, state.clock());
    if (!k) co_return support::fail(std::move(k.error()));
    key = *k;
  }
  auto invite = co_await create_invite(client, target.base, room, *id, role);
  if (!invite) co_return support::fail(std::move(invite.error()));
  co_await register_xpub_logged(state, client, target.base, room);
  std::vector<std::string> pages;
  {
    auto store = co_await state.lock_store();
    auto listed = notebook_page_ids(store.conn(), notebook_id);
    if (!listed) co_return support::fail(std::move(listed.error()));
    pages = std::move(*listed);
  }
  for (const auto& page_id : pages) {
    auto shared = co_await share_one_page(state, client, target.base, page_id, room, *id);
    if (!shared) co_return support::fail(std::move(shared.error()));
  }
  NotebookShareResult out;
  {
    auto store = co_await state.lock_store();
    auto owned = storage::upsert_shared_notebook(store.conn(), notebook_id, "owner", state.clock());
    if (!owned) co_return support::fail(std::move(owned.error()));
    auto wrapped = stored_key_b64(store.conn(), notebook_id, "notebook NK row missing after share");
    if (!wrapped) co_return support::fail(std::move(wrapped.error()));
    out.wrapped_key_b64 = std::move(*wrapped);
  }
  auto link = build_invite_link(room, invite->inviteId, invite->claimCode, key);
  if (!link) co_return support::fail(std::move(link.error()));
  out.link = std::move(*link);
  co_return out;
}

namespace {

// The local writes of a join, under the main store lock; each is skipped
// when its row is there already, except the sharing row's role.
Task<std::string> record_join(storage::AppState& state, const crypto::Key& dek, const std::string& notebook_id,
                              const crypto::Key& key, const std::string& role) {
  auto store = co_await state.lock_store();
  auto& conn = store.conn();
  auto stored = storage::get_resource_key(conn, kNotebooks, notebook_id);
  if (!stored) co_return support::fail(std::move(stored.error()));
  const int64_t now = storage::now_ms(state.clock());
  if (!*stored) {
    auto kept = storage::insert_resource_key(conn, dek, kNotebooks, notebook_id, key, state.clock());
    if (!kept) co_return support::fail(std::move(kept.error()));
  }
  auto has_notebook = conn.prepare("SELECT 1 FROM notebooks WHERE id = ?1");
  if (!has_notebook) co_return support::fail(std::move(has_notebook.error()));
  has_notebook->bind(1, notebook_id);
  auto exists = has_notebook->step();
  if (!exists) co_return support::fail(std::move(exists.error()));
  if (!*exists) {
    support::json::Document def = support::json::Document::object();  // members sealed in byte order
    def["name"] = std::string(kJoinedNotebookName);
    def["icon"] = nullptr;
    def["iconColor"] = nullptr;
    auto sealed = crypto::encrypt_json(key, kNotebooks, notebook_id, def);
    if (!sealed) co_return support::fail(std::move(sealed.error()));
    auto st = conn.prepare(
        "INSERT INTO notebooks (id, def_enc, created_at, updated_at, deleted_at)\n"
        "             VALUES (?1, ?2, ?3, ?4, NULL)");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, notebook_id).bind_blob(2, *sealed).bind(3, now).bind(4, now);
    auto done = st->run();
    if (!done) co_return support::fail(std::move(done.error()));
  }
  auto shared = storage::upsert_shared_notebook(conn, notebook_id, role, state.clock());
  if (!shared) co_return support::fail(std::move(shared.error()));
  co_return stored_key_b64(conn, notebook_id, "accepted notebook NK row missing");
}

}  // namespace

Task<AcceptedNotebookInvite> join_notebook(storage::AppState& state, RelayTarget target, std::string link) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto dek = state.require_vault_key();
  if (!dek) co_return support::fail(std::move(dek.error()));
  auto parsed = parse_invite_link(link);
  support::secure_zero(link);
  if (!parsed) co_return support::fail(std::move(parsed.error()));
  const std::string room = parsed->payload.room;
  if (!room.starts_with("nb:")) co_return support::fail(Error::relay("not a notebook invite link"));
  AcceptedNotebookInvite out;
  out.notebook_id = room.substr(3);
  const HttpClient client = target.client();
  auto claim = co_await claim_invite(client, target.base, room, parsed->payload.inviteId, parsed->payload.claimCode,
                                     *id);
  if (!claim) co_return support::fail(std::move(claim.error()));
  // A claim the relay did not grant admits nothing: nothing is written.
  if (!claim->ok) co_return support::fail(Error::relay("invite claim was refused"));
  out.role = normalised_role(claim->role);
  auto wrapped = co_await record_join(state, *dek, out.notebook_id, parsed->content_key, out.role);
  if (!wrapped) co_return support::fail(std::move(wrapped.error()));
  out.wrapped_key_b64 = std::move(*wrapped);
  co_await register_xpub_logged(state, client, target.base, room);
  co_return out;
}

Task<std::vector<std::string>> list_shared_notebooks(storage::AppState& state) {
  auto store = co_await state.lock_store();
  auto st = store.conn().prepare("SELECT notebook_id FROM shared_notebooks");
  if (!st) co_return support::fail(std::move(st.error()));
  co_return st->collect_text(0);
}

}  // namespace morva::relay
