#include "morva/relay/client/own_roles.h"

#include <algorithm>

#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/storage/shared_records.h"

namespace morva::relay {

using error::Error;
using error::Result;

bool is_authoritative_relay_access_denial(const Error& e) {
  return e.kind() == Error::Kind::Relay && e.code() == 403 && e.detail().starts_with("relay returned 403");
}

namespace {

// The first member that is this device (keys compared without regard to
// case), or nothing.
std::optional<RoomMember> self_of(std::vector<RoomMember>& members) {
  auto it = std::find_if(members.begin(), members.end(), [](const RoomMember& m) { return m.is_self; });
  if (it == members.end()) return std::nullopt;
  return std::move(*it);
}

Result<bool> has_shared_note(sqlite::Connection& conn, std::string_view page_id) {
  auto st = conn.prepare("SELECT 1 FROM shared_notes WHERE page_id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id);
  return st->step();
}

}  // namespace

Task<std::optional<std::string>> refresh_notebook_role(storage::AppState& state, RelayTarget target,
                                                       std::string notebook_id) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto members = co_await list_members(target.client(), target.base, nb_room(notebook_id), *id);
  if (!members && !is_authoritative_relay_access_denial(members.error())) {
    co_return support::fail(std::move(members.error()));
  }
  std::optional<RoomMember> self;
  if (members) self = self_of(*members);
  std::string role = !self ? "revoked" : self->is_owner ? "owner" : normalised_role(self->role);
  auto store = co_await state.lock_store();
  auto shared = storage::is_shared_notebook(store.conn(), notebook_id);
  if (!shared) co_return support::fail(std::move(shared.error()));
  if (!*shared) {
    if (!self) co_return std::optional<std::string>();
    co_return std::optional<std::string>(std::move(role));
  }
  auto written = storage::upsert_shared_notebook(store.conn(), notebook_id, role, state.clock());
  if (!written) co_return support::fail(std::move(written.error()));
  co_return std::optional<std::string>(std::move(role));
}

Task<std::optional<std::string>> refresh_note_role(storage::AppState& state, RelayTarget target,
                                                   std::string page_id) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto members = co_await list_members(target.client(), target.base, page_id, *id);
  if (!members) co_return support::fail(std::move(members.error()));
  auto self = self_of(*members);
  if (!self) co_return std::optional<std::string>();
  // The owner of a note is recorded locally as an editor.
  std::string role = self->is_owner ? "editor" : normalised_role(self->role);
  auto store = co_await state.lock_store();
  auto noted = has_shared_note(store.conn(), page_id);
  if (!noted) co_return support::fail(std::move(noted.error()));
  if (*noted) {
    auto written = storage::upsert_shared_note(store.conn(), page_id, role, state.clock());
    if (!written) co_return support::fail(std::move(written.error()));
  }
  co_return std::optional<std::string>(std::move(role));
}

Task<std::vector<std::string>> list_shared_notes(storage::AppState& state) {
  auto store = co_await state.lock_store();
  auto st = store.conn().prepare("SELECT page_id FROM shared_notes");
  if (!st) co_return support::fail(std::move(st.error()));
  co_return st->collect_text(0);
}

}  // namespace morva::relay
