// The relay methods of the core object: room sessions, batch tokens and
// the registration of the vault room.

#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/grants.h"
#include "morva/relay/client/key_roll.h"
#include "morva/storage/settings.h"
#include "support/log.h"
#include "relay_target.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;

namespace {

template <class T>
CoreResult<T> lifted(error::Result<T> r) {
  if (!r) return support::fail(CoreError(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

error::Result<relay::RelayTarget> relay_target_of(const std::shared_ptr<relay::RelayClient>& client) {
  if (!client) return support::fail(Error::relay("no relay client is configured"));
  return relay::target_of(*client);
}

asio::awaitable<CoreResult<relay::VaultSession>> MorvaCore::relay_vault_session() {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::open_vault_session(*state_, std::move(*target)));
}

asio::awaitable<CoreResult<relay::PageSession>> MorvaCore::relay_page_session(std::string page_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::open_page_session(*state_, std::move(*target), std::move(page_id)));
}

asio::awaitable<CoreResult<relay::NoteSession>> MorvaCore::relay_note_session(std::string page_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::open_note_session(*state_, std::move(*target), std::move(page_id)));
}

asio::awaitable<CoreResult<relay::PageRoomKey>> MorvaCore::relay_page_key(std::string page_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::page_key_for_relay(*state_, std::move(*target), std::move(page_id)));
}

asio::awaitable<CoreResult<std::map<std::string, relay::BatchToken>>> MorvaCore::relay_batch_tokens(
    std::vector<std::string> room_ids) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::batch_tokens(*state_, std::move(*target), std::move(room_ids)));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::relay_register_vault() {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  relay::GenesisEncoder encode = vault_genesis_;
  if (!encode) {
    // Registering without the snapshot would leave the other devices a
    // vault room that lacks the structure this device already has.
    encode = [](std::string_view, std::string_view) -> error::Result<support::Bytes> {
      return support::fail(Error::relay("no vault snapshot encoder is configured"));
    };
  }
  co_return lifted(co_await relay::register_vault(*state_, std::move(*target), encode));
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_rotate_notebook_key(std::string notebook_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto done = co_await relay::rotate_notebook_key(*state_, std::move(*target), std::move(notebook_id));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_sync_notebook(std::string notebook_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto done = co_await relay::sync_notebook_key(*state_, std::move(*target), std::move(notebook_id));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_grant_page_room(std::string page_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto done = co_await relay::grant_page_room_locked(*state_, std::move(*target), std::move(page_id));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<relay::GrantBackfillResult>> MorvaCore::relay_grant_page_rooms(
    std::vector<std::string> page_ids) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  co_return lifted(co_await relay::grant_page_rooms(*state_, std::move(*target), std::move(page_ids)));
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_share_page_under_notebook(std::string page_id,
                                                                             std::string notebook_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto done = co_await relay::share_page_under_notebook_locked(*state_, std::move(*target), std::move(page_id),
                                                               std::move(notebook_id));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

namespace {

// The ids of `sql` (one text column, bound to `arg` when given) when vault
// sync is on; nothing while it is off.
asio::awaitable<error::Result<std::optional<std::vector<std::string>>>> local_attachment_ids(
    storage::AppState& state, const char* sql, std::optional<std::string> arg) {
  using Out = std::optional<std::vector<std::string>>;
  auto store = co_await state.lock_store();
  auto enabled = storage::vault_sync_enabled(store.conn());
  if (!enabled) co_return support::fail(std::move(enabled.error()));
  if (!*enabled) co_return Out();
  auto st = store->prepare(sql);
  if (!st) co_return support::fail(std::move(st.error()));
  if (arg) st->bind(1, *arg);
  std::vector<std::string> ids;
  for (;;) {
    auto row = st->step();
    if (!row) co_return support::fail(std::move(row.error()));
    if (!*row) break;
    auto id = st->get_text(0);
    if (!id) co_return support::fail(std::move(id.error()));
    ids.push_back(std::move(*id));
  }
  co_return Out(std::move(ids));
}

// Whether the row now counts as uploaded: an upload that had nothing to
// send (row gone, no bytes, sync turned off) leaves it as it was.
asio::awaitable<error::Result<bool>> marked_uploaded(storage::AppState& state, const std::string& id) {
  auto store = co_await state.lock_store();
  auto st = store->prepare("SELECT remote_state FROM attachments WHERE id = ?1");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, id);
  auto row = st->step();
  if (!row) co_return support::fail(std::move(row.error()));
  if (!*row) co_return false;
  auto state_text = st->get_text(0);
  if (!state_text) co_return support::fail(std::move(state_text.error()));
  co_return *state_text == "uploaded";
}

}  // namespace

asio::awaitable<CoreResult<void>> MorvaCore::relay_sync_attachments(std::string page_id) {
  auto ids = co_await local_attachment_ids(
      *state_, "SELECT id FROM attachments WHERE page_id = ?1 AND remote_state = 'local'", page_id);
  if (!ids) co_return support::fail(CoreError(std::move(ids.error())));
  if (!*ids) co_return CoreResult<void>();
  if (!relay_) co_return support::fail(CoreError(Error::relay("no relay client is configured")));
  for (const auto& id : **ids) {
    auto sent = co_await relay_->upload_attachment(state_, id);
    if (!sent) {
      support::log::line("morva: ", "attachment sync (page " + page_id + ", att " + id +
                                        ") failed: " + sent.error().text());
    }
  }
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<commands::AttachmentBackfillResult>> MorvaCore::relay_sync_all_attachments() {
  auto ids = co_await local_attachment_ids(
      *state_, "SELECT id FROM attachments WHERE remote_state = 'local' ORDER BY created_at ASC", std::nullopt);
  if (!ids) co_return support::fail(CoreError(std::move(ids.error())));
  commands::AttachmentBackfillResult out;
  if (!*ids) co_return out;
  if (!relay_) co_return support::fail(CoreError(Error::relay("no relay client is configured")));
  for (const auto& id : **ids) {
    auto sent = co_await relay_->upload_attachment(state_, id);
    error::Result<bool> counted = sent ? co_await marked_uploaded(*state_, id) : error::Result<bool>(false);
    if (sent && counted && *counted) {
      ++out.uploaded;
      continue;
    }
    if (!sent) {
      support::log::line("morva: ", "attachment backfill (att " + id + ") failed: " + sent.error().text());
      out.failed.push_back(id);
    } else if (!counted) {
      support::log::line("morva: ", "attachment backfill (att " + id + ") failed: " + counted.error().text());
      out.failed.push_back(id);
    }
  }
  co_return out;
}

}  // namespace morva::ffi
