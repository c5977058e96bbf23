#include "morva/storage/settings.h"

#include <gtest/gtest.h>

#include "morva/storage/main_store.h"
#include "morva/storage/migration_id.h"
#include "morva/storage/row_store_error.h"
#include "morva/storage/store_time.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::storage {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  support::ManualClock clock{1700000000000};
  sqlite::Connection conn = std::move(*open(dir.file("v.sqlite3"), clock));
};

TEST_F(SettingsTest, GetSetAndReplace) {
  EXPECT_FALSE(*get_setting(conn, "k"));
  ASSERT_TRUE(set_setting(conn, "k", ""));
  EXPECT_EQ(**get_setting(conn, "k"), "");
  ASSERT_TRUE(set_setting(conn, "k", "v2"));
  EXPECT_EQ(**get_setting(conn, "k"), "v2");
  ASSERT_TRUE(conn.exec("INSERT INTO settings VALUES ('n', x'05')"));
  EXPECT_EQ(get_setting(conn, "n").error().kind(), error::Error::Kind::Db);
}

TEST_F(SettingsTest, SyncSwitchIsExactlyOne) {
  for (const char* v : {"true", "01", "1 ", ""}) {
    ASSERT_TRUE(set_setting(conn, keys::kVaultSyncEnabled, v));
    EXPECT_FALSE(*vault_sync_enabled(conn)) << v;
  }
  ASSERT_TRUE(set_vault_sync_enabled(conn, true));
  EXPECT_TRUE(*vault_sync_enabled(conn));
  ASSERT_TRUE(set_vault_sync_enabled(conn, false));
  EXPECT_FALSE(*get_setting(conn, keys::kVaultSyncEnabled));
  EXPECT_TRUE(set_vault_sync_enabled(conn, false));
}

TEST_F(SettingsTest, VaultIdIsCreatedOnceAsVersion7) {
  std::string id = *vault_id(conn, clock);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7');
  auto uuid = support::Uuid::parse(id);
  ASSERT_TRUE(uuid);
  uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | uuid->bytes[i];
  EXPECT_EQ(ms, 1700000000000u);
  EXPECT_EQ(*vault_id(conn, clock), id);
  ASSERT_TRUE(set_setting(conn, keys::kVaultId, "paired id"));
  EXPECT_EQ(*vault_id(conn, clock), "paired id");
}

TEST(StoreUtil, ClockIdsAndErrors) {
  support::ManualClock before_epoch(-5);
  EXPECT_EQ(now_ms(before_epoch), 0);
  std::string a = migration_random_id(), b = migration_random_id();
  EXPECT_EQ(a.size(), 21u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(row_store_error("T").text(), "encryption error: row store: T");
  EXPECT_EQ(support::base64_encode(support::Bytes{0xfb, 0xff}), "+/8=");
}

}  // namespace
}  // namespace morva::storage
