// Opening the row store, structure documents, relay cursors and page-key
// collection.
#include <nlohmann/json.hpp>

#include "morva/commands/page_key_gc.h"
#include "morva/commands/row_store_open.h"
#include "morva/commands/sync_state.h"
#include "morva/commands/vault_docs.h"
#include "morva/crypto/identity.h"
#include "morva/crypto/keys.h"
#include "morva/storage/resource_keys.h"
#include "support/encoding.h"
#include "testing/command_fixture.h"

namespace morva::commands {
namespace {

using support::Bytes;

class StoreCommandsTest : public testing::CommandFixture {
 protected:
  storage::VaultContentKey content_key() {
    return with_store([&](sqlite::Connection& c) {
      return storage::vault_content_key(c, vault_key, clock).value();
    });
  }
};

// --- opening the row store ---

TEST_F(StoreCommandsTest, RowStoreOpensOncePerUnlockWithTheVaultContentKey) {
  ASSERT_TRUE(run(open_row_store(*state, vault_key)));
  ASSERT_TRUE(run(open_row_store(*state, vault_key)));
  EXPECT_EQ(row_store_opens, 1);
  EXPECT_NE(state->row_store_if_open(), nullptr);
  EXPECT_EQ(opened_with, content_key().key);
}

TEST_F(StoreCommandsTest, RowStoreFailureLocksTheVaultAgain) {
  state->set_identity(crypto::generate_identity());
  row_store_failure = "row-store schema version 9 is newer than supported";
  auto r = run(open_row_store(*state, vault_key));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "encryption error: row store: row-store schema version 9 is newer than supported");
  EXPECT_EQ(state->require_vault_key().error(), error::Error::vault_locked());
  EXPECT_FALSE(state->has_identity());
  EXPECT_EQ(state->row_store_if_open(), nullptr);
  // The next unlock tries again.
  row_store_failure.reset();
  ASSERT_TRUE(run(open_row_store(*state, vault_key)));
  EXPECT_EQ(row_store_opens, 2);
}

TEST_F(StoreCommandsTest, ContentKeyFailureAlsoLocksTheVault) {
  // A vault content key that does not unwrap under this vault key.
  auto id = content_key().vault_id;
  auto st = db.prepare("UPDATE resource_keys SET wrapped_key = ?1 WHERE resource_type = 'vault'").value();
  st.bind_blob(1, crypto::wrap_content_key(crypto::random_key(), "vault", id, crypto::random_key()).value());
  ASSERT_TRUE(st.run());
  auto r = run(open_row_store(*state, vault_key));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "encryption error: decrypt record: aead::Error");
  EXPECT_EQ(row_store_opens, 0);
  EXPECT_FALSE(state->require_vault_key());
}

// --- structure documents ---

TEST_F(StoreCommandsTest, VaultDocumentRoundTripsUnderTheVaultContentKey) {
  EXPECT_EQ(run(load_vault_doc(*state)).value(), std::nullopt);
  const auto ck = content_key();  // created by the load
  ASSERT_TRUE(run(save_vault_doc(*state, support::to_bytes("first"))));
  clock.advance(500);
  ASSERT_TRUE(run(save_vault_doc(*state, support::to_bytes("zweite Fassung ä"))));
  EXPECT_EQ(run(load_vault_doc(*state)).value(), "zweite Fassung ä");
  EXPECT_EQ(count("SELECT count(*) FROM vault_docs"), 1);
  EXPECT_EQ(count("SELECT updated_at FROM vault_docs WHERE id = '" + ck.vault_id + "'"),
            testing::kStartMs + 500);
  EXPECT_EQ(run(vault_identity(*state)).value(), ck.vault_id);
}

TEST_F(StoreCommandsTest, NotebookDocumentUsesItsOwnScope) {
  ASSERT_TRUE(run(save_notebook_doc(*state, "nb1", support::to_bytes("nbdoc"))));
  auto blob_enc = blob("SELECT doc_enc FROM vault_docs WHERE id = 'nbdoc:nb1'");
  ASSERT_TRUE(blob_enc);
  const auto ck = content_key();
  EXPECT_TRUE(crypto::decrypt_record(ck.key, "nbdoc", "nb1", *blob_enc));
  EXPECT_FALSE(crypto::decrypt_record(ck.key, "vault", "nb1", *blob_enc));
}

TEST_F(StoreCommandsTest, StructureDocumentErrors) {
  ASSERT_TRUE(run(save_vault_doc(*state, Bytes{0xff, 0xfe})));
  EXPECT_EQ(run(load_vault_doc(*state)).error().text(),
            "encryption error: structure doc is not valid UTF-8");
  const auto id = run(vault_identity(*state)).value();
  state->clear_vault_key();
  EXPECT_EQ(run(load_vault_doc(*state)).error(), error::Error::vault_locked());
  EXPECT_EQ(run(save_notebook_doc(*state, "nb", Bytes{1})).error(), error::Error::vault_locked());
  EXPECT_EQ(run(vault_identity(*state)).value(), id);  // works while locked
}

// --- relay cursors ---

TEST_F(StoreCommandsTest, RelayCursorsRoundTripAndOverwrite) {
  EXPECT_EQ(run(get_sync_state(*state, "vault:x")).value(), std::nullopt);
  ASSERT_TRUE(run(set_sync_state(*state, "vault:x", 42, std::string("AQID"))));
  EXPECT_EQ(run(get_sync_state(*state, "vault:x")).value(), (SyncStateResp{42, "AQID"}));
  exec("UPDATE sync_state SET applied_body_rev = 7");
  ASSERT_TRUE(run(set_sync_state(*state, "vault:x", -3, std::nullopt)));
  EXPECT_EQ(run(get_sync_state(*state, "vault:x")).value(), (SyncStateResp{-3, std::nullopt}));
  EXPECT_EQ(count("SELECT applied_body_rev FROM sync_state"), 7);
  EXPECT_EQ(count("SELECT count(*) FROM sync_state"), 1);

  auto bad = run(set_sync_state(*state, "vault:x", 99, std::string("AQI")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), error::Error::Kind::Base64);
  EXPECT_EQ(count("SELECT last_seq FROM sync_state"), -3);
}

// --- page-key collection ---

TEST_F(StoreCommandsTest, OnlyUnreferencedPageKeysAreCollected) {
  for (auto id : {"live", "deleted", "attached", "shared", "orphan"}) {
    auto st = db.prepare("INSERT INTO resource_keys VALUES ('pages', ?1, x'00', 1)").value();
    st.bind(1, std::string_view(id));
    ASSERT_TRUE(st.run());
  }
  exec("INSERT INTO pages (id, sort_key, meta_enc, created_at, updated_at) VALUES ('live', 'a0', x'00', 1, 1)");
  exec("INSERT INTO pages (id, sort_key, meta_enc, created_at, updated_at, deleted_at) VALUES ('deleted', 'a0', x'00', 1, 1, 2)");
  exec("INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at) VALUES ('a', 'attached', x'00', x'', 0, 't')");
  exec("INSERT INTO shared_notes VALUES ('shared', 'r', 1)");
  exec("INSERT INTO resource_keys VALUES ('notebooks', 'orphan', x'00', 1)");

  auto n = run(delete_page_resource_keys(
      *state, "pages", {"live", "deleted", "attached", "shared", "orphan", "orphan", "nokey"}));
  EXPECT_EQ(n.value(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type = 'pages'"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type = 'notebooks'"), 1);
  EXPECT_EQ(run(delete_page_resource_keys(*state, "pages", {})).value(), 0u);

  auto wrong = run(delete_page_resource_keys(*state, "notebooks", {"orphan"}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(),
            "encryption error: delete_resource_keys: only the 'pages' namespace is eligible for GC");
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type = 'notebooks'"), 1);
}

}  // namespace
}  // namespace morva::commands
