#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/resource_keys.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

namespace asio = boost::asio;
using testing::run;
using Kind = error::Error::Kind;

class RecordMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
  }
  void unlock() { ASSERT_TRUE(run(*core, core->vault_setup("pw"))); }
  template <class Fn>
  auto with_store(Fn fn) {
    return run(*core, [&]() -> asio::awaitable<decltype(fn(std::declval<sqlite::Connection&>()))> {
      auto store = co_await core->state()->lock_store();
      co_return fn(store.conn());
    }());
  }
  morva::testing::TempDir dir;
  std::shared_ptr<MorvaCore> core;
};

TEST_F(RecordMethodsTest, LockedVaultRefusesOnlyWhatNeedsTheKey) {
  EXPECT_EQ(run(*core, core->local_extras()).error().internal().kind(), Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->save_search_index("x")).error().internal().kind(), Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->get_structure_doc()).error().internal().kind(), Kind::VaultLocked);
  EXPECT_EQ(run(*core, core->upsert_resource_key("notebooks", "n", "AAAA")).error().internal().kind(),
            Kind::VaultLocked);
  EXPECT_TRUE(run(*core, core->set_applied_body_rev("room", 3)));
  EXPECT_EQ(run(*core, core->get_applied_body_revs())->at("room"), 3);
  EXPECT_TRUE(run(*core, core->upsert_shared_notebook("nb", "editor")));
  EXPECT_TRUE(run(*core, core->upsert_shared_note("pg", "viewer")));
  EXPECT_TRUE(run(*core, core->list_page_resource_key_ids())->empty());
  EXPECT_EQ(*run(*core, core->delete_resource_keys("pages", {})), 0u);
}

TEST_F(RecordMethodsTest, ResourceKeyMethods) {
  unlock();
  auto dek = *core->state()->vault_key();
  auto bad_type = run(*core, core->delete_resource_keys("notebooks", {"a"}));
  EXPECT_EQ(bad_type.error().message(),
            "encryption error: delete_resource_keys: only the 'pages' namespace is eligible for GC");
  std::string for_p = support::base64_encode(
      *crypto::wrap_content_key(dek, "pages", "p", crypto::generate_content_key()));
  EXPECT_EQ(run(*core, core->upsert_resource_key("pages", "q", for_p)).error().message().rfind(
                "encryption error: decrypt record: ", 0),
            0u);
  EXPECT_EQ(run(*core, core->upsert_resource_key("pages", "p", "%%")).error().message().rfind(
                "base64 decode error: ", 0),
            0u);
  ASSERT_TRUE(run(*core, core->upsert_resource_key("pages", "p", for_p)));
  EXPECT_EQ(*run(*core, core->list_page_resource_key_ids()), std::vector<std::string>{"p"});

  // A pending scope change refuses the collection as a whole.
  ASSERT_TRUE(with_store([](sqlite::Connection& c) {
    return storage::write_pending_page_scope_rekey(c, {"p", std::nullopt, "n"}).has_value();
  }));
  auto refused = run(*core, core->delete_resource_keys("pages", {"z", "p", "p"}));
  EXPECT_EQ(refused.error().message(), "page body is suspended for a pending scope rekey");
  EXPECT_EQ(run(*core, core->upsert_resource_key("pages", "p", for_p)).error().message(),
            "page body is suspended for a pending scope rekey");
  ASSERT_TRUE(with_store([](sqlite::Connection& c) {
    return storage::clear_pending_page_scope_rekey(c, "p").has_value();
  }));
  EXPECT_EQ(*run(*core, core->delete_resource_keys("pages", {"p", "p", "z"})), 1u);
  EXPECT_TRUE(run(*core, core->list_page_resource_key_ids())->empty());
}

TEST_F(RecordMethodsTest, VaultWideTexts) {
  unlock();
  EXPECT_FALSE(*run(*core, core->get_structure_doc()));
  EXPECT_FALSE(*run(*core, core->get_search_index()));
  EXPECT_FALSE(*run(*core, core->local_extras()));
  ASSERT_TRUE(run(*core, core->save_structure_doc("not base64")));
  ASSERT_TRUE(run(*core, core->save_search_index("")));
  ASSERT_TRUE(run(*core, core->save_local_extras("{}")));
  EXPECT_EQ(**run(*core, core->get_structure_doc()), "not base64");
  EXPECT_EQ(**run(*core, core->get_search_index()), "");
  EXPECT_EQ(**run(*core, core->local_extras()), "{}");
}

TEST_F(RecordMethodsTest, PageDocsReadBackCanonicalAndRespectTheGuard) {
  EXPECT_EQ(run(*core, core->get_page_doc("p")).error().internal().kind(), Kind::VaultLocked);
  unlock();
  EXPECT_FALSE(*run(*core, core->get_page_doc("p")));
  ASSERT_TRUE(run(*core, core->save_page_doc("p", "{ \"b\" : 1, \"a\" : [ 2 ] }")));
  EXPECT_EQ(**run(*core, core->get_page_doc("p")), R"({"a":[2],"b":1})");
  auto bad = run(*core, core->save_page_doc("p", "[1] word"));
  EXPECT_EQ(bad.error().message().rfind("serialization error: ", 0), 0u);
  EXPECT_EQ(**run(*core, core->get_page_doc("p")), R"({"a":[2],"b":1})");
  ASSERT_TRUE(run(*core, core->save_page_doc("p", "[1] \n")));
  EXPECT_EQ(**run(*core, core->get_page_doc("p")), "[1]");
  ASSERT_TRUE(with_store([](sqlite::Connection& c) {
    return storage::write_pending_page_scope_rekey(c, {"p", std::nullopt, "n"}).has_value();
  }));
  EXPECT_EQ(run(*core, core->save_page_doc("p", "not json")).error().message(),
            "page body is suspended for a pending scope rekey");
  EXPECT_EQ(run(*core, core->get_page_doc("p")).error().message(),
            "page body is suspended for a pending scope rekey");
}

}  // namespace
}  // namespace morva::ffi
