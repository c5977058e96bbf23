#include "morva/storage/vault_records.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/storage/main_store.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"

namespace morva::storage {
namespace {

using Kind = error::Error::Kind;

class VaultRecordsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  support::ManualClock clock{5000};
  sqlite::Connection conn = std::move(*open(dir.file("v.sqlite3"), clock));
  Key vk = crypto::random_key();
};

TEST_F(VaultRecordsTest, VaultTextsRoundTripAndBindToTheirScope) {
  for (const VaultTextRecord* rec : {&kStructureDoc, &kSearchIndex}) {
    EXPECT_FALSE(*read_vault_text(conn, vk, *rec, clock)) << rec->table;
    for (const char* text : {"", "not base64 %%", "{\"a\":1}"}) {
      ASSERT_TRUE(save_vault_text(conn, vk, *rec, text, clock));
      EXPECT_EQ(**read_vault_text(conn, vk, *rec, clock), text);
    }
  }
  EXPECT_TRUE(*get_setting(conn, "vault_id"));
  // A record copied into the other table does not open there.
  ASSERT_TRUE(conn.exec("UPDATE search_index SET index_enc = (SELECT doc_enc FROM vault_docs)"));
  EXPECT_EQ(read_vault_text(conn, vk, kSearchIndex, clock).error().kind(), Kind::Crypto);
  // Text that is not UTF-8 is refused with the record's own message.
  auto vault = *vault_content_key(conn, vk, clock);
  auto bad = *crypto::encrypt_record(vault.key, "vault", vault.vault_id, support::Bytes{0xff});
  auto st = conn.prepare("UPDATE vault_docs SET doc_enc = ?1");
  st->bind_blob(1, bad);
  ASSERT_TRUE(st->run());
  EXPECT_EQ(read_vault_text(conn, vk, kStructureDoc, clock).error().text(),
            "encryption error: structure doc is not valid UTF-8");
}

TEST_F(VaultRecordsTest, SearchIndexKeepsOneRowWithTheLastTime) {
  ASSERT_TRUE(save_vault_text(conn, vk, kSearchIndex, "one", clock));
  clock.advance(10);
  ASSERT_TRUE(save_vault_text(conn, vk, kSearchIndex, "two", clock));
  auto st = conn.prepare("SELECT count(*), max(updated_at) FROM search_index");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_int64(0), 1);
  EXPECT_EQ(*st->get_int64(1), 5010);
}

TEST_F(VaultRecordsTest, LocalExtras) {
  EXPECT_FALSE(*read_local_extras(conn, vk, clock));
  ASSERT_TRUE(save_local_extras(conn, vk, "not json", clock));
  std::string first = **get_setting(conn, "local_extras_enc_v1");
  ASSERT_TRUE(save_local_extras(conn, vk, "not json", clock));
  EXPECT_NE(**get_setting(conn, "local_extras_enc_v1"), first);
  EXPECT_EQ(**read_local_extras(conn, vk, clock), "not json");
  ASSERT_TRUE(set_setting(conn, "local_extras_enc_v1", first + "="));
  EXPECT_EQ(read_local_extras(conn, vk, clock).error().kind(), Kind::Base64);
  auto vault = *vault_content_key(conn, vk, clock);
  auto bad = *crypto::encrypt_record(vault.key, "local_extras", vault.vault_id,
                                     support::Bytes{0xc0, 0x80});
  ASSERT_TRUE(set_setting(conn, "local_extras_enc_v1", support::base64_encode(bad)));
  EXPECT_EQ(read_local_extras(conn, vk, clock).error().text(),
            "encryption error: local extras are not valid UTF-8");
}

TEST_F(VaultRecordsTest, AppliedBodyRevisions) {
  EXPECT_TRUE(applied_body_revs(conn)->empty());
  ASSERT_TRUE(conn.exec("INSERT INTO sync_state VALUES ('r1', 42, x'01', NULL, 1), "
                        "('r2', 1, NULL, NULL, 1)"));
  ASSERT_TRUE(set_applied_body_rev(conn, "r1", 7, clock));
  ASSERT_TRUE(set_applied_body_rev(conn, "r1", 5, clock));
  ASSERT_TRUE(set_applied_body_rev(conn, "", -3, clock));
  auto revs = *applied_body_revs(conn);
  EXPECT_EQ(revs, (std::unordered_map<std::string, int64_t>{{"r1", 5}, {"", -3}}));
  auto st = conn.prepare("SELECT last_seq, hex(sv_acked) FROM sync_state WHERE room_id = 'r1'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_int64(0), 42);
  EXPECT_EQ(*st->get_text(1), "01");
}

TEST_F(VaultRecordsTest, PageKeyCollectionKeepsReferencedKeys) {
  for (const char* p : {"free", "trashed", "attached", "shared", "other"}) {
    ASSERT_TRUE(get_or_create_resource_key(conn, vk, "pages", p, clock));
  }
  ASSERT_TRUE(conn.exec(
      "INSERT INTO pages (id, sort_key, meta_enc, created_at, updated_at, deleted_at) VALUES "
      "('trashed', 'a', x'00', 0, 0, 9);"
      "INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at) VALUES "
      "('x', 'attached', x'00', x'00', 0, '0');"));
  ASSERT_TRUE(upsert_shared_note(conn, "shared", "viewer", clock));
  EXPECT_EQ(*collect_page_keys(conn, {}), 0u);
  EXPECT_EQ(*collect_page_keys(conn, {"attached", "free", "missing", "shared", "trashed"}), 1u);
  auto ids = *page_resource_key_ids(conn);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"attached", "other", "shared", "trashed"}));
}

TEST_F(VaultRecordsTest, AdoptsOnlyKeysThatUnwrapHere) {
  Key ck = crypto::generate_content_key();
  auto for_p = *crypto::wrap_content_key(vk, "pages", "p", ck);
  EXPECT_FALSE(adopt_wrapped_resource_key(conn, vk, "pages", "q", for_p, clock));
  EXPECT_FALSE(*get_resource_key(conn, "pages", "q"));
  ASSERT_TRUE(adopt_wrapped_resource_key(conn, vk, "pages", "p", for_p, clock));
  EXPECT_EQ(**get_resource_key(conn, "pages", "p"), for_p);
  clock.advance(100);
  auto again = *crypto::wrap_content_key(vk, "pages", "p", crypto::generate_content_key());
  ASSERT_TRUE(adopt_wrapped_resource_key(conn, vk, "pages", "p", again, clock));
  EXPECT_EQ(**get_resource_key(conn, "pages", "p"), again);
  auto st = conn.prepare("SELECT created_at FROM resource_keys WHERE resource_id = 'p'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_int64(0), 5000);
}

}  // namespace
}  // namespace morva::storage
