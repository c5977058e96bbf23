// A store from before the key hierarchy, opened through the core object:
// every unlock path brings it into the hierarchy before the vault counts as
// unlocked, and every page body reads back through the page body methods.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <variant>
#include <vector>

#include "morva/crypto/keychain.h"
#include "morva/crypto/record.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

namespace asio = boost::asio;
using testing::run;
using nlohmann::json;

constexpr const char* kPassphrase = "legacy passphrase";

// The structure documents place one page in a notebook.
struct OneNotebookPage final : storage::StructureDocs {
  std::optional<std::string> page_notebook_id(std::string_view id) const override {
    if (id == "in-notebook") return "nb";
    return std::nullopt;
  }
};

class LegacyVaultTest : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core() {
    CoreOptions o;
    o.threads = 2;
    o.keychain = keychain;
    auto c = MorvaCore::create(dir.file("vault.sqlite3"), "", o);
    EXPECT_TRUE(c) << c.error().message();
    (*c)->state()->set_structure_docs(std::make_shared<OneNotebookPage>());
    return *c;
  }
  template <class Fn>
  void with_store(MorvaCore& core, Fn fn) {
    run(core, [&]() -> asio::awaitable<void> {
      auto store = co_await core.state()->lock_store();
      fn(store.conn());
    }());
  }
  static void exec(sqlite::Connection& c, const std::string& sql,
                   const std::vector<std::variant<std::string, support::Bytes>>& args = {}) {
    auto st = c.prepare(sql);
    ASSERT_TRUE(st) << sql;
    int i = 1;
    for (const auto& a : args) {
      if (auto* s = std::get_if<std::string>(&a)) {
        st->bind(i++, *s);
      } else {
        st->bind_blob(i++, std::get<support::Bytes>(a));
      }
    }
    ASSERT_TRUE(st->run()) << sql;
  }
  static support::Bytes seal(const crypto::Key& k, std::string_view scope, std::string_view id,
                             const std::string& text) {
    return crypto::encrypt_record(k, scope, id, support::as_bytes(text)).value();
  }

  // Turns the freshly set up store back into one an early build wrote:
  // no migration markers, no identity, every record sealed directly under
  // the vault key, a database row of the earlier model.
  void make_legacy(MorvaCore& core) {
    const crypto::Key dek = *core.state()->vault_key();
    with_store(core, [&](sqlite::Connection& c) {
      exec(c, "DELETE FROM settings WHERE key LIKE '%_migrated' OR key LIKE 'identity_%'");
      for (const auto& [id, notebook] : {std::pair<std::string, std::string>{"note", ""},
                                         {"in-notebook", "nb"}}) {
        exec(c,
             "INSERT INTO pages (id, sort_key, notebook_id, meta_enc, doc_enc, created_at, "
             "updated_at) VALUES (?1, 'a0', NULLIF(?2, ''), ?3, ?4, 1, 1)",
             {id, notebook, seal(dek, "pages", id, R"({"title":")" + id + R"("})"),
              seal(dek, "pages", id, R"({"body":")" + id + R"("})")});
      }
      exec(c, "INSERT INTO notebooks VALUES ('nb', ?1, 1, 1, NULL)",
           {seal(dek, "notebooks", "nb", R"({"name":"nb"})")});
      exec(c, "INSERT INTO databases VALUES ('db', ?1, 1, 1, NULL)",
           {seal(dek, "databases", "db", R"({"isTodo":true})")});
      exec(c, "INSERT INTO db_rows VALUES ('row', 'db', 'a1', ?1, ?2, 1, 1, NULL)",
           {seal(dek, "db_rows", "row", R"({"title":"Row","done":true})"),
            seal(dek, "db_rows_doc", "row", R"({"body":"row"})")});
    });
  }

  void expect_every_body_reads_back(MorvaCore& core) {
    for (const char* id : {"note", "in-notebook", "row"}) {
      auto body = run(core, core.get_page_doc(id));
      ASSERT_TRUE(body) << id << ": " << body.error().message();
      ASSERT_TRUE(*body) << id;
      EXPECT_EQ(json::parse(**body), json({{"body", id}})) << id;
    }
    std::string markers;
    with_store(core, [&](sqlite::Connection& c) {
      for (auto key : {"keyhierarchy_v1_migrated", "rows_to_pages_v1_migrated",
                       "pages_to_vault_ck_v1_migrated", "attachments_to_vault_v1_migrated"}) {
        markers += storage::get_setting(c, key).value().value_or("-");
      }
    });
    EXPECT_EQ(markers, "1111");
  }

  // The stored Ed25519 public key of the identity, Base64.
  std::optional<std::string> stored_identity(MorvaCore& core) {
    std::optional<std::string> ed;
    with_store(core, [&](sqlite::Connection& c) {
      ed = storage::get_setting(c, "identity_ed_pub").value();
    });
    return ed;
  }

  morva::testing::TempDir dir;
  std::shared_ptr<crypto::MemoryKeychain> keychain = std::make_shared<crypto::MemoryKeychain>();
};

TEST_F(LegacyVaultTest, PassphraseUnlockMigratesAndEveryBodyReadsBack) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  make_legacy(*core);
  ASSERT_TRUE(run(*core, core->vault_lock()));
  ASSERT_TRUE(run(*core, core->vault_unlock(kPassphrase)));
  expect_every_body_reads_back(*core);
  EXPECT_TRUE(stored_identity(*core));
}

TEST_F(LegacyVaultTest, KeychainPathMigratesAndCreatesTheIdentity) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_setup(kPassphrase)));
  make_legacy(*core);
  ASSERT_FALSE(stored_identity(*core));

  // A restart finds the keychain copy: no passphrase key on this path.
  core.reset();
  core = make_core();
  ASSERT_EQ(*run(*core, core->vault_status()), "unlocked");
  auto ed = stored_identity(*core);
  ASSERT_TRUE(ed);
  auto hex = run(*core, core->identity_pub_hex());
  ASSERT_TRUE(hex);
  EXPECT_EQ(*hex, support::to_hex(*support::base64_decode(*ed)));
  expect_every_body_reads_back(*core);
}

}  // namespace
}  // namespace morva::ffi
