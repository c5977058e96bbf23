#include "morva/relay/client/device_link.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/crypto/seal.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/pairing.h"
#include "support/encoding.h"
#include "morva/relay/testing/run_io.h"

namespace morva::relay {
namespace {

using testing::run;

VaultSecrets random_secrets() {
  return VaultSecrets{crypto::random_key(), crypto::random_key(), crypto::random_key(), crypto::random_key(),
                      "vault-1"};
}

// What the new device does with a code: fetch, open and read the bundle.
error::Result<PairBundle> receive(const std::string& code_text) {
  auto code = parse_pair_code(code_text);
  if (!code) return support::fail(std::move(code.error()));
  HttpsRelayClient client({}, HttpOptions{std::chrono::seconds(5)});
  auto blob = run(client.fetch_pair_bundle(code->payload));
  if (!blob) return support::fail(std::move(blob.error()));
  auto sealed = support::base64_decode(*blob);
  if (!sealed) return support::fail(error::Error::relay("bad blob"));
  auto plain = crypto::open_pair_bundle(crypto::derive_pair_key(code->secret, code->payload.room), *sealed);
  if (!plain) return support::fail(error::Error::relay("pair bundle: decryption failed (wrong or stale code?)"));
  return parse_pair_bundle(*plain);
}

TEST(PairCode, WrittenCodesReadBack) {
  crypto::Key secret = crypto::random_key();
  std::string code = build_pair_code("http://127.0.0.1:1", "pair:0190", "inv", "claim\"code", secret);
  EXPECT_TRUE(code.starts_with("morva://pair#"));
  EXPECT_EQ(code.find('='), std::string::npos);
  auto read = parse_pair_code("  " + code + "\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->payload.relay, "http://127.0.0.1:1");
  EXPECT_EQ(read->payload.room, "pair:0190");
  EXPECT_EQ(read->payload.invite_id, "inv");
  EXPECT_EQ(read->payload.claim_code, "claim\"code");
  EXPECT_EQ(read->secret, secret);
}

TEST(DeviceLink, NewDeviceReceivesTheVaultKeysOnceAndNotAfterFinishing) {
  loopback::LoopbackRelay relay;
  HttpClient client(HttpOptions{std::chrono::seconds(5)});
  VaultSecrets secrets = random_secrets();
  int64_t before = now_ms();
  auto link = run(create_device_link(client, relay.base(), secrets));
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(link->room_id.starts_with("pair:"));
  EXPECT_EQ(link->room_id.size(), 41u);
  EXPECT_GE(link->expires_at_ms, before + kPairInviteTtlMs);
  EXPECT_LE(link->expires_at_ms, now_ms() + kPairInviteTtlMs);
  std::string invite_body = *relay.last_body("/rooms/" + urlencode(link->room_id) + "/invites");
  EXPECT_NE(invite_body.find("\"maxUses\":1"), std::string::npos);
  EXPECT_NE(invite_body.find("\"role\":\"editor\""), std::string::npos);
  EXPECT_NE(invite_body.find("\"ttlMs\":600000"), std::string::npos);
  // The code travels only to the new device: the relay never sees the secret.
  auto code = parse_pair_code(link->code);
  ASSERT_TRUE(code);
  std::string secret_b64 = support::base64_encode(code->secret.view());
  for (const auto& path : relay.requests()) EXPECT_EQ(path.find(secret_b64), std::string::npos);
  EXPECT_EQ(relay.blob(link->room_id, "pair-bundle")->find(secret_b64), std::string::npos);

  auto bundle = receive(link->code);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->ed_secret, secrets.ed_secret);
  EXPECT_EQ(bundle->x_secret, secrets.x_secret);
  EXPECT_EQ(bundle->vault_key, secrets.dek);
  EXPECT_EQ(bundle->vk, secrets.vk);
  EXPECT_EQ(bundle->vault_id, "vault-1");
  EXPECT_EQ(bundle->relay_url, relay.base());

  // The invite admits one device.
  auto second = receive(link->code);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code(), 403);
  EXPECT_EQ(second.error().text().find(code->payload.claim_code), std::string::npos);

  const auto owner = SigningIdentity::from_seed(secrets.ed_secret);
  auto not_pair = run(finish_device_link(client, relay.base(), "vault:vault-1", owner));
  ASSERT_FALSE(not_pair);
  EXPECT_EQ(not_pair.error().text(), "relay error: not a pair room");
  std::string sealed = *relay.blob(link->room_id, "pair-bundle");
  ASSERT_TRUE(run(finish_device_link(client, relay.base(), link->room_id, owner)));
  std::string shred = *relay.blob(link->room_id, "pair-bundle");
  EXPECT_NE(shred, sealed);
  EXPECT_EQ(shred.size(), 88u);
  ASSERT_TRUE(run(finish_device_link(client, relay.base(), link->room_id, owner)));
  EXPECT_NE(*relay.blob(link->room_id, "pair-bundle"), shred);
}

TEST(DeviceLink, AFailedUploadReturnsNoCode) {
  loopback::LoopbackRelay relay;
  relay.inject(loopback::Fault{"PUT", "/rooms/", {}, 507, "full", 0, -1});
  HttpClient client(HttpOptions{std::chrono::seconds(5)});
  auto link = run(create_device_link(client, relay.base(), random_secrets()));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), "relay error: blob upload returned 507 Insufficient Storage");
}

}  // namespace
}  // namespace morva::relay
