#pragma once
// The records of the row store: row batches with their stamps, row values,
// column types and the database schema the application sends.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/codecs/sync/row_records.h"
#include "support/bytes.h"

namespace morva::row_store {

// One value as SQLite binds and returns it.
struct SqlNull {
  friend bool operator==(const SqlNull&, const SqlNull&) = default;
};
using SqlValue = std::variant<SqlNull, int64_t, double, std::string, support::Bytes>;

// Row batches, their stamps and typed values are the sync codecs' row
// records: one type and one reader and writer for the outbox, the row
// room and the row store. Kinds are numbered 0..5 in declared order
// wherever a number stands for a kind (the register blob).
using codecs::FieldStamp;
using codecs::RowChange;
using codecs::RowDeletionChange;
using codecs::RowFieldChange;
using codecs::RowOpBatch;
using codecs::RowValue;
using codecs::RowValueKind;

// The local actor's authority for a native row write; only owners and
// editors may write.
enum class LocalRowWriteRole : uint8_t { Owner, Editor, Viewer, Unknown };

struct RowApplyResult {
  std::string database_id;
  std::vector<std::string> changed_row_ids;
  uint64_t generation = 0;
  bool duplicate = false;
  friend bool operator==(const RowApplyResult&, const RowApplyResult&) = default;
};

enum class LogicalType : uint8_t {
  Text, Url, Email, Phone, Date, Select, Status, Number, Rating, Percent,
  Checkbox, MultiSelect, User, Relation, DriveFile, DropboxFile,
};

enum class SqlStorageMode : uint8_t { Shadow, Native };

struct ColumnSchema {
  std::string property_id;
  std::string display_name;
  std::optional<std::string> sql_name;
  LogicalType logical_type = LogicalType::Text;
  uint32_t ordinal = 0;
  bool indexed = false;
};

struct OptionSchema {
  std::string property_id;
  std::string option_id;
  std::string label;
  uint32_t sort_ordinal = 0;
  std::optional<std::string> status_kind;
};

// A database as the application describes it.
struct DatabaseSchema {
  std::string database_id;
  std::optional<std::string> notebook_id;
  std::string display_name;
  std::optional<std::string> sql_name;
  uint64_t schema_revision = 0;
  SqlStorageMode storage_mode = SqlStorageMode::Shadow;
  std::string sync_room_id;
  int64_t updated_at = 0;
  std::vector<ColumnSchema> columns;
  std::vector<OptionSchema> options;
};

// One cell and one row of a row window (and of a row snapshot chunk).
using codecs::RowPageCell;
using codecs::RowPageRecord;

// One live row of a database whose rows still live outside the row store.
struct ShadowRow {
  std::string row_id;
  std::string database_id;
  std::string title;
  std::string sort_key;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool has_body = false;  // not stored in the table
  std::vector<RowPageCell> values;
};


// One column a row window projects or sorts by.
struct WindowColumn {
  std::string property_id;
  std::string sql_name;
  LogicalType logical_type = LogicalType::Text;
};

struct SavedSqlQuery {
  std::string id;
  std::optional<std::string> database_id;
  std::string name;
  std::string sql;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;
};

struct SqlCatalogColumn {
  std::string property_id;
  std::string display_name;
  std::optional<std::string> sql_name;
  std::string logical_type;
  bool indexed = false;
};

struct SqlCatalogTable {
  std::string database_id;
  std::string display_name;
  std::optional<std::string> sql_name;
  std::optional<uint64_t> schema_revision;
  std::vector<SqlCatalogColumn> columns;
};

// What the SQL console may query for one database.
struct SqlCatalog {
  std::string state;  // "unavailable", "updating" or "ready"
  std::vector<SqlCatalogTable> tables;
};

struct DatabaseStorageState {
  std::string database_id;
  uint64_t schema_revision = 0;
  SqlStorageMode storage_mode = SqlStorageMode::Shadow;
};

}  // namespace morva::row_store
