#include "morva/storage/resource_keys.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/storage/main_store.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"

namespace morva::storage {
namespace {

int64_t count(sqlite::Connection& c, const char* sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(*st->step());
  return *st->get_int64(0);
}

class ResourceKeysTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  sqlite::Connection conn = std::move(*open(dir.file("v.sqlite3")));
  Key vk = crypto::random_key();
};

TEST_F(ResourceKeysTest, VaultContentKeyIsCreatedOnce) {
  auto a = vault_content_key(conn, vk);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(**get_setting(conn, "vault_id"), a->vault_id);
  auto b = vault_content_key(conn, vk);
  EXPECT_EQ(b->vault_id, a->vault_id);
  EXPECT_EQ(b->key, a->key);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM resource_keys WHERE resource_type='vault'"), 1);
  auto wrapped = get_resource_key(conn, "vault", a->vault_id);
  EXPECT_EQ((*wrapped)->size(), 72u);
  EXPECT_FALSE(*get_resource_key(conn, "pages", "none"));
  EXPECT_EQ(count(conn, "SELECT count(*) FROM resource_keys"), 1);
}

TEST_F(ResourceKeysTest, PageKeyResolution) {
  Key vault_page = *page_key(conn, vk, "P");
  Key vault_ck = vault_content_key(conn, vk)->key;
  EXPECT_EQ(vault_page, crypto::derive_vault_page_ck(vault_ck, "P"));
  Key nb_page = *page_key_in_scope(conn, vk, "P", "N");
  EXPECT_NE(nb_page, vault_page);
  EXPECT_EQ(*page_key_in_scope(conn, vk, "P", "N"), nb_page);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM resource_keys WHERE resource_type='notebooks'"), 1);
  Key explicit_key = *get_or_create_resource_key(conn, vk, "pages", "P");
  EXPECT_EQ(*page_key(conn, vk, "P"), explicit_key);
  EXPECT_EQ(*page_key_in_scope(conn, vk, "P", "N"), explicit_key);
  ASSERT_TRUE(conn.exec("DELETE FROM resource_keys WHERE resource_type='pages'"));
  EXPECT_EQ(*page_key(conn, vk, "P"), vault_page);
}

TEST_F(ResourceKeysTest, BrokenStoredKeysAreReportedNotReplaced) {
  ASSERT_TRUE(get_or_create_resource_key(conn, vk, "pages", "Q"));
  ASSERT_TRUE(conn.exec("UPDATE resource_keys SET resource_id='P' WHERE resource_id='Q'"));
  auto r = page_key(conn, vk, "P");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("encryption error: decrypt record: ", 0), 0u);
  EXPECT_FALSE(get_or_create_resource_key(conn, crypto::random_key(), "pages", "P"));
  ASSERT_TRUE(conn.exec("UPDATE resource_keys SET wrapped_key = x'0011'"));
  EXPECT_EQ(page_key(conn, vk, "P").error().text(), "encryption error: stored record too short");
  ASSERT_TRUE(conn.exec("UPDATE resource_keys SET wrapped_key = 'text'"));
  EXPECT_EQ(page_key(conn, vk, "P").error().kind(), error::Error::Kind::Db);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM resource_keys WHERE resource_type='pages'"), 1);
}

}  // namespace
}  // namespace morva::storage
