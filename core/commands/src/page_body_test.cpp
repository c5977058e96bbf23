#include "morva/commands/page_body.h"

#include <nlohmann/json.hpp>

#include "morva/crypto/keys.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "testing/command_fixture.h"

namespace morva::commands {
namespace {

using nlohmann::json;
using testing::kStartMs;

class PageBodyTest : public testing::CommandFixture {
 protected:
  Result<std::optional<json>> read(const std::string& id, KeyScope scope = std::nullopt) {
    return run(read_page_doc(*state, id, std::move(scope)));
  }
  Result<void> write(const std::string& id, json body, KeyScope scope = std::nullopt) {
    return run(write_page_doc(*state, id, std::move(body), std::move(scope)));
  }
  crypto::Key vault_page_key(const std::string& id) {
    return with_store([&](sqlite::Connection& c) {
      return storage::page_key(c, vault_key, id, clock).value();
    });
  }
};

TEST_F(PageBodyTest, FirstWriteCreatesABlankTopLevelPage) {
  clock.set(kStartMs + 5);
  ASSERT_TRUE(write("p1", json{{"blocks", {1, 2}}}));
  EXPECT_EQ(read("p1").value(), json({{"blocks", {1, 2}}}));

  EXPECT_EQ(count("SELECT count(*) FROM pages WHERE id = 'p1' AND parent_id IS NULL AND "
                  "sort_key = 'a0' AND notebook_id IS NULL AND database_id IS NULL AND "
                  "deleted_at IS NULL AND created_at = updated_at AND created_at = " +
                  std::to_string(kStartMs + 5)),
            1);
  auto meta = crypto::decrypt_record(vault_page_key("p1"), "pages", "p1",
                                     *blob("SELECT meta_enc FROM pages WHERE id = 'p1'"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(support::as_chars(*meta), blank_page_meta_json());
  EXPECT_EQ(json::parse(blank_page_meta_json()).size(), 12u);
}

TEST_F(PageBodyTest, RewriteUpdatesBodyAndTimeOnly) {
  ASSERT_TRUE(write("p1", json{{"v", 1}}));
  clock.advance(1000);
  ASSERT_TRUE(write("p1", json{{"v", 2}}));
  EXPECT_EQ(read("p1").value(), json({{"v", 2}}));
  EXPECT_EQ(count("SELECT updated_at - created_at FROM pages WHERE id = 'p1'"), 1000);
}

TEST_F(PageBodyTest, MissingDeletedAndEmptyBodiesReadAsNothing) {
  EXPECT_EQ(read("nope").value(), std::nullopt);
  ASSERT_TRUE(write("gone", json{{"v", 1}}));
  exec("UPDATE pages SET deleted_at = 1 WHERE id = 'gone'");
  EXPECT_EQ(read("gone").value(), std::nullopt);
  // Writing a deleted page replaces its body but does not revive it.
  ASSERT_TRUE(write("gone", json{{"v", 2}}));
  EXPECT_EQ(read("gone").value(), std::nullopt);
  exec("UPDATE pages SET deleted_at = NULL WHERE id = 'gone'");
  EXPECT_EQ(read("gone").value(), json({{"v", 2}}));

  ASSERT_TRUE(write("empty", json{{"v", 1}}));
  exec("UPDATE pages SET doc_enc = NULL WHERE id = 'empty'");
  EXPECT_EQ(read("empty").value(), std::nullopt);
}

TEST_F(PageBodyTest, ClockBeforeEpochStoresZero) {
  clock.set(-5000);
  ASSERT_TRUE(write("p1", json::array()));
  EXPECT_EQ(count("SELECT created_at + updated_at FROM pages WHERE id = 'p1'"), 0);
}

TEST_F(PageBodyTest, ScopeSelectsTheKey) {
  ASSERT_TRUE(write("p1", json{{"v", 1}}, std::string("nb1")));
  EXPECT_EQ(read("p1", std::string("nb1")).value(), json({{"v", 1}}));
  auto wrong = read("p1");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), error::Error::Kind::Crypto);
  EXPECT_EQ(wrong.error().text(), "encryption error: decrypt record: aead::Error");
}

TEST_F(PageBodyTest, ABodyThatIsNotJsonIsASerializationError) {
  ASSERT_TRUE(write("p1", json{{"v", 1}}));
  auto junk = crypto::encrypt_record(vault_page_key("p1"), "pages", "p1",
                                     support::as_bytes("{not json")).value();
  auto st = db.prepare("UPDATE pages SET doc_enc = ?1 WHERE id = 'p1'").value();
  st.bind_blob(1, junk);
  ASSERT_TRUE(st.run());
  EXPECT_EQ(read("p1").error().kind(), error::Error::Kind::Serialization);
}

TEST_F(PageBodyTest, LockedVaultTouchesNothing) {
  state->clear_vault_key();
  EXPECT_EQ(write("p1", json{{"v", 1}}).error(), error::Error::vault_locked());
  EXPECT_EQ(read("p1").error(), error::Error::vault_locked());
  EXPECT_EQ(run(get_page_doc(*state, "p1")).error(), error::Error::vault_locked());
  EXPECT_EQ(count("SELECT count(*) FROM pages"), 0);
}

TEST_F(PageBodyTest, SaveAndGetResolveTheScopeFromTheStructureDocuments) {
  struct Docs final : storage::StructureDocs {
    std::optional<std::string> page_notebook_id(std::string_view id) const override {
      if (id == "in-nb") return "nb9";
      return std::nullopt;
    }
  };
  state->set_structure_docs(std::make_shared<Docs>());
  ASSERT_TRUE(run(save_page_doc(*state, "in-nb", json{{"v", 3}})));
  EXPECT_EQ(run(get_page_doc(*state, "in-nb")).value(), json({{"v", 3}}));
  EXPECT_EQ(read("in-nb", std::string("nb9")).value(), json({{"v", 3}}));
  EXPECT_FALSE(read("in-nb"));  // not under the vault-scope key
}

TEST_F(PageBodyTest, SettingsUpsertKeepsOneRow) {
  with_store([](sqlite::Connection& c) {
    EXPECT_EQ(get_setting(c, "k").value(), std::nullopt);
    EXPECT_TRUE(set_setting(c, "k", "1"));
    EXPECT_TRUE(set_setting(c, "k", "2"));
    EXPECT_EQ(get_setting(c, "k").value(), "2");
    return 0;
  });
  EXPECT_EQ(count("SELECT count(*) FROM settings WHERE key = 'k'"), 1);
}

}  // namespace
}  // namespace morva::commands
