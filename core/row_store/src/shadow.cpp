#include "morva/row_store/shadow.h"

#include <algorithm>
#include <unordered_map>

#include "try.h"

namespace morva::row_store {

Result<void> replace_shadow_rows(Db& db, const DatabaseSchema& schema, const schema::NormalizedCatalog& catalog,
                                 const std::vector<ShadowRow>& rows) {
  if (schema.storage_mode == SqlStorageMode::Native) {
    return support::fail(schema_error("shadow reconciliation is forbidden for a native database"));
  }
  for (const auto& row : rows) {
    if (row.database_id != schema.database_id || row.row_id.empty()) {
      return support::fail(schema_error("shadow row belongs to another database or has no id"));
    }
  }
  const std::string table = schema::quote_identifier(catalog.sql_name);
  RS_TRY(db.exec("DELETE FROM " + table));
  std::unordered_map<std::string_view, const schema::NormalizedColumn*> lookup;
  for (const auto& c : catalog.columns) lookup.emplace(c.property_id, &c);
  for (const auto& row : rows) {
    std::vector<std::string> names = {"_id", "_title", "_sort_key", "_created_at", "_updated_at"};
    std::vector<SqlValue> values = {row.row_id, row.title, row.sort_key, row.created_at, row.updated_at};
    for (const auto& cell : row.values) {
      auto it = lookup.find(cell.propertyId);
      if (it == lookup.end()) return support::fail(schema_error("shadow cell references unknown property"));
      if (std::find(names.begin(), names.end(), it->second->sql_name) != names.end()) {
        return support::fail(schema_error("shadow row repeats a property"));
      }
      auto v = schema::row_value_for_type(it->second->logical_type, cell.value);
      if (!v) return support::fail(v.error());
      names.push_back(it->second->sql_name);
      values.push_back(std::move(*v));
    }
    std::string columns, params;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) {
        columns += ",";
        params += ",";
      }
      columns += schema::quote_identifier(names[i]);
      params += "?" + std::to_string(i + 1);
    }
    auto st = db.prepare("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")");
    if (!st) return support::fail(st.error());
    for (size_t i = 0; i < values.size(); ++i) RS_TRY(st->bind(static_cast<int>(i + 1), values[i]));
    RS_TRY(st->run());
  }
  return {};
}

namespace {

// From the dual phase on, row batches write into the table as well.
Result<bool> batches_write_rows(Db& db, const std::string& database_id) {
  auto st = db.prepare("SELECT phase FROM _morva_row_migrations WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return false;
  auto phase = st->get_text(0);
  if (!phase) return support::fail(phase.error());
  return *phase == "dual" || *phase == "verified" || *phase == "native";
}

}  // namespace

Result<void> reconcile_shadow(Db& db, const DatabaseSchema& schema, const std::vector<ShadowRow>& rows) {
  auto persisted = schema::load_persisted_schema(db, schema.database_id);
  if (!persisted) return support::fail(persisted.error());
  auto catalog = schema::normalized_catalog(schema, *persisted);
  if (!catalog) return support::fail(catalog.error());
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  RS_TRY(schema::apply_database_schema(db, schema, *catalog));
  auto keep_rows = batches_write_rows(db, schema.database_id);
  if (!keep_rows) return support::fail(keep_rows.error());
  if (*keep_rows) {
    if (schema.storage_mode == SqlStorageMode::Native) {
      return support::fail(schema_error("shadow reconciliation is forbidden for a native database"));
    }
  } else {
    RS_TRY(replace_shadow_rows(db, schema, *catalog, rows));
  }
  return tx->commit();
}

Result<SqlCatalog> read_catalog(Db& db, std::string_view database_id) {
  auto st = db.prepare(
      "SELECT database_id,display_name,sql_name,schema_revision FROM _morva_databases WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, database_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  SqlCatalog out;
  if (!*row) {
    out.state = "unavailable";
    return out;
  }
  SqlCatalogTable table;
  auto id = st->get_text(0);
  auto display = st->get_text(1);
  auto sql = st->get_text(2);
  auto rev = st->get_int(3);
  if (!id) return support::fail(id.error());
  if (!display) return support::fail(display.error());
  if (!sql) return support::fail(sql.error());
  if (!rev) return support::fail(rev.error());
  table.database_id = std::move(*id);
  table.display_name = std::move(*display);
  table.sql_name = std::move(*sql);
  auto cols = db.prepare(
      "SELECT property_id,display_name,sql_name,logical_type,indexed FROM _morva_columns WHERE database_id=?1 "
      "AND deleted_at IS NULL ORDER BY ordinal,property_id");
  if (!cols) return support::fail(cols.error());
  RS_TRY(cols->bind_text(1, database_id));
  for (;;) {
    auto r = cols->step();
    if (!r) return support::fail(r.error());
    if (!*r) break;
    SqlCatalogColumn c;
    auto pid = cols->get_text(0);
    auto name = cols->get_text(1);
    auto csql = cols->get_text(2);
    auto lt = cols->get_text(3);
    auto idx = cols->get_int(4);
    if (!pid) return support::fail(pid.error());
    if (!name) return support::fail(name.error());
    if (!csql) return support::fail(csql.error());
    if (!lt) return support::fail(lt.error());
    if (!idx) return support::fail(idx.error());
    table.columns.push_back({std::move(*pid), std::move(*name), std::move(*csql), std::move(*lt), *idx != 0});
  }
  if (*rev < 0) return support::fail(schema_error("negative schema revision"));
  table.schema_revision = static_cast<uint64_t>(*rev);
  out.state = "ready";
  out.tables.push_back(std::move(table));
  return out;
}

}  // namespace morva::row_store
