#include "morva/row_store/row_store.h"

#include <cstring>

#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store {
namespace {

// Names the row-store file format and its version; 23 ASCII bytes. Never
// change it: the file key of every existing file depends on it.
constexpr std::string_view kFileKeyLabel = "morva.row-store-file.v1";
static_assert(kFileKeyLabel.size() == 23);

constexpr const char* kSchemaBatch =
#include "schema_batch.inc"
    ;

constexpr std::string_view kNoteStagePrefix = "__morva_note_snapshot_stage_";

bool is_snapshot_stage_name(std::string_view name) {
  if (name.size() != 60 || !name.starts_with(kNoteStagePrefix)) return false;
  for (char c : name.substr(kNoteStagePrefix.size())) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Result<std::optional<SqlValue>> first_value(Db& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<SqlValue>();
  return std::optional<SqlValue>(st->column(0));
}

Result<std::vector<std::string>> column_names(Db& db, std::string_view table) {
  auto st = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!st) return support::fail(st.error());
  std::vector<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    auto name = st->get_text(1);
    if (!name) return support::fail(name.error());
    out.push_back(std::move(*name));
  }
}

bool has(const std::vector<std::string>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Result<void> apply_schema(Db& db) {
  RS_TRY(db.exec("BEGIN"));
  if (auto r = db.exec(kSchemaBatch); !r) {
    (void)db.exec("ROLLBACK");
    return r;
  }
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");
    return r;
  }
  auto outbox = column_names(db, "morva_note_outbox");
  if (!outbox) return support::fail(outbox.error());
  if (!has(*outbox, "local_op")) RS_TRY(db.exec("ALTER TABLE morva_note_outbox ADD COLUMN local_op BLOB"));
  auto ledger = column_names(db, "_morva_note_move_ledger");
  if (!ledger) return support::fail(ledger.error());
  const std::pair<const char*, const char*> repairs[] = {
      {"target_parent_id", "ALTER TABLE _morva_note_move_ledger ADD COLUMN target_parent_id TEXT"},
      {"target_sort_key", "ALTER TABLE _morva_note_move_ledger ADD COLUMN target_sort_key TEXT NOT NULL DEFAULT 'a0'"},
      {"epoch_phase", "ALTER TABLE _morva_note_move_ledger ADD COLUMN epoch_phase TEXT NOT NULL DEFAULT 'prepared'"},
      {"expected_epoch", "ALTER TABLE _morva_note_move_ledger ADD COLUMN expected_epoch INTEGER"},
      {"snapshot_blob_id", "ALTER TABLE _morva_note_move_ledger ADD COLUMN snapshot_blob_id TEXT"},
      {"next_epoch", "ALTER TABLE _morva_note_move_ledger ADD COLUMN next_epoch INTEGER"},
  };
  for (const auto& [column, sql] : repairs) {
    if (!has(*ledger, column)) RS_TRY(db.exec(sql));
  }
  RS_TRY(db.exec("PRAGMA user_version=8"));
  RS_TRY(db.exec(
      "INSERT INTO _morva_meta(key,value) VALUES('schema_version','8') ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value"));
  return drop_tables_where(db, is_snapshot_stage_name);
}

}  // namespace

crypto::Key derive_file_key(std::string_view vault_id, const crypto::Key& content_key) {
  return crypto::hkdf_sha256_key(support::as_bytes(vault_id), content_key.view(), support::as_bytes(kFileKeyLabel));
}

Result<Db> open_keyed_connection(const std::string& path, const crypto::Key& file_key, bool read_only) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return support::fail(db_error(raw));
  // The cipher is chosen for this connection before the key is given.
  if (sqlite3mc_config(raw, "cipher", sqlite3mc_cipher_index("aes256cbc")) < 0) {
    return support::fail(RowStoreError(RowStoreError::Kind::Database, "page cipher aes256cbc is unavailable"));
  }
  if (sqlite3_key_v2(raw, "main", file_key.data(), static_cast<int>(file_key.size())) != SQLITE_OK) {
    return support::fail(db_error(raw));
  }
  sqlite3_busy_timeout(raw, 5000);
  // The first read of the file: a wrong key or a damaged file fails here.
  auto count = first_value(db, "SELECT count(*) FROM sqlite_schema");
  if (!count) return support::fail(count.error());
  return db;
}

Result<std::shared_ptr<RowStore>> RowStore::open(const std::string& path, std::string_view vault_id,
                                                 const crypto::Key& content_key) {
  if (vault_id.empty()) return support::fail(schema_error("vault id must not be empty"));
  crypto::Key file_key = derive_file_key(vault_id, content_key);
  auto db = open_keyed_connection(path, file_key);
  if (!db) return support::fail(db.error());

  auto mode = first_value(*db, "PRAGMA journal_mode=WAL");
  if (!mode) return support::fail(mode.error());
  if (!*mode) return support::fail(schema_error("WAL pragma returned no mode"));
  auto* mode_text = std::get_if<std::string>(&**mode);
  if (!mode_text || lower_ascii(*mode_text) != "wal") {
    return support::fail(
        schema_error("row-store requires WAL journal mode, got " + (mode_text ? *mode_text : std::string())));
  }
  RS_TRY(db->exec("PRAGMA synchronous=FULL"));
  auto autockpt = first_value(*db, "PRAGMA wal_autocheckpoint=8192");
  if (!autockpt) return support::fail(autockpt.error());
  if (!*autockpt) return support::fail(schema_error("WAL autocheckpoint pragma returned no value"));
  auto* pages = std::get_if<int64_t>(&**autockpt);
  if (!pages || *pages != 8192) {
    return support::fail(schema_error("row-store requires WAL autocheckpoint 8192, got " +
                                      std::to_string(pages ? *pages : 0)));
  }
  RS_TRY(db->exec("PRAGMA cache_size=-131072"));
  RS_TRY(db->exec("PRAGMA temp_store=MEMORY"));
  auto version = first_value(*db, "PRAGMA user_version");
  if (!version) return support::fail(version.error());
  if (!*version) return support::fail(schema_error("missing user_version"));
  auto* v = std::get_if<int64_t>(&**version);
  if (v && *v > kSchemaVersion) {
    return support::fail(schema_error("row-store schema version " + std::to_string(*v) + " is newer than supported"));
  }
  RS_TRY(apply_schema(*db));
  return std::shared_ptr<RowStore>(new RowStore(path, std::move(file_key), std::move(*db)));
}

Result<Db> RowStore::query_connection() const {
  auto db = open_keyed_connection(path_, file_key_, true);
  if (!db) return db;
  RS_TRY(db->exec("PRAGMA cache_size=-131072"));
  RS_TRY(db->exec("PRAGMA temp_store=MEMORY"));
  return db;
}

Result<void> RowStore::register_query(const std::string& query_id, std::shared_ptr<query::RunningQuery> query) {
  std::lock_guard lock(registry_mu_);
  if (lifecycle_.is_closing()) return support::fail(lifecycle::closing_error());
  if (!registry_.emplace(query_id, std::move(query)).second) {
    return support::fail(RowStoreError(RowStoreError::Kind::QueryRejected, "query id is already active"));
  }
  return {};
}

void RowStore::unregister_query(const std::string& query_id) {
  std::lock_guard lock(registry_mu_);
  registry_.erase(query_id);
}

Result<bool> RowStore::cancel_query(const std::string& query_id) {
  std::lock_guard lock(registry_mu_);
  auto it = registry_.find(query_id);
  if (it == registry_.end()) return false;
  it->second->interrupt();
  return true;
}

std::optional<std::string> RowStore::interrupt_queries() {
  std::lock_guard lock(registry_mu_);
  for (auto& [id, query] : registry_) query->interrupt();
  return std::nullopt;
}

Result<Db*> RowStore::lookup_connection() {
  if (!lookup_.handle()) {
    auto db = query_connection();
    if (!db) return support::fail(db.error());
    lookup_ = std::move(*db);
  }
  return &lookup_;
}

support::Result<bool, std::string> RowStore::page_epoch_move_pending(std::string_view page_id) {
  std::lock_guard lock(lookup_mu_);
  auto db = lookup_connection();
  if (!db) return support::fail(db.error().text());
  auto st = (*db)->prepare(
      "SELECT 1 FROM _morva_note_move_ledger WHERE note_id=?1 AND expected_epoch IS NOT NULL "
      "AND epoch_phase<>'catalog_applied' LIMIT 1");
  if (!st) return support::fail(st.error().text());
  if (auto r = st->bind_text(1, page_id); !r) return support::fail(r.error().text());
  auto row = st->step();
  if (!row) return support::fail(row.error().text());
  return *row;
}

support::Result<std::optional<std::string>, std::string> RowStore::note_body_notebook(std::string_view id) {
  std::lock_guard lock(lookup_mu_);
  auto db = lookup_connection();
  if (!db) return support::fail(db.error().text());
  auto st = (*db)->prepare("SELECT notebook_id FROM morva_note_catalog WHERE note_id=?1 AND trashed=0");
  if (!st) return support::fail(st.error().text());
  if (auto r = st->bind_text(1, id); !r) return support::fail(r.error().text());
  auto row = st->step();
  if (!row) return support::fail(row.error().text());
  if (!*row) return std::optional<std::string>();
  auto nb = st->get_text(0);
  if (!nb) return support::fail(nb.error().text());
  return std::optional<std::string>(std::move(*nb));
}

support::Result<std::vector<storage::NativeRowOwner>, std::string> RowStore::native_row_owners(std::string_view id) {
  std::lock_guard lock(lookup_mu_);
  auto db = lookup_connection();
  if (!db) return support::fail(db.error().text());
  struct Native {
    std::string database_id;
    std::optional<std::string> notebook_id;
    std::string sql_name;
  };
  std::vector<Native> natives;
  {
    auto st = (*db)->prepare(
        "SELECT database_id,notebook_id,sql_name FROM _morva_databases WHERE storage_mode='native' "
        "ORDER BY database_id");
    if (!st) return support::fail(st.error().text());
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error().text());
      if (!*row) break;
      auto d = st->get_text(0);
      auto nb = st->get_optional_text(1);
      auto name = st->get_text(2);
      if (!d || !nb || !name) return support::fail(std::string("invalid row-store schema: unreadable database row"));
      if (auto r = schema::validate_persisted_name(*name, "db_"); !r) return support::fail(r.error().text());
      natives.push_back({std::move(*d), std::move(*nb), std::move(*name)});
    }
  }
  std::vector<storage::NativeRowOwner> out;
  for (const auto& n : natives) {
    auto st = (*db)->prepare("SELECT 1 FROM " + schema::quote_identifier(n.sql_name) + " WHERE \"_id\"=?1");
    if (!st) return support::fail(st.error().text());
    if (auto r = st->bind_text(1, id); !r) return support::fail(r.error().text());
    auto row = st->step();
    if (!row) return support::fail(row.error().text());
    if (*row) out.push_back({n.database_id, n.notebook_id});
  }
  return out;
}

storage::RowStoreOpener opener() {
  return [](const std::string& path, const std::string& vault_id,
            const crypto::Key& content_key) -> support::Result<std::shared_ptr<storage::RowStore>, std::string> {
    auto rs = RowStore::open(path, vault_id, content_key);
    if (!rs) return support::fail(rs.error().text());
    return std::shared_ptr<storage::RowStore>(std::move(*rs));
  };
}

}  // namespace morva::row_store
