#include "morva/storage/main_store.h"

#include <algorithm>
#include <cctype>

#include "morva/storage/store_time.h"
#include "support/utf8.h"

namespace morva::storage {

using error::Error;

namespace {

// Each table's statement, followed by the indexes of the batch on it. The
// three indexes on columns older builds lacked are made by the version 1
// step after the columns exist.
constexpr std::string_view kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pages (id TEXT PRIMARY KEY, parent_id TEXT, sort_key TEXT NOT NULL, notebook_id TEXT, database_id TEXT, meta_enc BLOB NOT NULL, doc_enc BLOB, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS databases (id TEXT PRIMARY KEY, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS db_rows (id TEXT PRIMARY KEY, database_id TEXT NOT NULL, sort_key TEXT NOT NULL, data_enc BLOB NOT NULL, doc_enc BLOB, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE INDEX IF NOT EXISTS idx_rows_db ON db_rows(database_id);
CREATE TABLE IF NOT EXISTS db_views (id TEXT PRIMARY KEY, database_id TEXT NOT NULL, owner_page_id TEXT, owner_block_id TEXT, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS history_versions (id TEXT PRIMARY KEY, resource_type TEXT NOT NULL, resource_id TEXT NOT NULL, kind TEXT NOT NULL, label TEXT, summary_enc BLOB, payload_enc BLOB NOT NULL, created_at INTEGER NOT NULL, remote_state TEXT NOT NULL DEFAULT 'skip');
CREATE INDEX IF NOT EXISTS idx_history_resource ON history_versions(resource_type, resource_id, created_at);
CREATE TABLE IF NOT EXISTS notebooks (id TEXT PRIMARY KEY, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS resource_keys (resource_type TEXT NOT NULL, resource_id TEXT NOT NULL, wrapped_key BLOB NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY(resource_type, resource_id));
CREATE TABLE IF NOT EXISTS shared_notes (page_id TEXT PRIMARY KEY, role TEXT, joined_at INTEGER);
CREATE TABLE IF NOT EXISTS shared_notebooks (notebook_id TEXT PRIMARY KEY, role TEXT, joined_at INTEGER, epoch INTEGER);
CREATE TABLE IF NOT EXISTS attachments (id TEXT PRIMARY KEY, page_id TEXT NOT NULL, meta_enc BLOB NOT NULL, data_enc BLOB NOT NULL, size INTEGER NOT NULL, created_at TEXT NOT NULL, remote_state TEXT NOT NULL DEFAULT 'local', folder_id TEXT, key_scope TEXT NOT NULL DEFAULT 'page');
CREATE INDEX IF NOT EXISTS idx_attachments_page ON attachments(page_id);
CREATE TABLE IF NOT EXISTS file_folders (id TEXT PRIMARY KEY, meta_enc BLOB NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS google_drive_accounts (id TEXT PRIMARY KEY, meta_enc BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS calendar_accounts (id TEXT PRIMARY KEY, provider TEXT NOT NULL, status TEXT NOT NULL, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS calendar_sources (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, provider TEXT NOT NULL, source_key TEXT NOT NULL, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE INDEX IF NOT EXISTS idx_calendar_sources_account ON calendar_sources(account_id);
CREATE TABLE IF NOT EXISTS calendar_events (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, source_id TEXT NOT NULL, provider TEXT NOT NULL, external_id TEXT NOT NULL, starts_at TEXT NOT NULL, ends_at TEXT, date_key TEXT NOT NULL, event_enc BLOB NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE INDEX IF NOT EXISTS idx_calendar_events_window ON calendar_events(date_key, source_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_calendar_events_external ON calendar_events(account_id, source_id, external_id);
CREATE TABLE IF NOT EXISTS calendar_links (id TEXT PRIMARY KEY, local_kind TEXT NOT NULL, local_id TEXT NOT NULL, account_id TEXT NOT NULL, source_id TEXT NOT NULL, external_event_id TEXT NOT NULL, def_enc BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE INDEX IF NOT EXISTS idx_calendar_links_local ON calendar_links(local_kind, local_id);
CREATE TABLE IF NOT EXISTS vault_docs (id TEXT PRIMARY KEY, doc_enc BLOB NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sync_state (room_id TEXT PRIMARY KEY, last_seq INTEGER NOT NULL, sv_acked BLOB, applied_body_rev INTEGER, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS search_index (id TEXT PRIMARY KEY, index_enc BLOB NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS page_doc_log (page_id TEXT NOT NULL, seq INTEGER NOT NULL, update_enc BLOB NOT NULL, PRIMARY KEY(page_id, seq));
CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);
)sql";

struct AddedColumn {
  std::string_view table, column, declaration;
};
constexpr AddedColumn kVersion1Columns[] = {
    {"pages", "notebook_id", "TEXT"},
    {"pages", "database_id", "TEXT"},
    {"db_rows", "doc_enc", "BLOB"},
    {"db_views", "owner_page_id", "TEXT"},
    {"db_views", "owner_block_id", "TEXT"},
    {"history_versions", "summary_enc", "BLOB"},
    {"history_versions", "remote_state", "TEXT NOT NULL DEFAULT 'skip'"},
    {"shared_notebooks", "epoch", "INTEGER"},
    {"attachments", "folder_id", "TEXT"},
    {"attachments", "key_scope", "TEXT NOT NULL DEFAULT 'page'"},
    {"sync_state", "applied_body_rev", "INTEGER"},
};

struct Version1Index {
  std::string_view index, table, columns;
};
constexpr Version1Index kVersion1Indexes[] = {
    {"idx_pages_db", "pages", "database_id"},
    {"idx_views_owner_page", "db_views", "owner_page_id"},
    {"idx_attachments_folder", "attachments", "folder_id"},
};

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// First column of the first row as a signed integer; nullopt without a row.
Result<std::optional<int64_t>> query_int(sqlite::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<int64_t>();
  auto v = st->get_int64(0);
  if (!v) return support::fail(std::move(v.error()));
  return std::optional<int64_t>(*v);
}

// One text column of every row a pragma yields, in order.
Result<std::vector<std::string>> text_column(sqlite::Connection& conn, const std::string& sql,
                                             int col) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  return st->collect_text(col);
}

Result<void> prepare_schema(sqlite::Connection& conn, const support::Clock& clock) {
  auto header = query_int(conn, "PRAGMA user_version");
  if (!header) return support::fail(std::move(header.error()));
  if (!*header) return support::fail(Error::crypto("PRAGMA user_version returned no row"));
  int64_t header_version = **header;
  if (header_version > kSchemaVersion) {
    return support::fail(unsupported_schema_version(header_version));
  }
  if (auto r = conn.exec(kSchemaBatch); !r) return r;
  if (auto r = require_columns(conn, "schema_migrations", {"version", "applied_at"}); !r) return r;
  auto recorded = query_int(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!recorded) return support::fail(std::move(recorded.error()));
  if (!*recorded) return support::fail(Error::crypto("schema_migrations returned no row"));
  int64_t recorded_version = **recorded;
  if (recorded_version > kSchemaVersion) {
    return support::fail(unsupported_schema_version(recorded_version));
  }
  if (header_version != 0 && header_version != recorded_version) {
    return support::fail(Error::crypto(
        "local database schema version mismatch: PRAGMA user_version=" +
        std::to_string(header_version) + ", recorded=" + std::to_string(recorded_version)));
  }
  if (recorded_version != kSchemaVersion) {
    for (const auto& c : kVersion1Columns) {
      if (auto r = ensure_column(conn, c.table, c.column, c.declaration); !r) return r;
    }
    for (const auto& i : kVersion1Indexes) {
      if (auto r = ensure_index(conn, i.index, i.table, i.columns); !r) return r;
    }
    auto st = conn.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
    if (!st) return support::fail(std::move(st.error()));
    st->bind(1, kSchemaVersion).bind(2, now_ms(clock));
    if (auto r = st->run(); !r) return r;
  }
  for (const auto& t : schema_tables()) {
    if (auto r = require_columns(conn, t.table, t.columns); !r) return r;
  }
  for (const auto& i : kVersion1Indexes) {
    if (auto r = check_index_columns(conn, i.index, i.columns); !r) return r;
  }
  return conn.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

}  // namespace

const std::vector<TableColumns>& schema_tables() {
  static const std::vector<TableColumns> kTables = {
      {"settings", {"key", "value"}},
      {"pages",
       {"id", "parent_id", "sort_key", "notebook_id", "database_id", "meta_enc", "doc_enc",
        "created_at", "updated_at", "deleted_at"}},
      {"databases", {"id", "def_enc", "created_at", "updated_at", "deleted_at"}},
      {"db_rows",
       {"id", "database_id", "sort_key", "data_enc", "doc_enc", "created_at", "updated_at",
        "deleted_at"}},
      {"db_views",
       {"id", "database_id", "owner_page_id", "owner_block_id", "def_enc", "created_at",
        "updated_at", "deleted_at"}},
      {"history_versions",
       {"id", "resource_type", "resource_id", "kind", "label", "summary_enc", "payload_enc",
        "created_at", "remote_state"}},
      {"notebooks", {"id", "def_enc", "created_at", "updated_at", "deleted_at"}},
      {"resource_keys", {"resource_type", "resource_id", "wrapped_key", "created_at"}},
      {"shared_notes", {"page_id", "role", "joined_at"}},
      {"shared_notebooks", {"notebook_id", "role", "joined_at", "epoch"}},
      {"attachments",
       {"id", "page_id", "meta_enc", "data_enc", "size", "created_at", "remote_state",
        "folder_id", "key_scope"}},
      {"file_folders", {"id", "meta_enc", "created_at"}},
      {"google_drive_accounts", {"id", "meta_enc", "created_at", "updated_at"}},
      {"calendar_accounts",
       {"id", "provider", "status", "def_enc", "created_at", "updated_at", "deleted_at"}},
      {"calendar_sources",
       {"id", "account_id", "provider", "source_key", "def_enc", "created_at", "updated_at",
        "deleted_at"}},
      {"calendar_events",
       {"id", "account_id", "source_id", "provider", "external_id", "starts_at", "ends_at",
        "date_key", "event_enc", "updated_at", "deleted_at"}},
      {"calendar_links",
       {"id", "local_kind", "local_id", "account_id", "source_id", "external_event_id", "def_enc",
        "created_at", "updated_at", "deleted_at"}},
      {"vault_docs", {"id", "doc_enc", "updated_at"}},
      {"sync_state", {"room_id", "last_seq", "sv_acked", "applied_body_rev", "updated_at"}},
      {"search_index", {"id", "index_enc", "updated_at"}},
      {"page_doc_log", {"page_id", "seq", "update_enc"}},
      {"schema_migrations", {"version", "applied_at"}},
  };
  return kTables;
}

Error unsupported_schema_version(int64_t version) {
  return Error::crypto("local database schema version " + std::to_string(version) +
                       " is newer than this build supports (" + std::to_string(kSchemaVersion) +
                       ")");
}

Result<sqlite::Connection> open(const std::string& path, const support::Clock& clock) {
  // SQLite would open a private temporary or in-memory database for the
  // first two, and the file named by the prefix for the third: the vault
  // would be gone, or elsewhere, once the core is released.
  if (path.empty()) return support::fail(Error::db("the main store needs a file path, not an empty one"));
  if (path == ":memory:") {
    return support::fail(Error::db("the main store needs a file path, not an in-memory database"));
  }
  if (path.find('\0') != std::string::npos) {
    return support::fail(Error::db("the main store path contains a NUL byte"));
  }
  auto conn = sqlite::Connection::open(path);
  if (!conn) return conn;
  if (auto r = conn->exec("BEGIN"); !r) return support::fail(std::move(r.error()));
  auto prepared = prepare_schema(*conn, clock);
  if (!prepared) {
    (void)conn->exec("ROLLBACK");
    return support::fail(std::move(prepared.error()));
  }
  if (auto r = conn->exec("COMMIT"); !r) return support::fail(std::move(r.error()));
  return conn;
}

Result<std::vector<std::string>> table_columns(sqlite::Connection& conn, std::string_view table) {
  return text_column(conn, cat({"PRAGMA table_info(", table, ")"}), 1);
}

Result<void> require_columns(sqlite::Connection& conn, std::string_view table,
                             const std::vector<std::string_view>& columns) {
  auto have = table_columns(conn, table);
  if (!have) return support::fail(std::move(have.error()));
  for (auto want : columns) {
    if (std::find(have->begin(), have->end(), want) == have->end()) {
      return support::fail(Error::crypto(
          cat({"local database schema is missing required column ", table, ".", want})));
    }
  }
  return {};
}

Result<void> ensure_column(sqlite::Connection& conn, std::string_view table,
                           std::string_view column, std::string_view declaration) {
  auto have = table_columns(conn, table);
  if (!have) return support::fail(std::move(have.error()));
  if (std::find(have->begin(), have->end(), column) != have->end()) return {};
  auto added = conn.exec(cat({"ALTER TABLE ", table, " ADD COLUMN ", column, " ", declaration}));
  if (!added) {
    std::string text = added.error().detail();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    bool duplicate = text.find("duplicate column") != std::string::npos;
    auto again = table_columns(conn, table);
    if (!again) return support::fail(std::move(again.error()));
    bool present = std::find(again->begin(), again->end(), column) != again->end();
    if (!(duplicate && present)) return added;
  }
  return require_columns(conn, table, {column});
}

Result<void> ensure_index(sqlite::Connection& conn, std::string_view index,
                          std::string_view table, std::string_view columns) {
  auto r = conn.exec(cat({"CREATE INDEX IF NOT EXISTS ", index, " ON ", table, "(", columns, ")"}));
  if (!r) return r;
  return check_index_columns(conn, index, columns);
}

Result<void> check_index_columns(sqlite::Connection& conn, std::string_view index,
                                 std::string_view expected_columns) {
  auto listed = text_column(conn, cat({"PRAGMA index_info(", index, ")"}), 2);
  if (!listed) return support::fail(std::move(listed.error()));
  const std::vector<std::string>& have = *listed;
  std::vector<std::string_view> want;
  size_t start = 0;
  for (;;) {
    size_t comma = expected_columns.find(',', start);
    want.push_back(support::trim_unicode_space(expected_columns.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  bool equal = have.size() == want.size() && std::equal(have.begin(), have.end(), want.begin());
  if (!equal) {
    return support::fail(
        Error::crypto(cat({"local database schema index ", index, " has unexpected columns"})));
  }
  return {};
}

Result<std::optional<support::Bytes>> read_blob_column(sqlite::Connection& conn,
                                                       std::string_view table,
                                                       std::string_view column,
                                                       std::string_view id) {
  auto st = conn.prepare(cat({"SELECT ", column, " FROM ", table, " WHERE id = ?1"}));
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<support::Bytes>();
  return st->get_optional_blob(0);
}

Result<void> write_blob_column(sqlite::Connection& conn, std::string_view table,
                               std::string_view column, std::string_view id,
                               support::ByteView bytes) {
  auto st = conn.prepare(cat({"UPDATE ", table, " SET ", column, " = ?1 WHERE id = ?2"}));
  if (!st) return support::fail(std::move(st.error()));
  st->bind_blob(1, bytes).bind(2, id);
  return st->run();
}

}  // namespace morva::storage
