#include "morva/relay/client/device_link.h"

#include "morva/crypto/keys.h"
#include "morva/crypto/seal.h"
#include "support/encoding.h"
#include "support/json/writer.h"
#include "support/uuid.h"

namespace morva::relay {

namespace asio = boost::asio;
using error::Error;
using error::Result;
using support::Base64Alphabet;

namespace {

std::string b64(support::ByteView bytes) { return support::base64_encode(bytes); }
std::string b64(const crypto::Key& key) { return support::base64_encode(key.view()); }

}  // namespace

std::string build_pair_code(std::string_view relay, std::string_view room, std::string_view invite_id,
                            std::string_view claim_code, const crypto::Key& secret) {
  support::json::Writer w;
  w.begin_object();
  w.key("v");
  w.u64(1);
  w.key("relay");
  w.string(relay);
  w.key("room");
  w.string(room);
  w.key("inviteId");
  w.string(invite_id);
  w.key("claimCode");
  w.string(claim_code);
  w.key("secret");
  std::string secret_b64 = b64(secret);
  w.string(secret_b64);
  support::secure_zero(secret_b64);
  w.end_object();
  std::string json = w.take();
  std::string code = "morva://pair#" + support::base64_encode(support::as_bytes(json), Base64Alphabet::kUrlNoPad);
  support::secure_zero(json);
  return code;
}

std::string pair_bundle_json(const VaultSecrets& s, std::string_view relay_url) {
  support::json::Writer w;
  w.begin_object();
  w.key("v");
  w.u64(1);
  for (auto [key, value] : {std::pair{"edSecret", &s.ed_secret}, std::pair{"xSecret", &s.x_secret},
                            std::pair{"dek", &s.dek}, std::pair{"vk", &s.vk}}) {
    w.key(key);
    std::string text = b64(*value);
    w.string(text);
    support::secure_zero(text);
  }
  w.key("vaultId");
  w.string(s.vault_id);
  w.key("relayUrl");
  w.string(relay_url);
  w.end_object();
  return w.take();
}

asio::awaitable<Result<DeviceLinkResult>> create_device_link(const HttpClient& client, std::string base,
                                                             const VaultSecrets& secrets) {
  const auto id = SigningIdentity::from_seed(secrets.ed_secret);
  std::string room = "pair:" + support::Uuid::v7().to_string();
  if (auto reg = co_await register_room(client, base, room, id); !reg) co_return support::fail(std::move(reg.error()));
  auto invite = co_await create_invite_v2(client, base, room, id, "editor", 1, kPairInviteTtlMs);
  if (!invite) co_return support::fail(std::move(invite.error()));
  int64_t expires_at = now_ms() + kPairInviteTtlMs;

  const crypto::Key secret = crypto::random_key();
  const crypto::Key pair_key = crypto::derive_pair_key(secret, room);
  std::string bundle = pair_bundle_json(secrets, base);
  auto sealed = crypto::seal_pair_bundle(pair_key, support::as_bytes(bundle));
  support::secure_zero(bundle);
  if (!sealed) co_return support::fail(std::move(sealed.error()));

  auto token = co_await fetch_auth_token(client, base, room, id);
  if (!token) co_return support::fail(std::move(token.error()));
  HttpClient upload_client(client.options());
  auto sent = co_await upload_blob(upload_client, b64(*sealed), base, room, std::string(kPairBundleBlob),
                                   std::move(token->token));
  if (!sent) co_return support::fail(std::move(sent.error()));
  std::string code = build_pair_code(base, room, invite->inviteId, invite->claimCode, secret);
  support::secure_zero(invite->claimCode);
  co_return DeviceLinkResult{std::move(code), std::move(room), expires_at};
}

asio::awaitable<Result<void>> finish_device_link(const HttpClient& client, std::string base, std::string room_id,
                                                 const SigningIdentity& id) {
  if (!room_id.starts_with("pair:")) co_return support::fail(Error::relay("not a pair room"));
  auto token = co_await fetch_auth_token(client, base, room_id, id);
  if (!token) co_return support::fail(std::move(token.error()));
  support::Bytes shred(64);
  crypto::random_bytes(shred);
  co_return co_await upload_blob(client, b64(shred), base, std::move(room_id), std::string(kPairBundleBlob),
                                 std::move(token->token));
}

}  // namespace morva::relay
