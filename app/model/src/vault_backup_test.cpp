// Backups and restores of real SQLite stores: WAL sources, tampered and
// symlinked entries, stray files and destinations with awkward names.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <fstream>

#include "morva/app/model/lifecycle_log.h"
#include "morva/app/model/vault_backup.h"

namespace morva::app::model {
namespace {

namespace fs = std::filesystem;

struct Dir {
  Dir() {
    char pattern[] = "/tmp/morva-backup-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A store with one table; in WAL mode the connection stays open so that the
// last rows live only in the "-wal" file while the backup runs.
struct Store {
  sqlite3* db = nullptr;
  Store(const fs::path& p, bool wal, const std::string& marker) {
    sqlite3_open(p.c_str(), &db);
    if (wal) sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(x TEXT);", nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO t VALUES('" + marker + "');";
    sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
  }
  ~Store() { sqlite3_close(db); }
};

std::string read_marker(const fs::path& p) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

struct Vault {
  Dir dir;
  fs::path main = dir.path / "vault" / "custom-name.sqlite3";
  std::unique_ptr<Store> a, b;
  Vault() {
    fs::create_directories(main.parent_path());
    a = std::make_unique<Store>(main, true, "main-row");
    b = std::make_unique<Store>(main.parent_path() / "vault.rows-v1.sqlite3", false, "row-row");
  }
};

std::vector<std::pair<LifecycleEvent, LifecycleOutcome>>& log_records() {
  static std::vector<std::pair<LifecycleEvent, LifecycleOutcome>> r;
  return r;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_records().clear();
    set_lifecycle_sink([](LifecycleEvent e, LifecycleOutcome o) { log_records().emplace_back(e, o); });
  }
  void TearDown() override { set_lifecycle_sink({}); }
};

TEST_F(BackupTest, AWalStoreIsCopiedWholeIntoADestinationWithAnApostrophe) {
  Vault v;
  ASSERT_TRUE(fs::exists(v.main.string() + "-wal")) << "the source must be in WAL mode with a live log";
  fs::path dest = v.dir.path / "Anna's \"Backups\"; $(touch pwned)";
  fs::create_directories(dest);
  auto made = create_backup(v.main.string(), dest);
  ASSERT_TRUE(made) << static_cast<int>(made.error().kind) << " " << made.error().file;
  EXPECT_EQ(made->parent_path(), dest);
  EXPECT_TRUE(made->filename().string().starts_with("Ardune Backup "));
  EXPECT_EQ(made->extension(), ".ardunebackup");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(*made)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "vault.rows-v1.sqlite3", "vault.sqlite3"}));
  EXPECT_EQ(read_marker(*made / "vault.sqlite3"), "main-row") << "rows still in the WAL are in the copy";
  EXPECT_FALSE(fs::exists(dest / "pwned"));
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((*made / "vault.sqlite3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(*made / "manifest.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto manifest = decode_manifest(text);
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->entries.size(), 2u);
  EXPECT_EQ(manifest->entries[0].filename, "vault.sqlite3");
  EXPECT_EQ(manifest->entries[0].role, EntryRole::mainDatabase);
  EXPECT_EQ(manifest->entries[0].sha256, *sha256_hex(*made / "vault.sqlite3"));
  EXPECT_EQ(log_records().front().second, LifecycleOutcome::started);
  EXPECT_EQ(log_records().back().second, LifecycleOutcome::succeeded);

  // And back: the restore lands in Restores/<uuid> with both stores.
  Dir support;
  auto restored = restore_backup(*made, support.path);
  ASSERT_TRUE(restored) << static_cast<int>(restored.error().kind) << " " << restored.error().file;
  EXPECT_EQ(restored->filename(), "vault.sqlite3");
  EXPECT_EQ(restored->parent_path().parent_path(), support.path / "Restores");
  EXPECT_EQ(read_marker(*restored), "main-row");
  EXPECT_EQ(read_marker(restored->parent_path() / "vault.rows-v1.sqlite3"), "row-row");
  auto again = restore_backup(*made, support.path);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *restored) << "each restore gets its own folder";
}

TEST_F(BackupTest, BackupPreconditionsRefuseAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(Vault&, fs::path&)> arrange;
    VaultBackupError expected;
  };
  const Case cases[] = {
      {"row store missing", [](Vault& v, fs::path&) { fs::remove(v.main.parent_path() / "vault.rows-v1.sqlite3"); },
       {VaultBackupErrorKind::sourceMissing, "vault.rows-v1.sqlite3"}},
      {"plain-text extras beside the vault",
       [](Vault& v, fs::path&) { fs::create_directory(v.main.parent_path() / "local-extras.json"); },
       {VaultBackupErrorKind::plaintextSidecarPresent, ""}},
      {"destination missing", [](Vault& v, fs::path& d) { d = v.dir.path / "nope"; },
       {VaultBackupErrorKind::invalidDestination, ""}},
      {"destination is a link",
       [](Vault& v, fs::path& d) {
         fs::create_directory(v.dir.path / "real");
         fs::create_directory_symlink(v.dir.path / "real", v.dir.path / "link");
         d = v.dir.path / "link";
       },
       {VaultBackupErrorKind::invalidDestination, ""}},
  };
  for (const Case& c : cases) {
    Vault v;
    fs::path dest = v.dir.path / "dest";
    fs::create_directory(dest);
    c.arrange(v, dest);
    log_records().clear();
    auto made = create_backup(v.main.string(), dest);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error(), c.expected) << c.name;
    EXPECT_EQ(log_records().back().second, LifecycleOutcome::rejected) << c.name;
    if (fs::is_directory(dest)) {
      EXPECT_TRUE(fs::is_empty(dest)) << c.name;
    }
  }
}

TEST_F(BackupTest, RestoreRefusesTamperedLinkedAndStrayEntries) {
  Vault v;
  fs::path dest = v.dir.path / "dest";
  fs::create_directory(dest);
  auto made = create_backup(v.main.string(), dest);
  ASSERT_TRUE(made);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    VaultBackupError expected;
  };
  const Case cases[] = {
      {"one changed byte",
       [](const fs::path& b) {
         std::fstream f(b / "vault.rows-v1.sqlite3", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         char c = 0;
         f.read(&c, 1);
         f.seekp(100);
         c = static_cast<char>(c ^ 1);
         f.write(&c, 1);
       },
       {VaultBackupErrorKind::archiveEntryTampered, "vault.rows-v1.sqlite3"}},
      {"store replaced by a link",
       [](const fs::path& b) {
         fs::rename(b / "vault.sqlite3", b.parent_path() / "elsewhere.sqlite3");
         fs::create_symlink(b.parent_path() / "elsewhere.sqlite3", b / "vault.sqlite3");
       },
       {VaultBackupErrorKind::archiveEntryInvalid, "vault.sqlite3"}},
      {"hidden file of a file browser", [](const fs::path& b) { std::ofstream(b / ".DS_Store") << "x"; },
       {VaultBackupErrorKind::archiveInventoryMismatch, ""}},
      {"write-ahead log beside a store", [](const fs::path& b) { std::ofstream(b / "vault.sqlite3-wal") << "x"; },
       {VaultBackupErrorKind::archiveInventoryMismatch, ""}},
      {"manifest is a link",
       [](const fs::path& b) {
         fs::rename(b / "manifest.json", b.parent_path() / "m.json");
         fs::create_symlink(b.parent_path() / "m.json", b / "manifest.json");
       },
       {VaultBackupErrorKind::invalidArchive, ""}},
      {"manifest not JSON", [](const fs::path& b) { std::ofstream(b / "manifest.json") << "nope"; },
       {VaultBackupErrorKind::invalidArchive, ""}},
  };
  for (const Case& c : cases) {
    Dir work;
    fs::path copy = work.path / made->filename();
    fs::copy(*made, copy, fs::copy_options::recursive);
    c.arrange(copy);
    Dir support;
    log_records().clear();
    auto restored = restore_backup(copy, support.path);
    ASSERT_FALSE(restored) << c.name;
    EXPECT_EQ(restored.error(), c.expected) << c.name;
    EXPECT_EQ(log_records().back().second, LifecycleOutcome::failed) << c.name;
    EXPECT_FALSE(fs::exists(support.path / "Restores") && !fs::is_empty(support.path / "Restores")) << c.name;
  }
}

TEST(ManifestTest, InventoryAndVersionRules) {
  const ManifestEntry main{EntryRole::mainDatabase, "vault.sqlite3", 1, "aa"};
  const ManifestEntry rows{EntryRole::rowDatabase, "vault.rows-v1.sqlite3", 1, "bb"};
  EXPECT_TRUE(validate_inventory({rows, main})) << "order does not matter";
  EXPECT_FALSE(validate_inventory({main}));
  EXPECT_FALSE(validate_inventory({main, main}));
  EXPECT_FALSE(validate_inventory({main, ManifestEntry{EntryRole::rowDatabase, "rows.sqlite3", 1, "bb"}}));
  Manifest m;
  m.created_at = "2026-01-02T03:04:05Z";
  m.entries = {main, rows};
  std::string text = encode_manifest(m);
  EXPECT_LT(text.find("\"createdAt\""), text.find("\"entries\""));
  EXPECT_LT(text.find("\"byteCount\""), text.find("\"filename\""));
  EXPECT_EQ(decode_manifest(text), m);
  QString other = QString::fromStdString(text).replace(QStringLiteral("\"rowDatabase\""), QStringLiteral("\"other\""));
  EXPECT_FALSE(decode_manifest(other.toStdString()));
}

}  // namespace
}  // namespace morva::app::model
