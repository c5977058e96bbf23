// Checks of a database schema against its persisted catalog, and the
// physical table of each database.
#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store::schema {
namespace {

bool is_white(UChar32 c) { return u_isUWhiteSpace(c); }

// Unicode white space trimmed from both ends is empty.
bool blank(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0 || !is_white(c)) return false;
  }
  return true;
}

constexpr std::string_view kBuiltinDefinitions =
    "\"_id\" TEXT PRIMARY KEY,\"_title\" TEXT NOT NULL DEFAULT '',\"_sort_key\" TEXT NOT NULL,"
    "\"_created_at\" INTEGER NOT NULL,\"_updated_at\" INTEGER NOT NULL";

Result<std::string> table_definitions(const NormalizedCatalog& catalog) {
  std::string defs(kBuiltinDefinitions);
  for (const auto& c : catalog.columns) {
    auto d = column_definition(c);
    if (!d) return d;
    defs += "," + *d;
  }
  return defs;
}

Result<std::set<std::string>> table_columns(Db& db, const std::string& quoted_table) {
  auto st = db.prepare("PRAGMA table_info(" + quoted_table + ")");
  if (!st) return support::fail(st.error());
  std::set<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto name = st->get_text(1);
    if (!name) return support::fail(name.error());
    out.insert(std::move(*name));
  }
  return out;
}

// Resolves a table or column SQL name: a sent name must match a persisted
// one; a new name is derived once.
Result<std::string> resolve_name(const std::optional<std::string>& sent, const std::string* persisted,
                                 std::string_view prefix, std::string_view display, std::string_view id,
                                 std::string_view fallback) {
  if (sent) {
    RS_TRY(validate_persisted_name(*sent, prefix));
    if (persisted && *persisted != *sent) {
      return support::fail(schema_error("persisted SQL name " + *persisted + " is immutable; received " + *sent));
    }
    return *sent;
  }
  if (persisted) {
    RS_TRY(validate_persisted_name(*persisted, prefix));
    return *persisted;
  }
  return derive_sql_name(prefix, display, id, fallback);
}

}  // namespace

Result<std::string> column_definition(const NormalizedColumn& column) {
  RS_TRY(validate_persisted_name(column.sql_name, "c_"));
  std::string q = quote_identifier(column.sql_name);
  std::string out = q + " " + std::string(storage_type_of(column.logical_type));
  if (column.logical_type == LogicalType::Checkbox) out += " CHECK (" + q + " IN (0,1))";
  return out;
}

Result<std::optional<PersistedSchema>> load_persisted_schema(Db& db, std::string_view database_id) {
  auto st = db.prepare("SELECT sql_name,schema_revision FROM _morva_databases WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<PersistedSchema>();
  PersistedSchema out;
  auto name = st->get_text(0);
  if (!name) return support::fail(name.error());
  RS_TRY(validate_persisted_name(*name, "db_"));
  out.sql_name = std::move(*name);
  auto rev = st->get_int(1);
  if (!rev) return support::fail(rev.error());
  auto urev = i64_to_u64(*rev, "schema revision");
  if (!urev) return support::fail(urev.error());
  out.schema_revision = *urev;

  auto cols = db.prepare(
      "SELECT property_id,sql_name,logical_type,indexed,deleted_at FROM _morva_columns WHERE database_id=?1");
  if (!cols) return support::fail(cols.error());
  RS_TRY(cols->bind_text(1, database_id));
  for (;;) {
    auto r = cols->step();
    if (!r) return support::fail(r.error());
    if (!*r) break;
    auto pid = cols->get_text(0);
    auto sql = cols->get_text(1);
    auto lt = cols->get_text(2);
    auto idx = cols->get_int(3);
    if (!pid) return support::fail(pid.error());
    if (!sql) return support::fail(sql.error());
    if (!lt) return support::fail(lt.error());
    if (!idx) return support::fail(idx.error());
    RS_TRY(validate_persisted_name(*sql, "c_"));
    auto type = logical_type_from_str(*lt);
    if (!type) return support::fail(type.error());
    PersistedColumn c;
    c.sql_name = std::move(*sql);
    c.logical_type = *type;
    c.indexed = *idx == 1;
    if (!cols->is_null(4)) {
      auto d = cols->get_int(4);
      if (!d) return support::fail(d.error());
      c.deleted_at = *d;
    }
    out.columns[std::move(*pid)] = std::move(c);
  }
  return std::optional<PersistedSchema>(std::move(out));
}

Result<NormalizedCatalog> normalized_catalog(const DatabaseSchema& schema,
                                             const std::optional<PersistedSchema>& persisted) {
  if (schema.database_id.empty() || blank(schema.display_name) ||
      schema.sync_room_id != "db:" + schema.database_id) {
    return support::fail(schema_error("database schema has missing or inconsistent identity"));
  }
  NormalizedCatalog out;
  out.database_id = schema.database_id;
  out.schema_revision = schema.schema_revision;
  auto table = resolve_name(schema.sql_name, persisted ? &persisted->sql_name : nullptr, "db_",
                            schema.display_name, schema.database_id, "table");
  if (!table) return support::fail(table.error());
  out.sql_name = std::move(*table);

  std::set<std::string_view> ids;
  std::set<uint32_t> ordinals;
  std::set<std::string> names;
  for (const auto& c : schema.columns) {
    if (c.property_id.empty() || !ids.insert(c.property_id).second || !ordinals.insert(c.ordinal).second) {
      return support::fail(schema_error("duplicate property id or ordinal"));
    }
    const std::string* old = nullptr;
    if (persisted) {
      auto it = persisted->columns.find(c.property_id);
      if (it != persisted->columns.end()) old = &it->second.sql_name;
    }
    auto name = resolve_name(c.sql_name, old, "c_", c.display_name, c.property_id, "column");
    if (!name) return support::fail(name.error());
    if (!names.insert(*name).second) return support::fail(schema_error("SQL column name collision"));
    out.columns.push_back({c.property_id, std::move(*name), c.indexed, c.logical_type});
  }
  for (const auto& o : schema.options) {
    if (o.option_id.empty() || !ids.count(o.property_id)) {
      return support::fail(schema_error("option has invalid property reference"));
    }
  }
  return out;
}

bool requires_rebuild(const NormalizedCatalog& desired, const std::optional<PersistedSchema>& persisted) {
  if (!persisted) return false;
  size_t live = 0;
  for (const auto& [id, c] : persisted->columns) live += c.deleted_at ? 0 : 1;
  if (live != desired.columns.size()) return true;
  for (const auto& d : desired.columns) {
    auto it = persisted->columns.find(d.property_id);
    if (it == persisted->columns.end() || it->second.deleted_at) return true;
    if (it->second.sql_name != d.sql_name || it->second.logical_type != d.logical_type) return true;
  }
  return false;
}

Result<void> validate_revision(const DatabaseSchema& schema, const NormalizedCatalog& desired,
                               const std::optional<PersistedSchema>& persisted) {
  if (!persisted) return {};
  if (schema.schema_revision < persisted->schema_revision) {
    return support::fail(schema_error("schema revision moved backwards"));
  }
  if (schema.schema_revision == persisted->schema_revision) {
    bool changed = requires_rebuild(desired, persisted);
    for (const auto& d : desired.columns) {
      auto it = persisted->columns.find(d.property_id);
      if (it != persisted->columns.end() && it->second.indexed != d.indexed) changed = true;
    }
    if (changed) return support::fail(schema_error("schema changed without a newer schema revision"));
  }
  return {};
}

std::string conversion_expression(std::string_view old_sql_name, const NormalizedCatalog& desired,
                                  const std::optional<PersistedSchema>& persisted) {
  std::string q = quote_identifier(old_sql_name);
  auto d = std::find_if(desired.columns.begin(), desired.columns.end(),
                        [&](const NormalizedColumn& c) { return c.sql_name == old_sql_name; });
  if (d == desired.columns.end() || !persisted) return q;
  auto p = persisted->columns.find(d->property_id);
  if (p == persisted->columns.end() || p->second.logical_type == d->logical_type) return q;
  return "CAST(" + q + " AS " + std::string(storage_type_of(d->logical_type)) + ")";
}

std::set<std::string> expected_column_names(const NormalizedCatalog& catalog) {
  std::set<std::string> out{"_id", "_title", "_sort_key", "_created_at", "_updated_at"};
  for (const auto& c : catalog.columns) out.insert(c.sql_name);
  return out;
}

Result<void> apply_database_schema(Db& db, const DatabaseSchema& schema, const NormalizedCatalog& catalog) {
  auto persisted = load_persisted_schema(db, schema.database_id);
  if (!persisted) return support::fail(persisted.error());
  RS_TRY(validate_revision(schema, catalog, *persisted));
  const std::string& t = catalog.sql_name;
  const std::string qt = quote_identifier(t);
  auto existing = table_columns(db, qt);
  if (!existing) return support::fail(existing.error());
  auto defs = table_definitions(catalog);
  if (!defs) return support::fail(defs.error());
  const auto expected = expected_column_names(catalog);

  bool rebuild = false;
  if (existing->empty()) {
    RS_TRY(db.exec("CREATE TABLE " + qt + " (" + *defs + ")"));
    RS_TRY(db.exec("CREATE INDEX " + quote_identifier(t + "___sort") + " ON " + qt + "(\"_sort_key\",\"_id\")"));
    RS_TRY(db.exec("CREATE INDEX " + quote_identifier(t + "___updated") + " ON " + qt + "(\"_updated_at\",\"_id\")"));
  } else if (*existing != expected) {
    rebuild = true;
  } else {
    auto again = load_persisted_schema(db, schema.database_id);
    if (!again) return support::fail(again.error());
    rebuild = requires_rebuild(catalog, *again);
  }

  if (rebuild) {
    auto p = load_persisted_schema(db, schema.database_id);
    if (!p) return support::fail(p.error());
    const std::string qr = quote_identifier(t + "_rebuild");
    RS_TRY(db.exec("CREATE TABLE " + qr + " (" + *defs + ")"));
    for (const auto& c : catalog.columns) {
      if (!*p) break;
      auto it = (*p)->columns.find(c.property_id);
      if (it == (*p)->columns.end() || it->second.deleted_at || it->second.logical_type == c.logical_type ||
          !existing->count(c.sql_name)) {
        continue;
      }
      const std::string qc = quote_identifier(c.sql_name);
      auto st = db.prepare("SELECT " + qc + " FROM " + qt + " WHERE " + qc + " IS NOT NULL");
      if (!st) return support::fail(st.error());
      for (;;) {
        auto row = st->step();
        if (!row) return support::fail(row.error());
        if (!*row) break;
        RS_TRY(validate_sql_value_for_type(st->column(0), c.logical_type));
      }
    }
    std::string targets, sources;
    for (const auto& name : *existing) {  // std::set: ascending byte order
      if (!expected.count(name)) continue;
      if (!targets.empty()) {
        targets += ",";
        sources += ",";
      }
      targets += quote_identifier(name);
      sources += conversion_expression(name, catalog, *p);
    }
    RS_TRY(db.exec("INSERT INTO " + qr + " (" + targets + ") SELECT " + sources + " FROM " + qt));
    RS_TRY(db.exec("DROP TABLE " + qt));
    RS_TRY(db.exec("ALTER TABLE " + qr + " RENAME TO " + qt));
  }

  RS_TRY(db.exec("CREATE INDEX IF NOT EXISTS " + quote_identifier(t + "___sort") + " ON " + qt +
                 "(\"_sort_key\",\"_id\")"));
  RS_TRY(db.exec("CREATE INDEX IF NOT EXISTS " + quote_identifier(t + "___updated") + " ON " + qt +
                 "(\"_updated_at\",\"_id\")"));
  for (const auto& c : catalog.columns) {
    const std::string value_index = t + "___" + short_hash(c.property_id);
    const std::string qv = quote_identifier(value_index);
    const std::string qw = quote_identifier(value_index + "___window");
    const std::string qc = quote_identifier(c.sql_name);
    if (c.indexed) {
      RS_TRY(db.exec("CREATE INDEX IF NOT EXISTS " + qv + " ON " + qt + "(" + qc + ")"));
      RS_TRY(db.exec("CREATE INDEX IF NOT EXISTS " + qw + " ON " + qt + "((CASE WHEN " + qc +
                     " IS NULL THEN 1 ELSE 0 END)," + qc + ",\"_id\")"));
    } else {
      RS_TRY(db.exec("DROP INDEX IF EXISTS " + qv));
      RS_TRY(db.exec("DROP INDEX IF EXISTS " + qw));
    }
  }

  if (schema.schema_revision > static_cast<uint64_t>(INT64_MAX)) {
    return support::fail(schema_error("schema revision overflow"));
  }
  {
    auto st = db.prepare(
        "INSERT INTO _morva_databases(database_id,notebook_id,sql_name,display_name,schema_revision,storage_mode,"
        "sync_room_id,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(database_id) DO UPDATE SET "
        "notebook_id=excluded.notebook_id,sql_name=excluded.sql_name,display_name=excluded.display_name,"
        "schema_revision=excluded.schema_revision,storage_mode=excluded.storage_mode,"
        "sync_room_id=excluded.sync_room_id,updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, schema.database_id));
    RS_TRY(st->bind(2, schema.notebook_id ? SqlValue(*schema.notebook_id) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_text(3, t));
    RS_TRY(st->bind_text(4, schema.display_name));
    RS_TRY(st->bind_int(5, static_cast<int64_t>(schema.schema_revision)));
    RS_TRY(st->bind_text(6, storage_mode_text(schema.storage_mode)));
    RS_TRY(st->bind_text(7, schema.sync_room_id));
    RS_TRY(st->bind_int(8, schema.updated_at));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare("UPDATE _morva_columns SET deleted_at=?2 WHERE database_id=?1 AND deleted_at IS NULL");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, schema.database_id));
    RS_TRY(st->bind_int(2, schema.updated_at));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare(
        "INSERT INTO _morva_columns(database_id,property_id,sql_name,display_name,logical_type,storage_type,"
        "ordinal,indexed,deleted_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL) ON CONFLICT(database_id,property_id) "
        "DO UPDATE SET sql_name=excluded.sql_name,display_name=excluded.display_name,"
        "logical_type=excluded.logical_type,storage_type=excluded.storage_type,ordinal=excluded.ordinal,"
        "indexed=excluded.indexed,deleted_at=NULL");
    if (!st) return support::fail(st.error());
    size_t n = std::min(schema.columns.size(), catalog.columns.size());
    for (size_t i = 0; i < n; ++i) {
      const auto& sc = schema.columns[i];
      const auto& cc = catalog.columns[i];
      RS_TRY(validate_persisted_name(cc.sql_name, "c_"));
      RS_TRY(st->reset());
      RS_TRY(st->bind_text(1, schema.database_id));
      RS_TRY(st->bind_text(2, sc.property_id));
      RS_TRY(st->bind_text(3, cc.sql_name));
      RS_TRY(st->bind_text(4, sc.display_name));
      RS_TRY(st->bind_text(5, logical_type_text(sc.logical_type)));
      RS_TRY(st->bind_text(6, storage_type_of(sc.logical_type)));
      RS_TRY(st->bind_int(7, sc.ordinal));
      RS_TRY(st->bind_int(8, sc.indexed ? 1 : 0));
      RS_TRY(st->run());
    }
  }
  {
    auto del = db.prepare("DELETE FROM _morva_options WHERE database_id=?1");
    if (!del) return support::fail(del.error());
    RS_TRY(del->bind_text(1, schema.database_id));
    RS_TRY(del->run());
    auto st = db.prepare(
        "INSERT INTO _morva_options(database_id,property_id,option_id,label,sort_ordinal,status_kind) "
        "VALUES(?1,?2,?3,?4,?5,?6)");
    if (!st) return support::fail(st.error());
    for (const auto& o : schema.options) {
      RS_TRY(st->reset());
      RS_TRY(st->bind_text(1, schema.database_id));
      RS_TRY(st->bind_text(2, o.property_id));
      RS_TRY(st->bind_text(3, o.option_id));
      RS_TRY(st->bind_text(4, o.label));
      RS_TRY(st->bind_int(5, o.sort_ordinal));
      RS_TRY(st->bind(6, o.status_kind ? SqlValue(*o.status_kind) : SqlValue(SqlNull{})));
      RS_TRY(st->run());
    }
  }
  return {};
}

Result<std::vector<WindowColumn>> load_live_columns(Db& db, std::string_view database_id, LiveColumnOrder order) {
  auto st = db.prepare(order == LiveColumnOrder::Ordinal
                           ? "SELECT property_id,sql_name,logical_type FROM _morva_columns WHERE database_id=?1 AND "
                             "deleted_at IS NULL ORDER BY ordinal,property_id"
                           : "SELECT property_id,sql_name,logical_type FROM _morva_columns WHERE database_id=?1 AND "
                             "deleted_at IS NULL ORDER BY property_id");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  std::vector<WindowColumn> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto pid = st->get_text(0);
    auto name = st->get_text(1);
    auto type = st->get_text(2);
    if (!pid) return support::fail(pid.error());
    if (!name) return support::fail(name.error());
    if (!type) return support::fail(type.error());
    auto t = logical_type_from_str(*type);
    if (!t) return support::fail(t.error());
    out.push_back({std::move(*pid), std::move(*name), *t});
  }
  return out;
}

}  // namespace morva::row_store::schema
