// The relay methods of the core object: device linking.

#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "relay_target.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;


asio::awaitable<CoreResult<relay::DeviceLinkResult>> MorvaCore::relay_create_device_link() {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto dek = state_->require_vault_key();
  if (!dek) co_return support::fail(CoreError(std::move(dek.error())));
  auto secrets = state_->with_identity([](const crypto::Identity& id) {
    relay::VaultSecrets s;
    s.ed_secret = id.ed_seed;
    s.x_secret = id.x_secret;
    return s;
  });
  if (!secrets) co_return support::fail(CoreError(std::move(secrets.error())));
  secrets->dek = *dek;
  {
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(CoreError(std::move(enabled.error())));
    if (!*enabled) {
      co_return support::fail(
          CoreError(Error::relay("vault sync is not enabled \xE2\x80\x94 enable sync before pairing")));
    }
    auto vault = storage::vault_content_key(store.conn(), *dek, state_->clock());
    if (!vault) co_return support::fail(CoreError(std::move(vault.error())));
    secrets->vault_id = vault->vault_id;
    secrets->vk = vault->key;
  }
  auto link = co_await relay::create_device_link(target->client(), target->base, *secrets);
  if (!link) co_return support::fail(CoreError(std::move(link.error())));
  co_return std::move(*link);
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_finish_device_link(std::string room_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  if (!room_id.starts_with("pair:")) co_return support::fail(CoreError(Error::relay("not a pair room")));
  auto id = relay::require_identity(*state_);
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  auto done = co_await relay::finish_device_link(target->client(), target->base, std::move(room_id), *id);
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<std::string>> MorvaCore::relay_get_blob(std::string room_id, std::string blob_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto token = co_await relay_->room_token(state_, room_id);
  if (!token) co_return support::fail(CoreError(std::move(token.error())));
  auto blob = co_await relay::fetch_blob(target->client(), target->base, std::move(room_id),
                                         std::move(blob_id), std::move(*token));
  if (!blob) co_return support::fail(CoreError(std::move(blob.error())));
  co_return std::move(*blob);
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_put_blob(std::string room_id, std::string blob_id,
                                                            std::string data_b64) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto token = co_await relay_->room_token(state_, room_id);
  if (!token) co_return support::fail(CoreError(std::move(token.error())));
  auto sent = co_await relay::upload_blob(target->client(), std::move(data_b64), target->base,
                                          std::move(room_id), std::move(blob_id), std::move(*token));
  if (!sent) co_return support::fail(CoreError(std::move(sent.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<std::vector<relay::RoomMember>>> MorvaCore::relay_list_room_members(
    std::string room_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto id = relay::require_identity(*state_);
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  auto members = co_await relay::list_members(target->client(), target->base, std::move(room_id), *id);
  if (!members) co_return support::fail(CoreError(std::move(members.error())));
  co_return std::move(*members);
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_set_member_role(std::string room_id, std::string target_pub,
                                                                   std::string role) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto id = relay::require_identity(*state_);
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  auto done = co_await relay::set_member_role(target->client(), target->base, std::move(room_id), *id,
                                              std::move(target_pub), relay::normalised_role(role));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

asio::awaitable<CoreResult<void>> MorvaCore::relay_remove_member(std::string room_id, std::string target_pub) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto id = relay::require_identity(*state_);
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  auto done = co_await relay::remove_member(target->client(), target->base, std::move(room_id), *id,
                                            std::move(target_pub));
  if (!done) co_return support::fail(CoreError(std::move(done.error())));
  co_return CoreResult<void>();
}

}  // namespace morva::ffi
