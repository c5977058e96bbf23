// The attachment and page-body-guard methods of the core object.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/settings.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;
using attachments::AttachmentMeta;

namespace {

Error no_relay() { return Error::relay("no relay client is configured"); }

asio::awaitable<error::Result<std::optional<attachments::CryptoScope>>> read_crypto_scope(
    storage::AppState& state, const std::string& attachment_id) {
  auto store = co_await state.lock_store();
  co_return attachments::crypto_scope(store.conn(), attachment_id);
}

// The background upload; its outcome reaches nobody.
asio::awaitable<void> upload_task(std::shared_ptr<relay::RelayClient> relay,
                                  std::shared_ptr<storage::AppState> state, std::string id) {
  (void)co_await relay->upload_attachment(std::move(state), std::move(id));
}

}  // namespace

asio::awaitable<CoreResult<storage::PageBodyGuard>> MorvaCore::ensure_page_body_not_suspended(
    std::string page_id) {
  auto& state = *state_;
  storage::PageBodyGuard guard = co_await state.lock_page_body(page_id);
  {
    auto store = co_await state.lock_store();
    auto pending = storage::read_pending_page_scope_rekey(store.conn(), page_id);
    if (!pending) co_return support::fail(CoreError(std::move(pending.error())));
    if (*pending) {
      co_return support::fail(
          CoreError::other("page body is suspended for a pending scope rekey"));
    }
  }
  if (auto rs = state.row_store_if_open()) {
    auto moving = rs->page_epoch_move_pending(page_id);
    if (!moving) co_return support::fail(CoreError::other(std::move(moving.error())));
    if (*moving) {
      co_return support::fail(
          CoreError::other("page body is suspended for an owner key-epoch transition"));
    }
  }
  co_return std::move(guard);
}

asio::awaitable<CoreResult<AttachmentMeta>> MorvaCore::save_attachment(
    std::optional<std::string> source_page_id, std::string name, std::string mime,
    std::string data) {
  auto bytes = attachments::decode_attachment_data(data, name);
  // The text is the file in another form: wiped and given back before the
  // ciphertext is made.
  support::secure_zero(data);
  std::string().swap(data);
  if (!bytes) co_return support::fail(CoreError(std::move(bytes.error())));
  co_return co_await save_attachment_bytes(std::move(source_page_id), std::move(name),
                                           std::move(mime), std::move(*bytes));
}

asio::awaitable<CoreResult<AttachmentMeta>> MorvaCore::save_attachment_bytes(
    std::optional<std::string> source_page_id, std::string name, std::string mime,
    support::Bytes plaintext) {
  // At most the plaintext and the ciphertext are held at once.
  auto* bytes = &plaintext;
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  error::Result<AttachmentMeta> meta;
  error::Result<bool> sync_on = false;
  {
    auto store = co_await state_->lock_store();
    std::optional<std::string_view> page;
    if (source_page_id) page = *source_page_id;
    meta = attachments::insert_saved(store.conn(), *vault_key, page, name, mime, std::move(*bytes),
                                     state_->clock());
    if (meta) sync_on = storage::vault_sync_enabled(store.conn());
  }
  support::secure_zero(*bytes);
  if (!meta) co_return support::fail(CoreError(std::move(meta.error())));
  if (!sync_on) co_return support::fail(CoreError(std::move(sync_on.error())));
  if (*sync_on) spawn_attachment_upload(meta->id);
  co_return std::move(*meta);
}

asio::awaitable<CoreResult<void>> MorvaCore::register_remote_attachment(
    std::string attachment_id, std::string name, std::string mime, int64_t size,
    std::string created_at, std::optional<std::string> folder_id) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  std::optional<std::string_view> folder;
  if (folder_id) folder = *folder_id;
  co_return lift(attachments::insert_registered(store.conn(), *vault_key, attachment_id, name, mime,
                                                size, created_at, folder, state_->clock()));
}

asio::awaitable<CoreResult<AttachmentMeta>> MorvaCore::get_attachment_meta(
    std::string attachment_id) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(attachments::get_meta(store.conn(), *vault_key, attachment_id, state_->clock()));
}

asio::awaitable<CoreResult<std::vector<AttachmentMeta>>> MorvaCore::list_all_attachments() {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(attachments::list_all(store.conn(), *vault_key, state_->clock()));
}

asio::awaitable<CoreResult<std::vector<AttachmentMeta>>> MorvaCore::list_attachments(
    std::string page_id) {
  auto all = co_await list_all_attachments();
  if (!all) co_return all;
  std::vector<AttachmentMeta> kept;
  for (auto& m : *all) {
    if (m.source_page_id && *m.source_page_id == page_id) kept.push_back(std::move(m));
  }
  co_return kept;
}

asio::awaitable<CoreResult<void>> MorvaCore::rename_attachment(std::string attachment_id,
                                                               std::string name) {
  auto vault_key = state_->require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto store = co_await state_->lock_store();
  co_return lift(attachments::rename(store.conn(), *vault_key, attachment_id, name, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::set_attachment_folder(
    std::string attachment_id, std::optional<std::string> folder_id) {
  auto store = co_await state_->lock_store();
  std::optional<std::string_view> folder;
  if (folder_id) folder = *folder_id;
  co_return lift(attachments::set_folder(store.conn(), attachment_id, folder));
}

asio::awaitable<CoreResult<void>> MorvaCore::delete_attachment(std::string attachment_id) {
  auto store = co_await state_->lock_store();
  co_return lift(attachments::remove(store.conn(), attachment_id));
}

asio::awaitable<CoreResult<support::Bytes>> MorvaCore::get_attachment_data(
    std::string attachment_id) {
  auto& state = *state_;
  auto vault_key = state.require_vault_key();
  if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
  auto first = co_await read_crypto_scope(state, attachment_id);
  if (!first) co_return support::fail(CoreError(std::move(first.error())));
  const bool page_scope = *first && (*first)->key_scope == "page";
  // Held to the end of the call: a read never races a change of the page key.
  storage::PageBodyGuard page_guard;
  if (page_scope) {
    page_guard = co_await state.lock_page_body((*first)->page_id);
    if (auto r = co_await relay::ensure_page_key_not_suspended(state, (*first)->page_id); !r) {
      co_return support::fail(CoreError(std::move(r.error())));
    }
    auto second = co_await read_crypto_scope(state, attachment_id);
    if (!second) co_return support::fail(CoreError(std::move(second.error())));
    if (*second != *first) {
      co_return support::fail(CoreError(
          Error::crypto("attachment crypto scope changed while waiting for page admission")));
    }
  }
  {
    auto store = co_await state.lock_store();
    auto local = attachments::local_ciphertext(store.conn(), attachment_id);
    if (!local) co_return support::fail(CoreError(std::move(local.error())));
    if (*local) {
      co_return lift(attachments::decrypt_local(store.conn(), *vault_key, attachment_id, **local,
                                                state.clock()));
    }
  }
  if (page_scope) {
    co_return support::fail(CoreError(
        Error::crypto("legacy page-scope attachment has no locally rekeyable ciphertext")));
  }
  auto room = co_await relay::vault_room_id(state);
  if (!room) co_return support::fail(CoreError(std::move(room.error())));
  if (!relay_) co_return support::fail(CoreError(no_relay()));
  auto token = co_await relay_->room_token(state_, *room);
  if (!token) co_return support::fail(CoreError(std::move(token.error())));
  auto record = co_await relay_->fetch_attachment(relay_->http_base(), *room, attachment_id, *token);
  if (!record) co_return support::fail(CoreError(std::move(record.error())));
  auto store = co_await state.lock_store();
  co_return lift(
      attachments::keep_download(store.conn(), *vault_key, attachment_id, *record, state.clock()));
}

void MorvaCore::spawn_attachment_upload(std::string attachment_id) {
  if (!relay_) return;
  asio::co_spawn(executor(), upload_task(relay_, state_, std::move(attachment_id)),
                 asio::detached);
}

}  // namespace morva::ffi
