#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;
using Kind = error::Error::Kind;

constexpr const char* kPassphrase = "correct horse battery staple";

std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One vault per test; each derivation of the passphrase key costs 64 MiB
// and three passes, so the tests keep their number small.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("MORVA_DISABLE_KEYCHAIN"); }
  void TearDown() override { unsetenv("MORVA_DISABLE_KEYCHAIN"); }

  std::shared_ptr<MorvaCore> make_core() {
    CoreOptions o;
    o.threads = 2;
    o.keychain = keychain;
    auto c = MorvaCore::create(dir.file("vault.sqlite3"), "", o);
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  std::string status(MorvaCore& core) {
    auto r = run(core, core.vault_status());
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : "";
  }
  void set_setting(MorvaCore& core, const char* key, const char* value) {
    bool ok = run(core, [&]() -> boost::asio::awaitable<bool> {
      auto store = co_await core.state()->lock_store();
      co_return storage::set_setting(store.conn(), key, value).has_value();
    }());
    ASSERT_TRUE(ok);
  }

  std::optional<std::string> setting(MorvaCore& core, const char* key) {
    return run(core, [&]() -> boost::asio::awaitable<std::optional<std::string>> {
      auto store = co_await core.state()->lock_store();
      co_return storage::get_setting(store.conn(), key).value();
    }());
  }
  // Flips one bit in the middle of a stored Base64 record.
  static std::string damaged(const std::string& b64) {
    auto bytes = support::base64_decode(b64).value();
    bytes[bytes.size() / 2] ^= 0x01;
    return support::base64_encode(bytes);
  }

  morva::testing::TempDir dir;
  std::shared_ptr<crypto::MemoryKeychain> keychain = std::make_shared<crypto::MemoryKeychain>();
};

TEST_F(VaultTest, FullLifecycle) {
  // A keychain copy of some earlier vault does not make a fresh store unlocked.
  ASSERT_TRUE(keychain->store("app.morva.desktop", "vault-dek",
                              support::base64_encode(support::Bytes(32, 7))));
  auto core = make_core();
  EXPECT_EQ(status(*core), "uninitialized");
  EXPECT_EQ(run(*core, core->identity_pub_hex()).error().internal().kind(), Kind::VaultLocked);

  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  EXPECT_EQ(status(*core), "unlocked");
  std::string hex = *run(*core, core->identity_pub_hex());
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string vault_id = run(*core, core->get_vault_identity())->vault_id;
  EXPECT_TRUE(core->state()->row_store_if_open());
  auto again = run(*core, core->vault_setup("other"));
  EXPECT_EQ(again.error().internal().kind(), Kind::VaultAlreadyInitialized);

  // Neither the passphrase nor the vault key reaches the file in the clear.
  std::string raw = file_bytes(dir.file("vault.sqlite3"));
  EXPECT_EQ(raw.find(kPassphrase), std::string::npos);
  auto dek = *core->state()->vault_key();
  EXPECT_EQ(raw.find(std::string(support::as_chars(dek.view()))), std::string::npos);

  // Unlocking after a restart comes from the keychain copy.
  core.reset();
  core = make_core();
  EXPECT_EQ(status(*core), "unlocked");
  EXPECT_EQ(*run(*core, core->identity_pub_hex()), hex);

  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_EQ(status(*core), "locked");
  EXPECT_EQ(run(*core, core->identity_pub_hex()).error().internal().kind(), Kind::VaultLocked);
  EXPECT_EQ(core->state()->require_row_store().error().kind(), Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->get_vault_identity())->vault_id, vault_id);
  core.reset();
  core = make_core();
  EXPECT_EQ(status(*core), "locked") << "locking deleted the keychain copy";

  auto wrong = run(*core, core->vault_unlock("correct horse battery stap1e"));
  EXPECT_EQ(wrong.error().internal().kind(), Kind::WrongPassphrase);
  EXPECT_EQ(status(*core), "locked");
  ASSERT_TRUE(run(*core, core->vault_unlock(kPassphrase)));
  EXPECT_EQ(status(*core), "unlocked");
  EXPECT_EQ(*run(*core, core->identity_pub_hex()), hex);

  // With the keychain switched off a restart stays locked.
  setenv("MORVA_DISABLE_KEYCHAIN", "", 1);
  core.reset();
  core = make_core();
  EXPECT_EQ(status(*core), "locked");
}

TEST_F(VaultTest, ConcurrentSetupsCreateOneVault) {
  auto core = make_core();
  auto a = boost::asio::co_spawn(core->executor(), core->vault_setup("one"), boost::asio::use_future);
  auto b = boost::asio::co_spawn(core->executor(), core->vault_setup("two"), boost::asio::use_future);
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_NE(ra.has_value(), rb.has_value());
  const auto& failed = ra ? rb : ra;
  EXPECT_EQ(failed.error().internal().kind(), Kind::VaultAlreadyInitialized);
  EXPECT_EQ(status(*core), "unlocked");
}

TEST_F(VaultTest, HalfInitialisedAndBrokenStores) {
  auto core = make_core();
  set_setting(*core, "kdf_salt", "AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_EQ(status(*core), "uninitialized");
  EXPECT_EQ(run(*core, core->vault_unlock(kPassphrase)).error().internal().kind(),
            Kind::VaultNotInitialized);
  set_setting(*core, "wrapped_dek", "AAAA");
  set_setting(*core, "kdf_salt", "not base64");
  EXPECT_EQ(run(*core, core->vault_unlock(kPassphrase)).error().internal().kind(), Kind::Base64);
  // A keychain copy that is not Base64 leaves the vault locked.
  ASSERT_TRUE(keychain->store("app.morva.desktop", "vault-dek", "%%%"));
  EXPECT_EQ(status(*core), "locked");
  // A keychain key that does not fit the stored identity leaves it locked too.
  set_setting(*core, "identity_priv_wrapped",
              support::base64_encode(support::Bytes(104, 1)).c_str());
  ASSERT_TRUE(keychain->store("app.morva.desktop", "vault-dek",
                              support::base64_encode(support::Bytes(32, 2))));
  EXPECT_EQ(status(*core), "locked");
  EXPECT_FALSE(core->state()->vault_key());
}

TEST_F(VaultTest, RowStoreThatCannotOpenLeavesTheVaultLocked) {
  CoreOptions o;
  o.threads = 2;
  o.keychain = keychain;
  o.open_row_store = [](const std::string&, const std::string&, const crypto::Key&)
      -> support::Result<std::shared_ptr<storage::RowStore>, std::string> {
    return support::fail(std::string("row-store database error: disk I/O error"));
  };
  auto core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
  auto r = run(*core, core->vault_setup(kPassphrase));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "encryption error: row store: row-store database error: disk I/O error");
  EXPECT_FALSE(core->state()->vault_key());
  EXPECT_FALSE(core->state()->has_identity());
  EXPECT_EQ(status(*core), "locked") << "the settings were written before the failure";
}

TEST_F(VaultTest, LockRefusedWhileSyncCannotStop) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  struct StuckRoom final : sync::LiveRoom, sync::PersistedRoom {
    std::shared_ptr<sync::PersistedRoom> persist_control() override {
      return std::shared_ptr<sync::PersistedRoom>(std::shared_ptr<void>(), this);
    }
    void release() override {}
    boost::asio::awaitable<sync::RoomResult<void>> flush() override {
      co_return support::fail(sync::RoomError::flush_failed("cursor write failed"));
    }
  };
  auto stuck = std::make_shared<StuckRoom>();
  core->with_text_sessions([&](auto& m) { m["s"] = TextSession{"p", stuck}; });
  auto r = run(*core, core->vault_lock());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cursor write failed");
  EXPECT_EQ(status(*core), "unlocked");
  EXPECT_EQ(keychain->size(), 1u);
}

TEST_F(VaultTest, LockWhileAnUnlockWaitsEndsLockedOrFullyUnlocked) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  ASSERT_TRUE(run(*core, core->vault_lock()));
  auto& state = *core->state();
  namespace asio = boost::asio;
  // The right unlock goes first; two wrong ones queue behind it for the
  // store, so it waits for them after its migrations have set the identity.
  auto right = asio::co_spawn(core->executor(), core->vault_unlock(kPassphrase), asio::use_future);
  auto wrong1 = asio::co_spawn(core->executor(), core->vault_unlock("wrong 1"), asio::use_future);
  auto wrong2 = asio::co_spawn(core->executor(), core->vault_unlock("wrong 2"), asio::use_future);
  for (int i = 0; i < 2000 && !state.has_identity() && !state.vault_key(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto lock = asio::co_spawn(core->executor(), core->vault_lock(), asio::use_future);
  EXPECT_TRUE(right.get());
  EXPECT_EQ(wrong1.get().error().internal().kind(), Kind::WrongPassphrase);
  EXPECT_EQ(wrong2.get().error().internal().kind(), Kind::WrongPassphrase);
  EXPECT_TRUE(lock.get());

  // The identity and the vault key were set, or cleared, together.
  EXPECT_EQ(state.has_identity(), state.vault_key().has_value());
  auto hex = run(*core, core->identity_pub_hex());
  if (status(*core) == "unlocked") {
    EXPECT_TRUE(hex) << hex.error().message();
  } else {
    ASSERT_FALSE(hex);
    EXPECT_EQ(hex.error().internal().kind(), Kind::VaultLocked);
  }
}

TEST_F(VaultTest, DamagedIdentityRecordDoesNotBlockTheUnlock) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  ASSERT_TRUE(run(*core, core->save_page_doc("p1", R"({"text":"kept"})")));
  ASSERT_TRUE(run(*core, core->vault_lock()));
  const std::string bad = damaged(setting(*core, "identity_priv_wrapped").value());
  set_setting(*core, "identity_priv_wrapped", bad.c_str());

  ::testing::internal::CaptureStderr();
  auto unlocked = run(*core, core->vault_unlock(kPassphrase));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  EXPECT_EQ(status(*core), "unlocked");
  EXPECT_EQ(**run(*core, core->get_page_doc("p1")), R"({"text":"kept"})");

  auto hex = run(*core, core->identity_pub_hex());
  ASSERT_FALSE(hex);
  EXPECT_EQ(hex.error().message(),
            "encryption error: stored device identity (identity_priv_wrapped) is damaged: "
            "encryption error: unwrap identity: auth failed");
  EXPECT_EQ(err,
            "morva: stored device identity (identity_priv_wrapped) is damaged: encryption error: "
            "unwrap identity: auth failed; identity calls fail until it is repaired\n");
  EXPECT_EQ(setting(*core, "identity_priv_wrapped"), bad) << "left for repair";

  // Locking clears the damage report with everything else.
  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_EQ(run(*core, core->identity_pub_hex()).error().internal().kind(), Kind::VaultLocked);
}

TEST_F(VaultTest, DamagedVaultContentKeyRecordIsNamedByTheUnlock) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  ASSERT_TRUE(run(*core, core->vault_lock()));
  ASSERT_TRUE(run(*core, [&]() -> boost::asio::awaitable<bool> {
    auto store = co_await core->state()->lock_store();
    co_return store->exec(
        "UPDATE resource_keys SET wrapped_key = randomblob(length(wrapped_key)) "
        "WHERE resource_type = 'vault'").has_value();
  }()));
  auto r = run(*core, core->vault_unlock(kPassphrase));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "encryption error: stored vault content key (resource_keys vault) is damaged: "
            "encryption error: decrypt record: aead::Error");
  EXPECT_EQ(status(*core), "locked");
}

}  // namespace
}  // namespace morva::ffi
