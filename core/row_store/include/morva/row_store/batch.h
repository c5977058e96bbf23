#pragma once
// Checks that run before a row batch may touch a row: the shape check, the
// stamp order, and the conversion of every field write into an SQL value
// for its physical column.
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/types.h"

namespace morva::row_store {

// Nothing written; InvalidSchema on the first failure.
Result<void> validate_batch_shape(const RowOpBatch& batch, std::optional<int64_t> relay_seq);

// HLC (unsigned), then actor bytewise, then op id bytewise.
std::strong_ordering stamp_cmp(const FieldStamp& a, const FieldStamp& b);

struct LiveColumn {
  std::string sql_name;
  LogicalType logical_type = LogicalType::Text;
};
// Property id -> live column of the database.
using LiveColumns = std::map<std::string, LiveColumn>;

struct PreparedColumn {
  // BuiltinText: "_title" and "_sort_key", whose columns are NOT NULL.
  enum class Kind : uint8_t { Property, BuiltinText, Timestamp, NoColumn };
  Kind kind = Kind::Property;
  LogicalType logical_type = LogicalType::Text;
  std::shared_ptr<const std::string> quoted;  // absent for NoColumn
};
using PreparedColumns = std::unordered_map<std::string, PreparedColumn>;

PreparedColumns prepare_batch_columns(const LiveColumns& columns);

struct FieldWrite {
  SqlValue value;
  std::shared_ptr<const std::string> column;  // quoted
};
// One entry per field change, in batch order.
Result<std::vector<FieldWrite>> validate_batch_fields(const RowOpBatch& batch, const PreparedColumns& columns);
// The same conversion for one value of a prepared column.
Result<SqlValue> prepared_field_value(const PreparedColumn& column, RowValue value);

}  // namespace morva::row_store
