#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "morva/crypto/keys.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

namespace asio = boost::asio;
using testing::run;
using Kind = error::Error::Kind;

// A relay whose vault room holds the records put into `room`.
class FakeRelay final : public relay::RelayClient {
 public:
  std::string http_base() const override { return "https://relay.test"; }
  asio::awaitable<error::Result<std::string>> room_token(std::shared_ptr<storage::AppState>,
                                                         std::string room) override {
    co_return "token-for-" + room;
  }
  asio::awaitable<error::Result<support::Bytes>> fetch_attachment(std::string, std::string room,
                                                                  std::string id,
                                                                  std::string token) override {
    ++fetches;
    EXPECT_EQ(token, "token-for-" + room);
    std::lock_guard lock(mu);
    auto it = records.find(id);
    if (it == records.end()) {
      co_return support::fail(error::Error::relay("attachment fetch returned 404 Not Found"));
    }
    co_return it->second;
  }
  asio::awaitable<error::Result<void>> upload_attachment(std::shared_ptr<storage::AppState>,
                                                         std::string id) override {
    std::lock_guard lock(mu);
    uploads.push_back(id);
    co_return error::Result<void>();
  }
  asio::awaitable<error::Result<std::string>> fetch_pair_bundle(relay::PairCodePayload) override {
    co_return support::fail(error::Error::relay("no pairing here"));
  }
  // Uploads run on the core's threads: tests read them under the lock.
  bool no_uploads() {
    std::lock_guard lock(mu);
    return uploads.empty();
  }
  std::mutex mu;
  std::map<std::string, support::Bytes> records;
  std::vector<std::string> uploads;
  std::atomic<int> fetches{0};
};

std::string b64(std::string_view s) { return support::base64_encode(support::as_bytes(s)); }

// One vault for the whole suite: its passphrase derivation is the slow part.
class AttachmentMethodsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new morva::testing::TempDir();
    relay = std::make_shared<FakeRelay>();
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    o.relay = relay;
    core = *MorvaCore::create(dir->file("vault.sqlite3"), "", o);
    ASSERT_TRUE(run(*core, core->vault_setup("pass")));
  }
  static void TearDownTestSuite() {
    core.reset();
    relay.reset();
    delete dir;
  }
  void set_setting(std::string key, std::string value) {
    bool ok = run(*core, [&]() -> asio::awaitable<bool> {
      auto store = co_await core->state()->lock_store();
      co_return storage::set_setting(store.conn(), key, value).has_value();
    }());
    ASSERT_TRUE(ok);
  }
  void TearDown() override { set_setting("vault_sync_enabled", "0"); }

  static morva::testing::TempDir* dir;
  static std::shared_ptr<FakeRelay> relay;
  static std::shared_ptr<MorvaCore> core;
};
morva::testing::TempDir* AttachmentMethodsTest::dir = nullptr;
std::shared_ptr<FakeRelay> AttachmentMethodsTest::relay;
std::shared_ptr<MorvaCore> AttachmentMethodsTest::core;

TEST_F(AttachmentMethodsTest, SaveListRenameAndRead) {
  auto m = run(*core, core->save_attachment("pg-list", "a.txt", "text/plain", b64("alpha")));
  ASSERT_TRUE(m) << m.error().message();
  auto gallery = run(*core, core->save_attachment("", "g.txt", "text/plain", b64("")));
  ASSERT_TRUE(gallery);
  EXPECT_FALSE(gallery->source_page_id);
  auto listed = *run(*core, core->list_attachments("pg-list"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], *m);
  EXPECT_TRUE(run(*core, core->list_attachments(""))->empty());
  ASSERT_TRUE(run(*core, core->rename_attachment(m->id, "b.txt")));
  EXPECT_EQ(run(*core, core->get_attachment_meta(m->id))->name, "b.txt");
  EXPECT_EQ(support::as_chars(*run(*core, core->get_attachment_data(m->id))), "alpha");
  EXPECT_EQ(run(*core, core->get_attachment_meta("missing")).error().internal().kind(),
            Kind::NotFound);
  EXPECT_EQ(run(*core, core->rename_attachment("missing", "x")).error().internal().kind(),
            Kind::NotFound);
  EXPECT_TRUE(run(*core, core->delete_attachment(m->id)));
  EXPECT_TRUE(run(*core, core->delete_attachment(m->id)));
  EXPECT_TRUE(relay->no_uploads()) << "sync is off";
}

TEST_F(AttachmentMethodsTest, BadDataIsRefusedBeforeAnythingElse) {
  auto r = run(*core, core->save_attachment(std::nullopt, "f", "m", "YQ"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "encryption error: Anhang: ungültige Daten (Base64).");
}

TEST_F(AttachmentMethodsTest, UploadStartsOnlyWhenSyncIsExactlyOne) {
  set_setting("vault_sync_enabled", "true");
  auto a = run(*core, core->save_attachment(std::nullopt, "a", "m", b64("x")));
  set_setting("vault_sync_enabled", "1");
  auto b = run(*core, core->save_attachment(std::nullopt, "b", "m", b64("y")));
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 100 && relay->no_uploads(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(relay->mu);
  EXPECT_EQ(relay->uploads, std::vector<std::string>{b->id});
}

TEST_F(AttachmentMethodsTest, RegisteredAttachmentIsDownloadedOnceAndKept) {
  ASSERT_TRUE(run(*core, core->register_remote_attachment("remote-x", "r", "m", 3, "7",
                                                          std::nullopt)));
  auto off = run(*core, core->get_attachment_data("remote-x"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "relay error: vault sync is not enabled");
  set_setting("vault_sync_enabled", "1");
  // The record another device uploaded: sealed under this vault's key for the id.
  support::Bytes record = run(*core, [&]() -> asio::awaitable<support::Bytes> {
    auto store = co_await core->state()->lock_store();
    auto key = *attachments::vault_attachment_key(store.conn(), *core->state()->vault_key(),
                                                   "remote-x");
    co_return *crypto::encrypt_record(key, "attachment:vault", "remote-x",
                                      support::as_bytes("abc"));
  }());
  {
    std::lock_guard lock(relay->mu);
    relay->records["remote-x"] = record;
  }
  int before = relay->fetches;
  EXPECT_EQ(support::as_chars(*run(*core, core->get_attachment_data("remote-x"))), "abc");
  EXPECT_EQ(support::as_chars(*run(*core, core->get_attachment_data("remote-x"))), "abc");
  EXPECT_EQ(relay->fetches - before, 1);
  auto missing = run(*core, core->get_attachment_data("nowhere"));
  EXPECT_EQ(missing.error().message(), "relay error: attachment fetch returned 404 Not Found");
}

TEST_F(AttachmentMethodsTest, PendingRekeySuspendsPageBodyAndPageScopeAttachments) {
  bool ok = run(*core, [&]() -> asio::awaitable<bool> {
    auto store = co_await core->state()->lock_store();
    auto& c = store.conn();
    bool w = storage::write_pending_page_scope_rekey(c, {"pg-r", std::nullopt, "nb"}).has_value();
    w &= c.exec("INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at) "
                "VALUES ('legacy', 'pg-r', x'00', x'', 0, '1')")
             .has_value();
    co_return w;
  }());
  ASSERT_TRUE(ok);
  auto guard = run(*core, core->ensure_page_body_not_suspended("pg-r"));
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().message(), "page body is suspended for a pending scope rekey");
  auto data = run(*core, core->get_attachment_data("legacy"));
  EXPECT_EQ(data.error().message(),
            "relay error: page key is suspended for a pending scope rekey");
  ok = run(*core, [&]() -> asio::awaitable<bool> {
    auto store = co_await core->state()->lock_store();
    co_return storage::clear_pending_page_scope_rekey(store.conn(), "pg-r").has_value();
  }());
  ASSERT_TRUE(ok);
  EXPECT_TRUE(run(*core, core->ensure_page_body_not_suspended("pg-r")));
  EXPECT_EQ(run(*core, core->get_attachment_data("legacy")).error().message(),
            "encryption error: legacy page-scope attachment has no locally rekeyable ciphertext");
}

TEST(AttachmentMethodsLocked, FolderAndDeleteWorkWhileLocked) {
  morva::testing::TempDir dir;
  CoreOptions o;
  o.threads = 1;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  auto core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
  EXPECT_TRUE(run(*core, core->set_attachment_folder("x", std::nullopt)));
  EXPECT_TRUE(run(*core, core->delete_attachment("x")));
  EXPECT_EQ(run(*core, core->rename_attachment("x", "n")).error().internal().kind(),
            Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->save_attachment(std::nullopt, "n", "m", "")).error().internal().kind(),
            Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->list_attachments("p")).error().internal().kind(), Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->get_attachment_data("x")).error().internal().kind(),
            Kind::VaultLocked);
}

}  // namespace
}  // namespace morva::ffi
