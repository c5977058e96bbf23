#include "morva/commands/unlock_migrations.h"

#include <nlohmann/json.hpp>

#include "morva/attachments/attachments.h"
#include "morva/commands/page_body.h"
#include "morva/crypto/identity.h"
#include "morva/crypto/keys.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "support/encoding.h"
#include "testing/command_fixture.h"

namespace morva::commands {
namespace {

using crypto::Key;
using nlohmann::json;
using support::Bytes;

class UnlockMigrationsTest : public testing::CommandFixture {
 protected:
  Bytes seal(const Key& key, std::string_view scope, std::string_view id, std::string_view text) {
    return crypto::encrypt_record(key, scope, id, support::as_bytes(text)).value();
  }
  std::string open(const Key& key, std::string_view scope, std::string_view id,
                   const std::optional<Bytes>& blob) {
    if (!blob) return "<null>";
    auto plain = crypto::decrypt_record(key, scope, id, *blob);
    if (!plain) return "<" + plain.error().text() + ">";
    return std::string(support::as_chars(*plain));
  }
  void bind_and_run(const std::string& sql, const std::vector<std::variant<std::string, Bytes>>& args) {
    auto st = db.prepare(sql).value();
    int i = 1;
    for (const auto& a : args) {
      if (auto* s = std::get_if<std::string>(&a)) st.bind(i++, *s);
      else st.bind_blob(i++, std::get<Bytes>(a));
    }
    ASSERT_TRUE(st.run()) << sql;
  }
  // A page row whose columns are sealed under `key` (the vault key in a store
  // before the key hierarchy).
  void add_page(const std::string& id, const Key& key, std::optional<std::string> body,
                std::optional<std::string> notebook = std::nullopt) {
    auto meta = seal(key, "pages", id, R"({"title":")" + id + R"("})");
    auto st = db.prepare("INSERT INTO pages (id, sort_key, notebook_id, meta_enc, doc_enc, "
                         "created_at, updated_at) VALUES (?1, 'a0', ?2, ?3, ?4, 1, 1)").value();
    st.bind(1, id);
    if (notebook) st.bind(2, *notebook); else st.bind_null(2);
    st.bind_blob(3, meta);
    if (body) st.bind_blob(4, seal(key, "pages", id, *body)); else st.bind_null(4);
    ASSERT_TRUE(st.run());
  }
  void add_key(const std::string& type, const std::string& id, const Key& key) {
    bind_and_run("INSERT INTO resource_keys VALUES (?1, ?2, ?3, 1)",
                 {type, id, crypto::wrap_content_key(vault_key, type, id, key).value()});
  }
  // A page-scoped attachment sealed under its page's key.
  void add_attachment(const std::string& id, const std::string& page, const Key& page_key,
                      bool with_data, const std::string& remote = "uploaded") {
    bind_and_run("INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at, "
                 "remote_state) VALUES (?1, ?2, ?3, ?4, 4, 't', ?5)",
                 {id, page,
                  seal(page_key, "attachment-meta:" + page, id,
                       crypto::stored_meta_json({"meta-" + id, "text/plain", 4, {}, {}})),
                  with_data ? seal(page_key, "attachment:" + page, id, "data-" + id) : Bytes(),
                  remote});
  }
  Result<void> migrate(std::optional<Key> kek = std::nullopt) {
    return with_store([&](sqlite::Connection& c) {
      return run_unlock_migrations(*state, c, vault_key, kek);
    });
  }
  std::optional<std::string> setting(const std::string& key) {
    return text("SELECT value FROM settings WHERE key = '" + key + "'");
  }
  void set_markers(const std::string& value) {
    for (auto k : {"keyhierarchy_v1_migrated", "rows_to_pages_v1_migrated",
                   "pages_to_vault_ck_v1_migrated", "attachments_to_vault_v1_migrated"}) {
      bind_and_run("INSERT OR REPLACE INTO settings VALUES (?1, ?2)", {std::string(k), value});
    }
  }
  Key vault_ck() {
    return with_store([&](sqlite::Connection& c) {
      return storage::vault_content_key(c, vault_key, clock).value().key;
    });
  }
  // The key the page read path resolves now.
  Key read_path_key(const std::string& page, std::optional<std::string> notebook) {
    return with_store([&](sqlite::Connection& c) {
      std::optional<std::string_view> nb;
      if (notebook) nb = *notebook;
      return storage::page_key_in_scope(c, vault_key, page, nb, clock).value();
    });
  }
  // An attachment's name and data as the attachment read path opens them.
  std::string read_attachment(const std::string& id) {
    return with_store([&](sqlite::Connection& c) -> std::string {
      auto meta = attachments::get_meta(c, vault_key, id, clock);
      if (!meta) return "<" + meta.error().text() + ">";
      auto data = attachments::local_ciphertext(c, id).value();
      if (!data) return meta->name + "|<empty>";
      auto plain = attachments::decrypt_local(c, vault_key, id, *data, clock);
      if (!plain) return meta->name + "|<" + plain.error().text() + ">";
      return meta->name + "|" + std::string(support::as_chars(*plain));
    });
  }
};

TEST_F(UnlockMigrationsTest, IdentityIsCreatedOnceUnderTheVaultKeyOnEveryPath) {
  // Keychain path: no passphrase key, yet the identity is created.
  ASSERT_TRUE(migrate());
  ASSERT_TRUE(state->has_identity());
  auto x_pub = setting("identity_x_pub").value();
  auto ed_pub = setting("identity_ed_pub").value();
  EXPECT_EQ(x_pub.size(), 44u);
  EXPECT_EQ(x_pub.back(), '=');
  EXPECT_EQ(ed_pub.size(), 44u);
  auto wrapped = setting("identity_priv_wrapped").value();
  auto identity = crypto::unwrap_identity(vault_key, wrapped);
  ASSERT_TRUE(identity);
  EXPECT_EQ(support::base64_encode(identity->ed_public), ed_pub);

  // A later unlock with the passphrase key reads the same identity back.
  state->clear_identity();
  ASSERT_TRUE(migrate(crypto::random_key()));
  EXPECT_EQ(setting("identity_priv_wrapped"), wrapped);
  auto held = state->with_identity([](const crypto::Identity& i) { return i.ed_public; });
  EXPECT_EQ(support::base64_encode(held.value()), ed_pub);
}

TEST_F(UnlockMigrationsTest, IdentityWrappedUnderThePassphraseKeyMovesUnderTheVaultKey) {
  const Key kek = crypto::random_key();
  auto identity = crypto::generate_identity();
  bind_and_run("INSERT INTO settings VALUES ('identity_priv_wrapped', ?1)",
               {crypto::wrap_identity(kek, identity).value()});
  // Without the passphrase key it cannot be read; nothing is replaced.
  auto keychain = migrate();
  ASSERT_FALSE(keychain);
  EXPECT_EQ(keychain.error().text(), "encryption error: unwrap identity: auth failed");
  EXPECT_FALSE(state->has_identity());

  ASSERT_TRUE(migrate(kek));
  auto rewrapped = crypto::unwrap_identity(vault_key, setting("identity_priv_wrapped").value());
  ASSERT_TRUE(rewrapped);
  EXPECT_EQ(rewrapped->ed_public, identity.ed_public);
  state->clear_identity();
  ASSERT_TRUE(migrate());  // now the keychain path reads it too
  EXPECT_TRUE(state->has_identity());
}

TEST_F(UnlockMigrationsTest, MarkersCountOnlyWhenExactlyOne) {
  add_page("p", vault_key, std::nullopt);
  ASSERT_TRUE(migrate());  // creates the identity
  const int64_t keys_after = count("SELECT count(*) FROM resource_keys");

  // Every marker set: nothing changes.
  exec("DELETE FROM resource_keys WHERE resource_type != 'vault'");
  exec("UPDATE pages SET meta_enc = x'00'");
  set_markers("1");
  ASSERT_TRUE(migrate());
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type != 'vault'"), 0);
  EXPECT_EQ(count("SELECT hex(meta_enc) = '00' FROM pages"), 1);

  for (const char* value : {"true", "11"}) {
    exec("DELETE FROM pages");
    exec("DELETE FROM resource_keys");
    add_page("p", vault_key, std::nullopt);
    set_markers(value);
    ASSERT_TRUE(migrate()) << value;
    EXPECT_EQ(setting("keyhierarchy_v1_migrated"), "1") << value;
    EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), "1") << value;
    EXPECT_EQ(setting("attachments_to_vault_v1_migrated"), "1") << value;
    EXPECT_EQ(count("SELECT count(*) FROM resource_keys"), keys_after) << value;
  }
}

TEST_F(UnlockMigrationsTest, KeyHierarchySkipsRecordsItCannotMoveWithoutBlockingUnlock) {
  add_page("p", vault_key, std::nullopt);
  add_page("foreign", crypto::random_key(), std::nullopt);  // not under this vault key
  // A NULL in a column that may not be NULL (possible in stores whose schema
  // predates the constraint).
  exec("DROP TABLE notebooks");
  exec("CREATE TABLE notebooks (id TEXT PRIMARY KEY, def_enc BLOB, created_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL, deleted_at INTEGER)");
  exec("INSERT INTO notebooks VALUES ('bad', NULL, 1, 1, NULL)");
  auto foreign_before = blob("SELECT meta_enc FROM pages WHERE id = 'foreign'");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate());  // the unlock goes through
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "morva: keyhierarchy_v1 skipped pages foreign: encryption error: decrypt record: "
            "aead::Error\n"
            "morva: keyhierarchy_v1 skipped notebooks bad: encryption error: migration: "
            "notebooks.def_enc unexpectedly NULL for id bad\n");
  EXPECT_EQ(setting("keyhierarchy_v1_migrated"), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_id = 'p'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_id IN ('foreign', 'bad')"), 0);
  EXPECT_EQ(blob("SELECT meta_enc FROM pages WHERE id = 'foreign'"), foreign_before);
  // The later migrations wait for every record to have its key.
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), std::nullopt);

  // Once the damaged records are gone the marker is written.
  exec("DELETE FROM notebooks");
  exec("DELETE FROM pages WHERE id = 'foreign'");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(setting("keyhierarchy_v1_migrated"), "1");
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), "1");
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_id = 'p'"), 0);
}

TEST_F(UnlockMigrationsTest, KeyHierarchyStatementFailureRollsBackEverything) {
  add_page("p", vault_key, std::nullopt);
  exec("DROP TABLE db_views");  // the step's SELECT fails after the pages moved
  auto r = with_store([&](sqlite::Connection& c) { return migrate_key_hierarchy_v1(c, vault_key, clock); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), error::Error::Kind::Db);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys"), 0);
  EXPECT_EQ(setting("keyhierarchy_v1_migrated"), std::nullopt);
}

TEST_F(UnlockMigrationsTest, KeyHierarchyGivesEachRecordItsOwnKey) {
  add_page("nodoc", vault_key, std::nullopt);
  const Key own = crypto::random_key();
  add_page("keyed", own, std::string("{}"));
  add_key("pages", "keyed", own);
  auto keyed_before = blob("SELECT meta_enc FROM pages WHERE id = 'keyed'");
  bind_and_run("INSERT INTO db_rows VALUES ('r1', 'd1', 'a0', ?1, ?2, 1, 1, NULL)",
               {seal(vault_key, "db_rows", "r1", "row"), seal(vault_key, "db_rows_doc", "r1", "doc")});
  ASSERT_TRUE(with_store([&](sqlite::Connection& c) { return migrate_key_hierarchy_v1(c, vault_key, clock); }).value_or(false));

  auto row_key = crypto::unwrap_content_key(
      vault_key, "db_rows", "r1", *blob("SELECT wrapped_key FROM resource_keys WHERE resource_id = 'r1'"));
  ASSERT_TRUE(row_key);
  EXPECT_EQ(open(*row_key, "db_rows", "r1", blob("SELECT data_enc FROM db_rows")), "row");
  EXPECT_EQ(open(*row_key, "db_rows_doc", "r1", blob("SELECT doc_enc FROM db_rows")), "doc");
  auto page_key = crypto::unwrap_content_key(
      vault_key, "pages", "nodoc", *blob("SELECT wrapped_key FROM resource_keys WHERE resource_id = 'nodoc'"));
  EXPECT_EQ(open(*page_key, "pages", "nodoc", blob("SELECT meta_enc FROM pages WHERE id = 'nodoc'")),
            R"({"title":"nodoc"})");
  EXPECT_EQ(blob("SELECT doc_enc FROM pages WHERE id = 'nodoc'"), std::nullopt);
  EXPECT_EQ(blob("SELECT meta_enc FROM pages WHERE id = 'keyed'"), keyed_before);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE created_at = " + std::to_string(testing::kStartMs)), 2);
}

TEST_F(UnlockMigrationsTest, PageThatCannotBeMovedIsSkippedAndRetried) {
  set_markers("1");
  exec("DELETE FROM settings WHERE key = 'pages_to_vault_ck_v1_migrated'");
  const Key good = crypto::random_key();
  add_page("good", good, std::string(R"({"b":1})"));
  add_key("pages", "good", good);
  const Key bad = crypto::random_key();
  add_page("bad", bad, std::string(R"({"b":2})"));
  bind_and_run("INSERT INTO resource_keys VALUES ('pages', 'bad', ?1, 1)",
               {crypto::wrap_content_key(crypto::random_key(), "pages", "bad", bad).value()});

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "morva: pages_to_vault_ck_v1 skipped page bad: encryption error: decrypt record: "
            "aead::Error\n");
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type = 'pages'"), 1);
  EXPECT_EQ(run(read_page_doc(*state, "good", std::nullopt)).value(), json({{"b", 1}}));

  // The next unlock tries the bad page again, and only it.
  auto good_after = blob("SELECT meta_enc FROM pages WHERE id = 'good'");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("skipped page bad"), std::string::npos);
  EXPECT_EQ(blob("SELECT meta_enc FROM pages WHERE id = 'good'"), good_after);
  // Once it can be read, it moves and the marker is written.
  exec("DELETE FROM resource_keys WHERE resource_id = 'bad'");
  add_key("pages", "bad", bad);
  ASSERT_TRUE(migrate());
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), "1");
  EXPECT_EQ(run(read_page_doc(*state, "bad", std::nullopt)).value(), json({{"b", 2}}));
}

TEST_F(UnlockMigrationsTest, NothingToMoveSetsBothMarkers) {
  ASSERT_TRUE(migrate());
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), "1");
  EXPECT_EQ(setting("attachments_to_vault_v1_migrated"), "1");
}

// A store from before the key hierarchy, grown over several builds: legacy
// records under the vault key, pages with keys of their own (one shared, one
// in a shared notebook, one in an unshared notebook) and page-scoped
// attachments, one of them without its data on this device. After one
// unlock every body and attachment reads back through the read path.
TEST_F(UnlockMigrationsTest, LegacyVaultReadsBackCompletely) {
  add_page("legacy", vault_key, std::string(R"({"v":"legacy"})"));
  add_page("legacy-empty", vault_key, std::nullopt);
  bind_and_run("INSERT INTO notebooks VALUES ('nb-open', ?1, 1, 1, NULL)", {seal(vault_key, "notebooks", "nb-open", "open")});
  bind_and_run("INSERT INTO notebooks VALUES ('nb-shared', ?1, 1, 1, NULL)", {seal(vault_key, "notebooks", "nb-shared", "shared")});
  bind_and_run("INSERT INTO databases VALUES ('db', ?1, 1, 1, NULL)", {seal(vault_key, "databases", "db", R"({"name":"db"})")});
  bind_and_run("INSERT INTO db_views VALUES ('view', 'db', NULL, NULL, ?1, 1, 1, NULL)", {seal(vault_key, "db_views", "view", "viewdef")});

  struct Keyed {
    std::string id;
    std::optional<std::string> notebook;
    Key key = crypto::random_key();
  };
  std::vector<Keyed> keyed = {{"plain", std::nullopt}, {"in-open", "nb-open"},
                              {"shared-note", std::nullopt}, {"in-shared", "nb-shared"}};
  for (auto& k : keyed) {
    add_page(k.id, k.key, R"({"v":")" + k.id + R"("})", k.notebook);
    add_key("pages", k.id, k.key);
    add_attachment("a-" + k.id, k.id, k.key, true);
  }
  add_attachment("a-plain-remote", "plain", keyed[0].key, false);
  add_attachment("a-open-remote", "in-open", keyed[1].key, false);
  exec("INSERT INTO shared_notes VALUES ('shared-note', 'owner', 1)");
  exec("INSERT INTO shared_notebooks VALUES ('nb-shared', 'owner', 1, 1)");

  ASSERT_TRUE(migrate(crypto::random_key()));
  for (auto m : {"keyhierarchy_v1_migrated", "pages_to_vault_ck_v1_migrated",
                 "attachments_to_vault_v1_migrated"}) {
    EXPECT_EQ(setting(m), "1") << m;
  }
  // Shared pages keep their own keys; every other page key is gone.
  EXPECT_EQ(count("SELECT group_concat(resource_id) = 'shared-note,in-shared' FROM (SELECT resource_id FROM "
                  "resource_keys WHERE resource_type = 'pages' ORDER BY resource_id DESC)"),
            1);

  const std::pair<std::string, std::optional<std::string>> pages[] = {
      {"legacy", std::nullopt},      {"plain", std::nullopt},
      {"in-open", "nb-open"},        {"shared-note", std::nullopt},
      {"in-shared", "nb-shared"},
  };
  for (const auto& [id, notebook] : pages) {
    auto body = run(read_page_doc(*state, id, notebook));
    ASSERT_TRUE(body) << id << ": " << body.error();
    EXPECT_EQ(*body, json({{"v", id}})) << id;
    EXPECT_EQ(open(read_path_key(id, notebook), "pages", id,
                   blob("SELECT meta_enc FROM pages WHERE id = '" + id + "'")),
              R"({"title":")" + id + R"("})");
  }
  EXPECT_EQ(run(read_page_doc(*state, "legacy-empty", std::nullopt)).value(), std::nullopt);

  for (const auto& [id, notebook] : pages) {
    if (id == "legacy") continue;
    EXPECT_EQ(read_attachment("a-" + id), "meta-a-" + id + "|data-a-" + id) << id;
  }
  EXPECT_EQ(read_attachment("a-plain-remote"), "meta-a-plain-remote|<empty>");
  EXPECT_EQ(read_attachment("a-open-remote"), "meta-a-open-remote|<empty>");
  EXPECT_EQ(count("SELECT count(*) FROM attachments WHERE key_scope = 'vault' AND remote_state = 'local'"), 4);
  EXPECT_EQ(text("SELECT key_scope || remote_state FROM attachments WHERE id = 'a-plain-remote'"), "pageuploaded");

  // Legacy records of the other tables open under their own keys.
  for (auto [table, id, scope, col, plain] :
       {std::tuple{"notebooks", "nb-open", "notebooks", "def_enc", "open"},
        std::tuple{"databases", "db", "databases", "def_enc", R"({"name":"db"})"},
        std::tuple{"db_views", "view", "db_views", "def_enc", "viewdef"}}) {
    auto k = crypto::unwrap_content_key(
        vault_key, table, id,
        *blob(std::string("SELECT wrapped_key FROM resource_keys WHERE resource_type = '") + table +
              "' AND resource_id = '" + id + "'"));
    ASSERT_TRUE(k) << table;
    EXPECT_EQ(open(*k, scope, id, blob(std::string("SELECT ") + col + " FROM " + table + " WHERE id = '" + id + "'")), plain);
  }

  // A second unlock changes nothing.
  auto snapshot = count("SELECT count(*) FROM resource_keys");
  ASSERT_TRUE(migrate());
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys"), snapshot);
}

// Legacy database rows move into pages in one transaction of their own: a
// row that cannot be read keeps every row where it was without failing the
// unlock, the steps before stay committed and the later ones wait; once the
// row is gone the next unlock moves the rest. A failing statement still
// fails the unlock.
TEST_F(UnlockMigrationsTest, RowsToPagesIsAllOrNothingBetweenTheOtherSteps) {
  bind_and_run("INSERT INTO databases VALUES ('db', ?1, 1, 1, NULL)",
               {seal(vault_key, "databases", "db", R"({"isTodo":true})")});
  auto add_row = [&](const std::string& id, const std::string& data) {
    bind_and_run("INSERT INTO db_rows VALUES (?1, 'db', 'a1', ?2, ?3, 10, 20, NULL)",
                 {id, seal(vault_key, "db_rows", id, data),
                  seal(vault_key, "db_rows_doc", id, R"({"v":")" + id + R"("})")});
  };
  add_row("ok", R"({"title":"fine","done":true})");
  add_row("bad", R"({"done":true})");

  ASSERT_TRUE(migrate());
  EXPECT_TRUE(state->has_identity());
  EXPECT_EQ(setting("keyhierarchy_v1_migrated"), "1");  // committed before
  EXPECT_EQ(setting("rows_to_pages_v1_migrated"), std::nullopt);
  EXPECT_EQ(setting("pages_to_vault_ck_v1_migrated"), std::nullopt);  // later steps did not run
  EXPECT_EQ(count("SELECT count(*) FROM pages"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM db_rows"), 2);

  exec("ALTER TABLE db_rows RENAME TO db_rows_hidden");
  auto broken = migrate();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), error::Error::Kind::Db);
  exec("ALTER TABLE db_rows_hidden RENAME TO db_rows");

  exec("DELETE FROM db_rows WHERE id = 'bad'");
  ASSERT_TRUE(migrate());
  for (auto m : {"rows_to_pages_v1_migrated", "pages_to_vault_ck_v1_migrated",
                 "attachments_to_vault_v1_migrated"}) {
    EXPECT_EQ(setting(m), "1") << m;
  }
  EXPECT_EQ(count("SELECT count(*) FROM db_rows"), 0);
  EXPECT_EQ(text("SELECT database_id || sort_key FROM pages WHERE id = 'ok'"), "dba1");
  EXPECT_EQ(run(read_page_doc(*state, "ok", std::nullopt)).value(), json({{"v", "ok"}}));
}

}  // namespace
}  // namespace morva::commands
