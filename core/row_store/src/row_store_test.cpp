#include "morva/row_store/row_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;
using testing::test_content_key;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RowStoreFixture, NewFileGetsTheWholeSchemaAndVersionEight) {
  EXPECT_EQ(scalar("PRAGMA user_version"), 8);
  auto st = db().prepare("SELECT value FROM _morva_meta WHERE key='schema_version'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_text(0), "8");
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' "
                   "AND name NOT LIKE '_morva_note_fts_%'"),
            33);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='view'"), 5);
  auto mode = db().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(*mode->get_text(0), "wal");
}

TEST_F(RowStoreFixture, FileIsEncryptedAndNeedsTheSameKey) {
  ASSERT_TRUE(db().exec("INSERT INTO _morva_meta(key,value) VALUES('marker','PLAINTEXT-MARKER-4711')"));
  ASSERT_TRUE(db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  store.reset();
  const std::string raw = read_file(path);
  ASSERT_GT(raw.size(), 4096u);
  EXPECT_EQ(raw.find("PLAINTEXT-MARKER-4711"), std::string::npos);
  EXPECT_EQ(raw.find("_morva_databases"), std::string::npos);
  EXPECT_NE(raw.substr(0, 16), std::string("SQLite format 3\0", 16));

  struct Case {
    const char* vault_id;
    uint8_t key_fill;
    bool opens;
  };
  for (const Case& c : {Case{"vault-1", 7, true}, Case{"vault-2", 7, false}, Case{"vault-1", 8, false}}) {
    auto again = RowStore::open(path, c.vault_id, test_content_key(c.key_fill));
    EXPECT_EQ(again.has_value(), c.opens) << c.vault_id << " " << int(c.key_fill);
    if (!again) {
      EXPECT_EQ(again.error().kind(), RowStoreError::Kind::Database);
    }
  }
}

TEST_F(RowStoreFixture, ReopeningChangesNothingAndDropsOnlyNoteStageTables) {
  const std::string hex32 = "0123456789abcdefABCDEF0123456789";
  const std::vector<std::pair<std::string, bool>> tables = {
      {"__morva_note_snapshot_stage_" + hex32, false},
      {"__morva_note_snapshot_stage_" + hex32.substr(0, 31), true},
      {"__morva_note_snapshot_stage_" + hex32 + "0", true},
      {"__morva_note_snapshot_stage_0123456789abcdefABCDEF012345678g", true},
      {"__morva_snapshot_stage_" + hex32, true},
  };
  for (const auto& [name, survives] : tables) {
    ASSERT_TRUE(db().exec("CREATE TABLE " + schema::quote_identifier(name) + " (x)"));
  }
  const int64_t objects = scalar("SELECT count(*) FROM sqlite_master");
  store.reset();
  auto again = RowStore::open(path, "vault-1", test_content_key());
  ASSERT_TRUE(again) << again.error().text();
  store = std::move(*again);
  for (const auto& [name, survives] : tables) {
    auto st = db().prepare("SELECT count(*) FROM sqlite_master WHERE name=?1");
    ASSERT_TRUE(st->bind_text(1, name));
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->get_int(0), survives ? 1 : 0) << name;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master"), objects - 1);
}

TEST_F(RowStoreFixture, RefusesNewerFilesAndRepairsOlderOnes) {
  ASSERT_TRUE(db().exec("PRAGMA user_version=9"));
  store.reset();
  auto newer = RowStore::open(path, "vault-1", test_content_key());
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().text(), "invalid row-store schema: row-store schema version 9 is newer than supported");
  {
    auto db = open_keyed_connection(path, derive_file_key("vault-1", test_content_key()));
    ASSERT_TRUE(db);
    {
      auto st = db->prepare("PRAGMA user_version");
      ASSERT_TRUE(*st->step());
      EXPECT_EQ(*st->get_int(0), 9) << "a refused file keeps its version";
    }
    ASSERT_TRUE(db->exec("PRAGMA user_version=3"));
    // A move ledger of an older build without the repaired columns.
    auto replaced = db->exec(
        "DROP TABLE _morva_note_move_ledger; CREATE TABLE _morva_note_move_ledger (move_id TEXT PRIMARY KEY, "
        "note_id TEXT NOT NULL, source_notebook_id TEXT NOT NULL, target_notebook_id TEXT NOT NULL, actor_id BLOB "
        "NOT NULL, hlc_wall INTEGER NOT NULL, hlc_counter INTEGER NOT NULL, source_seen INTEGER NOT NULL, "
        "target_seen INTEGER NOT NULL, created_at INTEGER NOT NULL);"
        "INSERT INTO _morva_note_move_ledger VALUES('m','n','a','b',x'01',1,0,1,0,5)");
    ASSERT_TRUE(replaced) << replaced.error().text();
  }
  auto repaired = RowStore::open(path, "vault-1", test_content_key());
  ASSERT_TRUE(repaired) << repaired.error().text();
  store = std::move(*repaired);
  EXPECT_EQ(scalar("PRAGMA user_version"), 8);
  auto st = db().prepare("SELECT target_sort_key,epoch_phase,expected_epoch IS NULL FROM _morva_note_move_ledger");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_text(0), "a0");
  EXPECT_EQ(*st->get_text(1), "prepared");
  EXPECT_EQ(*st->get_int(2), 1);
}

TEST(RowStoreOpen, EmptyVaultIdFailsBeforeTouchingTheFile) {
  morva::testing::TempDir dir;
  auto path = dir.file("vault.rows-v1.sqlite3");
  auto r = RowStore::open(path, "", test_content_key());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid row-store schema: vault id must not be empty");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RowStoreFixture, QueryAdmissionStopsAtShutdownAndResumesWhenTheLockFails) {
  auto& q = store->queries();
  {
    auto permit = q.begin();
    ASSERT_TRUE(permit);
    EXPECT_EQ(store->running_queries(), 1u);
    store->mark_closing();
    auto refused = q.begin();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "SQL query rejected: row store is closing");
    EXPECT_EQ(store->running_queries(), 1u);
    EXPECT_FALSE(q.wait_idle_for(std::chrono::milliseconds(5)));
  }
  EXPECT_TRUE(q.wait_idle_for(std::chrono::milliseconds(0)));
  auto conn = store->query_connection();
  ASSERT_TRUE(conn);
  auto running = std::make_shared<query::RunningQuery>(std::move(*conn));
  EXPECT_FALSE(store->register_query("q1", running));
  store->clear_closing();
  EXPECT_TRUE(q.begin());
  ASSERT_TRUE(store->register_query("q1", running));
  auto twice = store->register_query("q1", running);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "SQL query rejected: query id is already active");
  EXPECT_TRUE(*store->cancel_query("q1"));
  store->unregister_query("q1");
  EXPECT_FALSE(*store->cancel_query("q1"));
}

}  // namespace
}  // namespace morva::row_store
