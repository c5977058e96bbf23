#include "morva/storage/rows_to_pages.h"

#include <map>
#include <vector>

#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/json_record.h"
#include "morva/storage/main_store.h"
#include "morva/storage/migration_id.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"

namespace morva::storage {

using error::Error;
using error::Result;
using Json = support::json::Document;
namespace json = support::json;

namespace {

// A row's values: any JSON object, read as a value tree.
struct ValuesCodec {
  static json::Status read(json::Source& s, Json& out) {
    auto k = s.peek();
    if (!k) return support::fail(k.error());
    if (*k != json::Kind::kObject) return support::fail(s.invalid_type_here("a map"));
    return json::read_any(s, out);
  }
  static void write(json::Writer& w, const Json& v) { json::write_document(w, v); }
};

}  // namespace

const json::Record<LegacyRowData>& json_descriptor(std::type_identity<LegacyRowData>) {
  static const json::Record<LegacyRowData> d(
      json::struct_name("LegacyRowData"), json::kLenient,
      {json::required<&LegacyRowData::title>("title"), json::defaulted<&LegacyRowData::done>("done"),
       json::defaulted<&LegacyRowData::values, ValuesCodec>("values")});
  return d;
}

namespace {

struct StatusProperty {
  std::string id;
  std::string done_option;
};

struct LegacyRow {
  std::string id, database_id, sort_key;
  int64_t created_at = 0, updated_at = 0;
  std::optional<int64_t> deleted_at;
};

Json new_status_property() {
  std::string p = migration_random_id();
  std::string a = migration_random_id();
  std::string b = migration_random_id();
  std::string c = migration_random_id();
  auto option = [](std::string id, const char* name, const char* color, const char* kind) {
    return Json{{"id", std::move(id)}, {"name", name}, {"color", color}, {"kind", kind}};
  };
  return Json{{"id", p},
              {"name", "Status"},
              {"type", "status"},
              {"options", Json::array({option(a, "Geplant", "gray", "todo"),
                                       option(b, "In Arbeit", "blue", "inProgress"),
                                       option(c, "Erledigt", "green", "done")})}};
}

std::optional<std::string> nonempty_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Step over one database: finds or adds its status property.
Result<std::optional<StatusProperty>> status_of(sqlite::Connection& conn,
                                                const crypto::Key& vault_key,
                                                const std::string& db_id,
                                                const support::Clock& clock) {
  auto key = get_or_create_resource_key(conn, vault_key, crypto::scopes::kDatabases, db_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  auto blob = read_blob_column(conn, "databases", "def_enc", db_id);
  if (!blob) return support::fail(std::move(blob.error()));
  if (!*blob) return support::fail(Error::crypto("migration: databases.def_enc NULL for " + db_id));
  auto def = crypto::decrypt_json(*key, crypto::scopes::kDatabases, db_id, **blob);
  if (!def) return support::fail(std::move(def.error()));
  const bool is_todo = def->is_object() && def->contains("isTodo") && (*def)["isTodo"] == true;
  Json props = Json::array();
  if (def->is_object() && def->contains("properties") && (*def)["properties"].is_array()) {
    props = (*def)["properties"];
  }
  for (const Json& prop : props) {
    if (!prop.is_object() || prop.value("type", Json()) != "status") continue;
    auto status_id = nonempty_string(prop, "id");
    std::string done;
    auto options = prop.find("options");
    if (options != prop.end() && options->is_array()) {
      for (const Json& opt : *options) {
        if (opt.is_object() && opt.value("kind", Json()) == "done") {
          done = nonempty_string(opt, "id").value_or("");
          break;
        }
      }
    }
    if (!status_id) return std::optional<StatusProperty>();
    return std::optional<StatusProperty>(StatusProperty{*status_id, done});
  }
  if (!is_todo) return std::optional<StatusProperty>();
  Json prop = new_status_property();
  StatusProperty added{prop["id"].get<std::string>(), prop["options"][2]["id"].get<std::string>()};
  props.push_back(std::move(prop));
  (*def)["properties"] = std::move(props);
  auto sealed = crypto::encrypt_json(*key, crypto::scopes::kDatabases, db_id, *def);
  if (!sealed) return support::fail(std::move(sealed.error()));
  if (auto r = write_blob_column(conn, "databases", "def_enc", db_id, *sealed); !r) {
    return support::fail(std::move(r.error()));
  }
  return std::optional<StatusProperty>(std::move(added));
}

Result<std::vector<LegacyRow>> legacy_rows(sqlite::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, database_id, sort_key, created_at, updated_at, deleted_at FROM db_rows");
  if (!st) return support::fail(std::move(st.error()));
  return st->collect<LegacyRow>([](sqlite::Statement& row) -> Result<LegacyRow> {
    LegacyRow r;
    SUPPORT_TRY_ASSIGN(r.id, row.get_text(0));
    SUPPORT_TRY_ASSIGN(r.database_id, row.get_text(1));
    SUPPORT_TRY_ASSIGN(r.sort_key, row.get_text(2));
    SUPPORT_TRY_ASSIGN(r.created_at, row.get_int64(3));
    SUPPORT_TRY_ASSIGN(r.updated_at, row.get_int64(4));
    if (!row.is_null(5)) {
      SUPPORT_TRY_ASSIGN(r.deleted_at, row.get_int64(5));
    }
    return r;
  });
}

// The page meta of a migrated row: its title, null for every other
// optional member, and its values.
std::string page_meta_json(const LegacyRowData& data) {
  json::Writer w;
  w.begin_object();
  w.key("title");
  w.string(data.title);
  for (const char* k :
       {"icon", "iconColor", "date", "layout", "textSize", "locked", "fields", "properties"}) {
    w.key(k);
    w.null();
  }
  w.key("values");
  json::write_document(w, data.values);
  w.end_object();
  return w.take();
}

Result<void> run_statement(sqlite::Connection& conn, const char* sql, const std::string& id) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, id);
  return st->run();
}

// Step over one legacy row: writes its page (unless one exists) and drops it.
Result<void> move_row(sqlite::Connection& conn, const crypto::Key& vault_key, const LegacyRow& row,
                      const std::map<std::string, StatusProperty>& statuses,
                      const support::Clock& clock) {
  auto exists = conn.prepare("SELECT 1 FROM pages WHERE id = ?1");
  if (!exists) return support::fail(std::move(exists.error()));
  exists->bind(1, row.id);
  auto found = exists->step();
  if (!found) return support::fail(std::move(found.error()));
  if (!*found) {
    auto row_key = get_or_create_resource_key(conn, vault_key, crypto::scopes::kDbRows, row.id, clock);
    if (!row_key) return support::fail(std::move(row_key.error()));
    auto blob = read_blob_column(conn, "db_rows", "data_enc", row.id);
    if (!blob) return support::fail(std::move(blob.error()));
    if (!*blob) {
      return support::fail(
          Error::crypto("migration: db_rows.data_enc unexpectedly NULL for id " + row.id));
    }
    auto plain = crypto::decrypt_record(*row_key, crypto::scopes::kDbRows, row.id, **blob);
    if (!plain) return support::fail(std::move(plain.error()));
    auto data = parse_legacy_row_data(support::as_chars(*plain));
    plain->resize(plain->capacity());
    support::secure_zero(*plain);
    if (!data) return support::fail(std::move(data.error()));
    auto status = statuses.find(row.database_id);
    if (data->done && status != statuses.end() && !status->second.done_option.empty()) {
      const std::string& s = status->second.id;
      if (!data->values.contains(s) || data->values[s].is_null()) {
        data->values[s] = status->second.done_option;
      }
    }
    auto key = page_key(conn, vault_key, row.id, clock);
    if (!key) return support::fail(std::move(key.error()));
    std::optional<support::Bytes> doc;
    auto doc_blob = read_blob_column(conn, "db_rows", "doc_enc", row.id);
    if (!doc_blob) return support::fail(std::move(doc_blob.error()));
    if (*doc_blob) {
      auto value = crypto::decrypt_json(*row_key, crypto::scopes::kDbRowsDoc, row.id, **doc_blob);
      if (!value) return support::fail(std::move(value.error()));
      auto sealed = crypto::encrypt_json(*key, crypto::scopes::kPages, row.id, *value);
      if (!sealed) return support::fail(std::move(sealed.error()));
      doc = std::move(*sealed);
    }
    std::string meta_text = page_meta_json(*data);
    auto meta = crypto::encrypt_record(*key, crypto::scopes::kPages, row.id, support::as_bytes(meta_text));
    support::secure_zero(meta_text);
    if (!meta) return support::fail(std::move(meta.error()));
    auto insert = conn.prepare(
        "INSERT INTO pages (id, parent_id, sort_key, notebook_id, database_id, meta_enc, doc_enc, "
        "created_at, updated_at, deleted_at)\n         VALUES (?1, NULL, ?2, NULL, ?3, ?4, ?5, ?6, "
        "?7, ?8)");
    if (!insert) return support::fail(std::move(insert.error()));
    insert->bind(1, row.id).bind(2, row.sort_key).bind(3, row.database_id).bind_blob(4, *meta);
    if (doc) {
      insert->bind_blob(5, *doc);
    } else {
      insert->bind_null(5);
    }
    insert->bind(6, row.created_at).bind(7, row.updated_at);
    if (row.deleted_at) {
      insert->bind(8, *row.deleted_at);
    } else {
      insert->bind_null(8);
    }
    if (auto r = insert->run(); !r) return r;
  }
  if (auto r = run_statement(conn, "DELETE FROM db_rows WHERE id = ?1", row.id); !r) return r;
  return run_statement(
      conn, "DELETE FROM resource_keys WHERE resource_type = 'db_rows' AND resource_id = ?1",
      row.id);
}

}  // namespace

Result<LegacyRowData> parse_legacy_row_data(std::string_view text) {
  return json_record::read<LegacyRowData>(text);
}

Result<void> migrate_rows_to_pages(sqlite::Connection& conn, const crypto::Key& vault_key,
                                   const support::Clock& clock) {
  auto list = conn.prepare("SELECT id FROM databases");
  if (!list) return support::fail(std::move(list.error()));
  auto db_ids = list->collect_text(0);
  if (!db_ids) return support::fail(std::move(db_ids.error()));
  std::map<std::string, StatusProperty> statuses;
  for (const auto& db : *db_ids) {
    auto status = status_of(conn, vault_key, db, clock);
    if (!status) return support::fail(std::move(status.error()));
    if (*status) statuses[db] = std::move(**status);
  }
  auto rows = legacy_rows(conn);
  if (!rows) return support::fail(std::move(rows.error()));
  for (const auto& row : *rows) {
    if (auto r = move_row(conn, vault_key, row, statuses, clock); !r) return r;
  }
  return set_setting(conn, keys::kRowsToPagesMigrated, "1");
}

Result<void> run_rows_to_pages_once(sqlite::Connection& conn, const crypto::Key& vault_key,
                                    const support::Clock& clock) {
  auto done = marker_set(conn, keys::kRowsToPagesMigrated);
  if (!done) return support::fail(std::move(done.error()));
  if (*done) return {};
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return support::fail(std::move(tx.error()));
  if (auto r = migrate_rows_to_pages(conn, vault_key, clock); !r) return r;  // tx rolls back
  return tx->commit();
}

}  // namespace morva::storage
