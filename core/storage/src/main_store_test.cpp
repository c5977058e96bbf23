#include "morva/storage/main_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"

namespace morva::storage {
namespace {

int64_t scalar(sqlite::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st) << sql;
  EXPECT_TRUE(*st->step());
  return *st->get_int64(0);
}

sqlite::Connection raw(const std::string& path) { return std::move(*sqlite::Connection::open(path)); }

class MainStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir.file("vault.sqlite3");
  support::ManualClock clock{1700000000123};
};

TEST_F(MainStoreTest, CreatesSchemaOnceAndReopensUnchanged) {
  {
    auto c = open(path, clock);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sqlite_master WHERE type='table'"), 22);
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
              10);
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
    EXPECT_EQ(scalar(*c, "SELECT applied_at FROM schema_migrations WHERE version=1"), 1700000000123);
  }
  clock.advance(5000);
  auto again = open(path, clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(scalar(*again, "SELECT count(*) FROM schema_migrations"), 1);
  auto cols = table_columns(*again, "attachments");
  EXPECT_EQ(cols->back(), "key_scope");
}

TEST_F(MainStoreTest, RepairsFileOfAnOlderBuild) {
  {
    auto c = raw(path);
    ASSERT_TRUE(c.exec(
        "CREATE TABLE pages (id TEXT PRIMARY KEY, parent_id TEXT, sort_key TEXT NOT NULL, meta_enc "
        "BLOB NOT NULL, doc_enc BLOB, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
        "deleted_at INTEGER);"
        "CREATE TABLE attachments (id TEXT PRIMARY KEY, page_id TEXT NOT NULL, meta_enc BLOB NOT "
        "NULL, data_enc BLOB NOT NULL, size INTEGER NOT NULL, created_at TEXT NOT NULL, "
        "remote_state TEXT NOT NULL DEFAULT 'local');"
        "CREATE TABLE history_versions (id TEXT PRIMARY KEY, resource_type TEXT NOT NULL, "
        "resource_id TEXT NOT NULL, kind TEXT NOT NULL, label TEXT, payload_enc BLOB NOT NULL, "
        "created_at INTEGER NOT NULL);"
        "INSERT INTO attachments VALUES ('a', 'p', x'00', x'00', 1, 't', 'local');"
        "INSERT INTO history_versions VALUES ('h', 'page', 'p', 'auto', NULL, x'00', 1);"));
  }
  auto c = open(path, clock);
  ASSERT_TRUE(c) << c.error();
  auto st = c->prepare("SELECT key_scope, folder_id FROM attachments");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_text(0), "page");
  EXPECT_TRUE(st->is_null(1));
  auto h = c->prepare("SELECT remote_state FROM history_versions");
  ASSERT_TRUE(*h->step());
  EXPECT_EQ(*h->get_text(0), "skip");
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
  EXPECT_TRUE(check_index_columns(*c, "idx_pages_db", "database_id"));
}

TEST_F(MainStoreTest, SkipsVersionStepWhenRecordedButHeaderIsZero) {
  {
    auto c = open(path, clock);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("PRAGMA user_version = 0"));
  }
  auto c = open(path, clock);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM schema_migrations"), 1);
}

TEST_F(MainStoreTest, RefusesFilesItCannotServeAndLeavesThemAsTheyWere) {
  struct Case {
    const char* name;
    bool from_current;  // start from a file this build made
    const char* setup;
    const char* error;
  };
  const Case cases[] = {
      {"newer header", false, "PRAGMA user_version = 2",
       "encryption error: local database schema version 2 is newer than this build supports (1)"},
      {"newer recorded", false,
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
       "INSERT INTO schema_migrations VALUES (3, 0)",
       "encryption error: local database schema version 3 is newer than this build supports (1)"},
      {"mismatch", false,
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
       "PRAGMA user_version = 1",
       "encryption error: local database schema version mismatch: PRAGMA user_version=1, "
       "recorded=0"},
      {"foreign index", false,
       "CREATE TABLE pages (id TEXT PRIMARY KEY, parent_id TEXT, sort_key TEXT NOT NULL, meta_enc "
       "BLOB NOT NULL, doc_enc BLOB, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
       "deleted_at INTEGER); CREATE INDEX idx_pages_db ON pages(sort_key)",
       "encryption error: local database schema index idx_pages_db has unexpected columns"},
      {"dropped index", true, "DROP INDEX idx_pages_db",
       "encryption error: local database schema index idx_pages_db has unexpected columns"},
      {"lost column", true,
       "ALTER TABLE calendar_links DROP COLUMN def_enc",
       "encryption error: local database schema is missing required column calendar_links.def_enc"},
  };
  for (const auto& c : cases) {
    testing::TempDir d;
    std::string p = d.file("v.sqlite3");
    if (c.from_current) {
      ASSERT_TRUE(open(p, clock));
    }
    {
      auto conn = raw(p);
      ASSERT_TRUE(conn.exec(c.setup)) << c.name;
    }
    int64_t tables_before;
    {
      auto conn = raw(p);
      tables_before = scalar(conn, "SELECT count(*) FROM sqlite_master");
    }
    auto r = open(p, clock);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.error) << c.name;
    auto conn = raw(p);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM sqlite_master"), tables_before) << c.name;
  }
}

TEST_F(MainStoreTest, OpenFailsOnDirectory) {
  auto r = open(dir.path().string(), clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("database error: ", 0), 0u) << r.error();
}

TEST_F(MainStoreTest, BlobColumnHelpers) {
  auto c = open(path, clock);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->exec(
      "INSERT INTO pages (id, sort_key, meta_enc, doc_enc, created_at, updated_at) "
      "VALUES ('p', 'a', x'01', NULL, 0, 0)"));
  EXPECT_FALSE(*read_blob_column(*c, "pages", "doc_enc", "p"));
  EXPECT_FALSE(*read_blob_column(*c, "pages", "doc_enc", "missing"));
  ASSERT_TRUE(write_blob_column(*c, "pages", "doc_enc", "p", support::Bytes{1, 2}));
  EXPECT_EQ(**read_blob_column(*c, "pages", "doc_enc", "p"), (support::Bytes{1, 2}));
  EXPECT_TRUE(write_blob_column(*c, "pages", "doc_enc", "missing", support::Bytes{1}));
  ASSERT_TRUE(c->exec("UPDATE pages SET doc_enc = 'text' WHERE id = 'p'"));
  EXPECT_EQ(read_blob_column(*c, "pages", "doc_enc", "p").error().kind(), error::Error::Kind::Db);
}

TEST_F(MainStoreTest, EnsureColumnAndIndexAreIdempotent) {
  auto c = open(path, clock);
  ASSERT_TRUE(c);
  EXPECT_TRUE(ensure_column(*c, "pages", "notebook_id", "TEXT"));
  EXPECT_TRUE(ensure_column(*c, "pages", "extra", "TEXT"));
  EXPECT_TRUE(require_columns(*c, "pages", {"extra"}));
  EXPECT_EQ(ensure_column(*c, "nope", "x", "TEXT").error().kind(), error::Error::Kind::Db);
  EXPECT_TRUE(ensure_index(*c, "idx_pages_db", "pages", "database_id"));
  EXPECT_TRUE(check_index_columns(*c, "idx_history_resource",
                                  " resource_type ,resource_id,\tcreated_at "));
  EXPECT_FALSE(check_index_columns(*c, "idx_history_resource", "resource_type,resource_id"));
  EXPECT_FALSE(check_index_columns(*c, "idx_missing", ""));
}

// The process links one SQLite: the page-encryption build. The main store's
// connection reaches its cipher functions, yet its file stays plain.
TEST_F(MainStoreTest, RunsOnTheOneSqliteOfTheProcessWithPlainPages) {
  {
    auto c = open(path, clock);
    ASSERT_TRUE(c) << c.error();
    auto st = c->prepare("SELECT sqlite_version(), sqlite3mc_version()");
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->get_text(0), sqlite3_libversion());
    EXPECT_EQ(*st->get_text(1), sqlite3mc_version());
    EXPECT_EQ(*st->get_text(1), "SQLite3 Multiple Ciphers 2.4.0");
    EXPECT_GE(sqlite3mc_cipher_index("aes256cbc"), 1);
  }
  std::ifstream in(path, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  EXPECT_EQ(head, std::string("SQLite format 3\0", 16));
}

}  // namespace
}  // namespace morva::storage
