#include "morva/relay/pairing.h"

#include <gtest/gtest.h>

#include <mutex>

#include "morva/crypto/identity.h"
#include "morva/crypto/keychain.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/seal.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "support/json/writer.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;
using Kind = error::Error::Kind;
using support::Base64Alphabet;
using support::base64_encode;

constexpr std::string_view kRoom = "pair:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

std::string b64url(std::string_view json) {
  return base64_encode(support::as_bytes(json), Base64Alphabet::kUrlNoPad);
}

// The code the issuing device shows: its fields written in order.
std::string pair_code(const crypto::Key& secret, std::string_view room = kRoom, uint64_t v = 1) {
  support::json::Writer w;
  w.begin_object();
  w.key("v");
  w.u64(v);
  w.key("relay");
  w.string("https://relay.test");
  w.key("room");
  w.string(room);
  w.key("inviteId");
  w.string("inv-1");
  w.key("claimCode");
  w.string("claim-1");
  w.key("secret");
  w.string(base64_encode(secret.view()));
  w.end_object();
  return "morva://pair#" + b64url(w.str());
}

TEST(PairCode, ReadsTheCodeAndRefusesEachFaultWithItsText) {
  const crypto::Key secret = crypto::random_key();
  auto code = relay::parse_pair_code(" \n" + pair_code(secret) + "\xe2\x80\x83\t");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(code->payload.relay, "https://relay.test");
  EXPECT_EQ(code->payload.room, kRoom);
  EXPECT_EQ(code->payload.invite_id, "inv-1");
  EXPECT_EQ(code->payload.claim_code, "claim-1");
  EXPECT_EQ(code->secret, secret);

  const std::string good = pair_code(secret);
  const std::string payload = good.substr(13);
  const std::string secret_b64 = base64_encode(secret.view());
  struct Case {
    std::string code;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"morva://pair/x#" + payload, ""},
      {"morva://pair# " + payload + " ", ""},
      {R"(morva://pair#)" + b64url(R"([1,"r","pair:","i","c",")" + secret_b64 + R"("])"), ""},
      {"MORVA://PAIR#" + payload, "not a morva pairing code"},
      {"morva://pair" + payload, "not a morva pairing code"},
      {"morva://pair#" + payload + "=", "pairing code: bad base64url (invalid or non-canonical Base64 text)"},
      {"morva://pair#" + b64url(R"({"v":1})"), "pairing code: bad json (missing field `relay` at line 1 column 7)"},
      {pair_code(secret, kRoom, 256),
       "pairing code: bad json (invalid value: integer `256`, expected u8 at line 1 column 8)"},
      {pair_code(secret, kRoom, 2), "unsupported pairing code version 2"},
      {pair_code(secret, "vault:x"), "pairing code: not a pair room"},
      {"morva://pair#" + b64url(R"({"v":1,"relay":"r","room":"pair:","inviteId":"i","claimCode":"c","secret":")" +
                                secret_b64.substr(0, 43) + R"("})"),
       "pairing code: bad secret (invalid or non-canonical Base64 text)"},
      {"morva://pair#" + b64url(R"({"v":1,"relay":"r","room":"pair:","inviteId":"i","claimCode":"c","secret":")" +
                                base64_encode(support::Bytes(31, 1)) + R"("})"),
       "pairing code: bad secret length"},
  };
  for (const auto& c : cases) {
    auto r = relay::parse_pair_code(c.code);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.code << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().kind(), Kind::Relay) << c.code;
    EXPECT_EQ(r.error().detail(), c.error) << c.code;
  }
}

std::string bundle_json(std::string_view v, std::string_view ed, std::string_view x, std::string_view dek,
                        std::string_view vk) {
  return std::string(R"({"v":)") + std::string(v) + R"(,"edSecret":")" + std::string(ed) + R"(","xSecret":")" +
         std::string(x) + R"(","dek":")" + std::string(dek) + R"(","vk":")" + std::string(vk) +
         R"(","vaultId":"V","relayUrl":"https://relay.test","extra":[]})";
}

TEST(PairBundle, ReadsKeysInOrderAndNamesTheFirstBadField) {
  const std::string k = base64_encode(support::Bytes(32, 5));
  const std::string short_key = base64_encode(support::Bytes(16, 5));
  auto ok = relay::parse_pair_bundle(support::as_bytes(bundle_json("1", k, k, k, k)));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->vault_id, "V");
  EXPECT_EQ(ok->vault_key, crypto::Key::from(support::Bytes(32, 5)));
  const std::pair<std::string, std::string> cases[] = {
      {bundle_json("1", k, k, short_key, k), "pair bundle: bad dek length"},
      {bundle_json("1", k, "x", k, "y"), "pair bundle: bad xSecret (invalid or non-canonical Base64 text)"},
      {bundle_json("2", "x", k, k, k), "unsupported pair bundle version 2"},
      {R"({"v":1})", "pair bundle: bad json (missing field `edSecret` at line 1 column 7)"},
  };
  for (const auto& [text, error] : cases) {
    auto r = relay::parse_pair_bundle(support::as_bytes(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), Kind::Relay);
    EXPECT_EQ(r.error().detail(), error);
  }
}

// A relay holding pair-room blobs in memory, keyed by room id.
class MemoryRelay final : public relay::RelayClient {
 public:
  std::string http_base() const override { return "https://relay.test"; }
  boost::asio::awaitable<error::Result<std::string>> room_token(std::shared_ptr<storage::AppState>,
                                                                std::string) override {
    co_return support::fail(error::Error::relay("not here"));
  }
  boost::asio::awaitable<error::Result<support::Bytes>> fetch_attachment(std::string, std::string, std::string,
                                                                         std::string) override {
    co_return support::fail(error::Error::relay("not here"));
  }
  boost::asio::awaitable<error::Result<void>> upload_attachment(std::shared_ptr<storage::AppState>,
                                                                std::string) override {
    co_return support::fail(error::Error::relay("not here"));
  }
  boost::asio::awaitable<error::Result<std::string>> fetch_pair_bundle(relay::PairCodePayload code) override {
    std::lock_guard lock(mu);
    auto it = blobs.find(code.room);
    if (it == blobs.end()) co_return support::fail(error::Error::relay("blob fetch returned 404 Not Found"));
    co_return it->second;
  }
  std::mutex mu;
  std::map<std::string, std::string> blobs;
};

class PairingSetupTest : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core(const char* file, std::shared_ptr<relay::RelayClient> relay) {
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    o.relay = std::move(relay);
    auto c = MorvaCore::create(dir.file(file), "", o);
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  static storage::VaultContentKey content_key(MorvaCore& core) {
    return run(core, [&]() -> boost::asio::awaitable<storage::VaultContentKey> {
      auto store = co_await core.state()->lock_store();
      co_return *storage::vault_content_key(store.conn(), *core.state()->vault_key());
    }());
  }
  static std::optional<std::string> setting(MorvaCore& core, std::string_view key) {
    return run(core, [&]() -> boost::asio::awaitable<std::optional<std::string>> {
      auto store = co_await core.state()->lock_store();
      co_return *storage::get_setting(store.conn(), key);
    }());
  }

  morva::testing::TempDir dir;
  std::shared_ptr<MemoryRelay> relay = std::make_shared<MemoryRelay>();
};

TEST_F(PairingSetupTest, SecondDeviceOpensTheSameVaultUnderItsOwnPassphrase) {
  // The first device: a vault, and the sealed bundle it leaves in the pair room.
  auto first = make_core("a.sqlite3", nullptr);
  ASSERT_TRUE(run(*first, first->vault_setup("first passphrase")));
  const storage::VaultContentKey ck = content_key(*first);
  const crypto::Key dek = *first->state()->vault_key();
  const std::string ed_hex = *run(*first, first->identity_pub_hex());
  auto secrets = *first->state()->with_identity([](const crypto::Identity& id) {
    return std::pair{base64_encode(id.ed_seed.view()), base64_encode(id.x_secret.view())};
  });
  std::string bundle = R"({"v":1,"edSecret":")" + secrets.first + R"(","xSecret":")" + secrets.second +
                       R"(","dek":")" + base64_encode(dek.view()) + R"(","vk":")" + base64_encode(ck.key.view()) +
                       R"(","vaultId":")" + ck.vault_id + R"(","relayUrl":"https://relay.test"})";
  const crypto::Key secret = crypto::random_key();
  relay->blobs[std::string(kRoom)] =
      base64_encode(*crypto::seal_pair_bundle(crypto::derive_pair_key(secret, kRoom), support::as_bytes(bundle)));
  relay->blobs["pair:bad-blob"] = "not base64!";

  auto second = make_core("b.sqlite3", relay);
  struct Case {
    std::string code;
    std::string error;
  };
  const Case failures[] = {
      {pair_code(secret, "pair:bad-blob"),
       "relay error: pair bundle: bad blob base64 (invalid or non-canonical Base64 text)"},
      {pair_code(crypto::random_key()), "relay error: pair bundle: decryption failed (wrong or stale code?)"},
      {pair_code(secret, "pair:gone"), "relay error: blob fetch returned 404 Not Found"},
      {"morva://pair", "relay error: not a morva pairing code"},
  };
  for (const auto& c : failures) {
    auto r = run(*second, second->vault_setup_from_pairing("second passphrase", c.code));
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_EQ(*run(*second, second->vault_status()), "uninitialized");
  EXPECT_FALSE(setting(*second, storage::keys::kIdentityPrivWrapped)) << "a failed pairing writes nothing";

  ASSERT_TRUE(run(*second, second->vault_setup_from_pairing("second passphrase", pair_code(secret))));
  EXPECT_EQ(*run(*second, second->vault_status()), "unlocked");
  EXPECT_EQ(*run(*second, second->identity_pub_hex()), ed_hex);
  auto again = run(*second, second->vault_setup_from_pairing("second passphrase", pair_code(secret)));
  EXPECT_EQ(again.error().internal().kind(), Kind::VaultAlreadyInitialized);

  ASSERT_TRUE(run(*second, second->vault_lock()));
  EXPECT_EQ(*run(*second, second->vault_status()), "locked");
  EXPECT_EQ(run(*second, second->vault_unlock("first passphrase")).error().internal().kind(),
            Kind::WrongPassphrase);
  ASSERT_TRUE(run(*second, second->vault_unlock("second passphrase")));
  EXPECT_EQ(*second->state()->vault_key(), dek);
  EXPECT_EQ(run(*second, second->get_vault_identity())->vault_id, ck.vault_id);
  const storage::VaultContentKey paired = content_key(*second);
  EXPECT_EQ(paired.vault_id, ck.vault_id);
  EXPECT_EQ(paired.key, ck.key);
}

}  // namespace
}  // namespace morva::ffi
