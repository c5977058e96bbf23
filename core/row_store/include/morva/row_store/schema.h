#pragma once
// Column types, SQL names and value conversions of the physical tables, the
// checks of a database schema against its persisted catalog, and the
// physical table of each database.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"

namespace morva::row_store::schema {

// ---- Names.

// The name in double quotes, inner double quotes doubled. Every table or
// column name that comes from data reaches SQL only through this.
std::string quote_identifier(std::string_view name);
// prefix, 1..24 stem characters [a-z0-9_], "__", 16 lower-case hex digits;
// at most 128 bytes; never a reserved prefix. InvalidIdentifier(name).
Result<void> validate_persisted_name(std::string_view name, std::string_view prefix);
// First 8 bytes of SHA-256 of the text, as 16 lower-case hex digits.
std::string short_hash(std::string_view text);
// prefix + slug of the display name (fallback when empty, at most 24
// characters) + "__" + short_hash(stable_id).
std::string derive_sql_name(std::string_view prefix, std::string_view display_name,
                            std::string_view stable_id, std::string_view fallback);
// A negative stored value: InvalidSchema "negative " + label.
Result<uint64_t> i64_to_u64(int64_t value, std::string_view label);

// ---- Types.

std::string_view logical_type_text(LogicalType t);
std::string_view storage_type_of(LogicalType t);  // "TEXT", "REAL" or "INTEGER"
Result<LogicalType> logical_type_from_str(std::string_view text);
Result<std::string> storage_type(std::string_view sql_name, LogicalType t);
std::string_view storage_mode_text(SqlStorageMode m);

// ---- Values.

// An optional "+" or "-", then at least one ASCII digit and nothing else,
// within the signed 64-bit range.
std::optional<int64_t> parse_decimal_i64(std::string_view text);

Result<std::string> canonical_json_text(std::string_view text);
Result<SqlValue> row_value_to_sql(RowValue value);
Result<SqlValue> row_value_for_type(LogicalType type, RowValue value);
Result<void> validate_sql_value_for_type(const SqlValue& stored, LogicalType new_type);
Result<SqlValue> text_filter_value(RowValue value);
Result<SqlValue> filter_value_to_sql(RowValue value, LogicalType type, bool comparison);
// The live (not deleted) columns of a database with their stored types.
enum class LiveColumnOrder : uint8_t { Ordinal, PropertyId };
Result<std::vector<WindowColumn>> load_live_columns(Db& db, std::string_view database_id, LiveColumnOrder order);
// The reconciled-database lookup.
Result<DatabaseStorageState> load_storage_state(Db& db, std::string_view database_id);

// ---- Catalog checks.

struct NormalizedColumn {
  std::string property_id;
  std::string sql_name;
  bool indexed = false;
  LogicalType logical_type = LogicalType::Text;
};

struct NormalizedCatalog {
  std::string database_id;
  std::string sql_name;
  std::vector<NormalizedColumn> columns;  // in the schema's column order
  uint64_t schema_revision = 0;
};

struct PersistedColumn {
  std::optional<int64_t> deleted_at;
  std::string sql_name;
  bool indexed = false;
  LogicalType logical_type = LogicalType::Text;
};

// Every column row of a database, deleted ones included.
struct PersistedSchema {
  std::string sql_name;
  uint64_t schema_revision = 0;
  std::map<std::string, PersistedColumn> columns;
};

Result<std::string> column_definition(const NormalizedColumn& column);
Result<std::optional<PersistedSchema>> load_persisted_schema(Db& db, std::string_view database_id);
Result<NormalizedCatalog> normalized_catalog(const DatabaseSchema& schema,
                                             const std::optional<PersistedSchema>& persisted);
bool requires_rebuild(const NormalizedCatalog& desired, const std::optional<PersistedSchema>& persisted);
Result<void> validate_revision(const DatabaseSchema& schema, const NormalizedCatalog& desired,
                               const std::optional<PersistedSchema>& persisted);
std::string conversion_expression(std::string_view old_sql_name, const NormalizedCatalog& desired,
                                  const std::optional<PersistedSchema>& persisted);

// ---- Physical tables.

std::set<std::string> expected_column_names(const NormalizedCatalog& catalog);
// Brings the physical table, its indexes and the catalog rows in line with
// the schema. Requires: an open IMMEDIATE transaction on `db`, which the
// caller commits on success and rolls back on failure.
Result<void> apply_database_schema(Db& db, const DatabaseSchema& schema, const NormalizedCatalog& catalog);

}  // namespace morva::row_store::schema
