#include "morva/crypto/keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/encoding.h"

namespace morva::crypto {
namespace {

using error::Error;

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("MORVA_DISABLE_KEYCHAIN"); }
  void TearDown() override { unsetenv("MORVA_DISABLE_KEYCHAIN"); }
  std::shared_ptr<MemoryKeychain> mem = std::make_shared<MemoryKeychain>();
  Keychain kc{mem, "app.current", "app.legacy"};
};

TEST_F(KeychainTest, StoreLoadDelete) {
  EXPECT_FALSE(*keychain_load_dek(kc));
  Key k = random_key();
  ASSERT_TRUE(keychain_store_dek(kc, k));
  EXPECT_EQ(mem->load("app.current", "vault-dek")->value().size(), 44u);
  EXPECT_EQ(keychain_load_dek(kc)->value(), k);
  ASSERT_TRUE(keychain_delete_dek(kc));
  EXPECT_FALSE(*keychain_load_dek(kc));
  EXPECT_TRUE(keychain_delete_dek(kc)) << "deleting nothing succeeds";
}

TEST_F(KeychainTest, ValuesOfOtherLengthsAreNoCopyAndBadTextIsAnError) {
  for (size_t n : {31u, 33u}) {
    ASSERT_TRUE(mem->store("app.current", "vault-dek", support::base64_encode(Bytes(n, 1))));
    EXPECT_FALSE(*keychain_load_dek(kc)) << n;
  }
  ASSERT_TRUE(mem->store("app.current", "vault-dek", "not base64"));
  EXPECT_EQ(keychain_load_dek(kc).error().kind(), Error::Kind::Base64);
}

TEST_F(KeychainTest, LegacyCopyMovesToCurrentItem) {
  Key k = random_key();
  std::string text = support::base64_encode(k.view());
  ASSERT_TRUE(mem->store("app.legacy", "vault-dek", text));
  mem->fail_remove_of("app.legacy", "vault-dek");
  // The failing legacy delete does not fail the load.
  EXPECT_EQ(keychain_load_dek(kc)->value(), k);
  EXPECT_EQ(mem->load("app.current", "vault-dek")->value(), text);
  // A legacy value of the wrong length stays where it is.
  auto fresh = std::make_shared<MemoryKeychain>();
  Keychain kc2{fresh, "app.current", "app.legacy"};
  ASSERT_TRUE(fresh->store("app.legacy", "vault-dek", support::base64_encode(Bytes(31, 1))));
  EXPECT_FALSE(*keychain_load_dek(kc2));
  EXPECT_EQ(fresh->size(), 1u);
}

TEST_F(KeychainTest, DeleteStopsAtFirstFailure) {
  ASSERT_TRUE(keychain_store_dek(kc, random_key()));
  ASSERT_TRUE(mem->store("app.legacy", "vault-dek", "x"));
  mem->fail_remove_of("app.current", "vault-dek");
  EXPECT_EQ(keychain_delete_dek(kc).error().kind(), Error::Kind::Keyring);
  EXPECT_TRUE(*mem->load("app.legacy", "vault-dek")) << "legacy item untouched";
}

TEST_F(KeychainTest, SwitchOffByPresenceOfVariable) {
  ASSERT_TRUE(keychain_store_dek(kc, random_key()));
  setenv("MORVA_DISABLE_KEYCHAIN", "", 1);
  EXPECT_FALSE(*keychain_load_dek(kc));
  EXPECT_TRUE(keychain_delete_dek(kc));
  EXPECT_TRUE(keychain_store_dek(kc, random_key()));
  unsetenv("MORVA_DISABLE_KEYCHAIN");
  EXPECT_TRUE(*keychain_load_dek(kc)) << "nothing was touched while switched off";
}

TEST_F(KeychainTest, CleanupRemovesLegacySyncItems) {
  for (const char* s : {"app.current", "app.legacy"}) {
    ASSERT_TRUE(mem->store(s, "sync-url", "u"));
    ASSERT_TRUE(mem->store(s, "sync-token", "t"));
  }
  keychain_cleanup_legacy_sync_creds(kc);
  EXPECT_EQ(mem->size(), 0u);
}

TEST(SystemKeychain, FallsBackToDisabledWithoutSessionBus) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string keep = saved ? saved : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto backend = make_system_keychain();
  EXPECT_NE(dynamic_cast<DisabledKeychain*>(backend.get()), nullptr);
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

}  // namespace
}  // namespace morva::crypto
